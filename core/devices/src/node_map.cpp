#include "libkelvane/devices/node_map.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "torv/core/device.h"
#include "torv/core/event.h"
#include "torv/core/event_controller.h"
#include "torv/core/node_map.h"
#include "torv_call_wrappers/exceptions.h"
#include "torv_common/device_queries.h"
#include "torv_common/event_listener.h"
#include "torv_common/node_map_poller.h"
#include "utilx/log/logging_journal.h"

namespace libkelvane {
namespace {

constexpr std::size_t kU3vHeaderSize = 12;
constexpr std::size_t kGevHeaderSize = 16;
// Payload bytes shown in a journal message; "..." marks the rest.
constexpr std::uint32_t kShownPayloadBytes = 4;

// Reads width bytes at offset, which the caller has checked lie inside data.
std::uint64_t ReadLittleEndian(const std::vector<unsigned char>& data, std::size_t offset, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) {
        value = (value << 8) | data[offset + i];
    }
    return value;
}

std::uint64_t ReadBigEndian(const std::vector<unsigned char>& data, std::size_t offset, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value = (value << 8) | data[offset + i];
    }
    return value;
}

void SetPayload(RemoteDeviceEventData& parsed, const std::vector<unsigned char>& data, std::size_t headerSize) {
    if (data.size() > headerSize) {
        const std::size_t size = data.size() - headerSize;
        parsed.payloadSize = size > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(size);
        parsed.payload = data.data() + headerSize;
    }
}

void Log(const QString& message, const QString& category, utilx::log::Level level) {
    utilx::log::LoggingJournal::Instance().Log(message.toStdString(), category.toStdString(), {}, {}, level,
                                               utilx::StatusCode::Success);
}

}  // namespace

NodeMap::NodeMap(std::shared_ptr<torv::core::NodeMap> source, QObject* parent)
    : QObject(parent), source(std::move(source)) {}

NodeMap::~NodeMap() = default;

const std::shared_ptr<torv::core::NodeMap>& NodeMap::getSource() const { return source; }

std::shared_ptr<torv::core::nodes::Node> NodeMap::getNode(const std::string& nodeName) const {
    return source->FindNode(nodeName);
}

std::vector<std::shared_ptr<torv::core::nodes::Node>> NodeMap::getNodes() const { return source->Nodes(); }

void NodeMap::registerNodemapPoller(std::uint32_t periodMs) {
    if (!poller) {
        poller = std::make_unique<torv_common::NodeMapPoller>(source, static_cast<std::int64_t>(periodMs));
    }
}

void NodeMap::deregisterNodemapPoller() { poller.reset(); }

bool NodeMap::isPollingEnabled() const { return poller == nullptr; }

bool NodeMap::registerRemoteEventListener(const std::shared_ptr<torv::core::EventSupportingModule>& module) {
    try {
        const auto device = std::dynamic_pointer_cast<torv::core::Device>(module);
        if (!device) {
            throw std::runtime_error("Module is not a Device");
        }
        name = QStringLiteral("[%1]").arg(QString::fromStdString(torv_common::getSerialNumber(device)));
        std::unique_ptr<torv::core::EventController> controller =
            device->EnableEvents(torv::core::EventType::RemoteDevice);
        const std::string tlType = device->TLType();
        // The listener's thread keeps its own copy of the category, so a later registration
        // cannot change it under the thread's feet.
        const QString category = name;
        auto listener = std::make_unique<torv_common::EventListener>(
            std::move(controller), [this, category, tlType](std::unique_ptr<torv::core::Event>&& event) {
                onRemoteDeviceEvent(event, category, tlType);
            });
        eventListener = std::move(listener);
        return true;
    } catch (const torv::core::NotAvailableException&) {
        Log(QStringLiteral("Device doesn't support RemoteDevice events."), name, utilx::log::Level::Info);
    } catch (const torv::core::NotImplementedException&) {
        Log(QStringLiteral("Transport layer doesn't support RemoteDevice events."), name, utilx::log::Level::Info);
    } catch (const std::exception& error) {
        Log(QStringLiteral("Error while registering RemoteDevice event: ") + QString::fromStdString(error.what()),
            QString(), utilx::log::Level::Error);
    }
    return false;
}

RemoteDeviceEventData NodeMap::parseRemoteDeviceEventData(const std::vector<unsigned char>& data,
                                                          const std::string& tlType) {
    RemoteDeviceEventData parsed;
    // Data shorter than its header came from a faulty device or producer: only the event's
    // identifier is reported then, as for a transport layer of unknown layout.
    if (tlType == "U3V" && data.size() >= kU3vHeaderSize) {
        parsed.timestamp = ReadLittleEndian(data, 4, 8);
        SetPayload(parsed, data, kU3vHeaderSize);
    } else if (tlType == "GEV" && data.size() >= kGevHeaderSize) {
        parsed.frameId = static_cast<std::uint32_t>(ReadBigEndian(data, 6, 2));
        parsed.timestamp = (ReadBigEndian(data, 8, 4) << 32) | ReadBigEndian(data, 12, 4);
        SetPayload(parsed, data, kGevHeaderSize);
    }
    return parsed;
}

QString NodeMap::remoteDeviceEventMessage(std::uint64_t eventId, const std::vector<unsigned char>& data,
                                          const std::string& tlType) {
    const RemoteDeviceEventData parsed = parseRemoteDeviceEventData(data, tlType);
    QString message = QStringLiteral("ID: 0x%1").arg(eventId, 4, 16, QLatin1Char('0'));
    if (parsed.frameId != 0) {
        message += QStringLiteral(" FrameID: %1").arg(parsed.frameId);
    }
    if (parsed.timestamp != 0) {
        message += QStringLiteral(" TimeStamp: %1").arg(parsed.timestamp);
    }
    if (parsed.payload != nullptr) {
        message += QStringLiteral(" Data: 0x");
        const std::uint32_t shown = parsed.payloadSize < kShownPayloadBytes ? parsed.payloadSize : kShownPayloadBytes;
        for (std::uint32_t i = 0; i < shown; ++i) {
            message += QStringLiteral("%1").arg(static_cast<unsigned>(parsed.payload[i]), 2, 16, QLatin1Char('0')).toUpper();
        }
        if (parsed.payloadSize > kShownPayloadBytes) {
            message += QStringLiteral("...");
        }
        message += QStringLiteral(" (Data-Length: %1)").arg(parsed.payloadSize);
    }
    return message;
}

void NodeMap::logRemoteDeviceEvent(const std::unique_ptr<torv::core::Event>& event, const std::string& tlType) {
    writeEventEntry(name, event->ID(), event->Data(), tlType);
}

void NodeMap::logRemoteDeviceEvent(std::uint64_t eventId, const std::vector<unsigned char>& data,
                                   const std::string& tlType) const {
    writeEventEntry(name, eventId, data, tlType);
}

void NodeMap::writeEventEntry(const QString& category, std::uint64_t eventId,
                              const std::vector<unsigned char>& data, const std::string& tlType) {
    Log(remoteDeviceEventMessage(eventId, data, tlType), category + QStringLiteral(" RemoteDeviceEvent received."),
        utilx::log::Level::RemoteDeviceEvent);
}

void NodeMap::onRemoteDeviceEvent(std::unique_ptr<torv::core::Event>& event, const QString& category,
                                  const std::string& tlType) {
    // Nothing is caught: a failure ends the listener, and with it this device's event handling.
    writeEventEntry(category, event->ID(), event->Data(), tlType);
    source->UpdateEventNodes(event);
}

}  // namespace libkelvane
