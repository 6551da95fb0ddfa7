#include "torv_common/reconnect_handler.h"

#include <cstdint>
#include <cstring>
#include <system_error>
#include <utility>

#include "torv/core/event_type.h"
#include "torv/core/interface.h"
#include "torv/core/nodes/command_node.h"
#include "torv/core/remote_device.h"
#include "torv/core/system.h"
#include "torv/core/timeout.h"
#include "torv_call_wrappers/exceptions.h"
#include "utilx/exception_module.h"

#include "call_each.h"

namespace torv_common {
namespace {

constexpr const char* kReconnectFeature = "customReconnectEnable";
constexpr torv::core::Timeout kCommandTimeoutMs = 500;
// The connection event's layout: a non-zero marker, then the state (1 = connected again).
constexpr size_t kMarkerOffset = 0;
constexpr size_t kStateOffset = 4;
constexpr size_t kConnectionEventSize = kStateOffset + sizeof(std::uint16_t);
constexpr std::uint16_t kStateConnected = 1;

template <typename T>
T ReadAt(const std::vector<unsigned char>& bytes, size_t offset) {
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

}  // namespace

ReconnectHandler::ReconnectHandler(std::shared_ptr<torv::core::Device> device,
                                   AcquisitionActiveQuery acquisitionActive)
    : device(std::move(device)), acquisitionActive(std::move(acquisitionActive)) {
    const auto remoteMaps = this->device->RemoteDevice()->NodeMaps();
    if (remoteMaps.empty()) {
        return;  // no camera features to restart acquisition with: stay inactive
    }
    remoteNodeMap = remoteMaps.front();
    try {
        const auto systemMaps = this->device->ParentInterface()->ParentSystem()->NodeMaps();
        if (systemMaps.empty()) {
            return;
        }
        reconnectNode = systemMaps.front()->FindNode<torv::core::nodes::BooleanNode>(kReconnectFeature);
        reconnectNodeCallbackHandle = reconnectNode->RegisterChangedCallback(
            [this](const std::shared_ptr<torv::core::nodes::Node>& node) {
                try {
                    reconnectNodeChangedHandler(node);
                } catch (...) {
                    // A change that cannot be followed leaves the handler as it was.
                }
            });
        reconnectNodeChangedHandler(reconnectNode);
    } catch (const torv::core::NotFoundException&) {
        // The producer cannot reconnect by itself: nothing to follow.
    } catch (...) {
        // The callback must not outlive a handler that was never built.
        if (reconnectNodeCallbackHandle != nullptr) {
            try {
                reconnectNode->UnregisterChangedCallback(reconnectNodeCallbackHandle);
            } catch (...) {
            }
        }
        throw;
    }
}

ReconnectHandler::~ReconnectHandler() {
    // The feature's callback goes first: once removed it is neither running nor called again,
    // so it cannot start a new task after the one below has ended.
    if (reconnectNodeCallbackHandle != nullptr) {
        try {
            reconnectNode->UnregisterChangedCallback(reconnectNodeCallbackHandle);
        } catch (...) {
            // The SDK has let go of the node already (the system is closed).
        }
        reconnectNodeCallbackHandle = nullptr;
    }
    try {
        std::lock_guard<std::mutex> lock(registrationMutex);
        unregisterReconnectEvent();
    } catch (...) {
        // Releasing the members below still waits for the task.
    }
    // The task goes before the controller it waits on.
    if (task.valid()) {
        task.wait();
    }
    task = std::future<void>();
    eventController.reset();
}

void ReconnectHandler::RegisterCallbackConnectionStatusChanged(const ConnectionStatusCallback& callback) {
    std::lock_guard<std::mutex> lock(callbacksMutex);
    connectionCallbacks.push_back(callback);
}

void ReconnectHandler::reconnectNodeChangedHandler(const std::shared_ptr<torv::core::nodes::Node>& node) {
    using torv::core::nodes::NodeAccessStatus;
    const NodeAccessStatus access = node->AccessStatus();
    if (access != NodeAccessStatus::ReadOnly && access != NodeAccessStatus::ReadWrite) {
        return;
    }
    const auto boolean = std::dynamic_pointer_cast<torv::core::nodes::BooleanNode>(node);
    if (!boolean) {
        return;
    }
    const bool enabled = boolean->Value(torv::core::nodes::NodeCacheUsePolicy::UseCache);
    std::lock_guard<std::mutex> lock(registrationMutex);
    if (enabled) {
        registerReconnectEvent();
    } else {
        unregisterReconnectEvent();
    }
}

void ReconnectHandler::registerReconnectEvent() {
    if (eventController) {
        return;
    }
    eventController = device->EnableEvents(torv::core::EventType::Custom);
    stopRequested = false;
    try {
        task = std::async(std::launch::async, &ReconnectHandler::eventThreadFunc, this);
    } catch (const std::system_error& e) {
        // Without a thread the events stay enabled but unhandled, as after a task failure.
        if (e.code() != std::errc::resource_unavailable_try_again) {
            throw;
        }
    }
}

void ReconnectHandler::unregisterReconnectEvent() {
    if (!eventController) {
        return;
    }
    stopRequested = true;
    eventController->KillWait();
    if (task.valid()) {
        task.wait();
    }
    eventController.reset();
}

void ReconnectHandler::eventThreadFunc() {
    // Any failure, the aborted wait of a stop included, ends the task; it stays in the future.
    while (!stopRequested) {
        std::unique_ptr<torv::core::Event> event = eventController->WaitForEvent(torv::core::kInfiniteTimeout);
        reconnectHandler(event);
    }
}

void ReconnectHandler::reconnectHandler(std::unique_ptr<torv::core::Event>& event) {
    const std::vector<unsigned char> raw = event->RawData();
    // The data comes from outside: too short to hold the state means no report at all.
    if (raw.size() < kConnectionEventSize) {
        return;
    }
    if (ReadAt<std::uint32_t>(raw, kMarkerOffset) == 0) {
        return;
    }
    const bool connected = ReadAt<std::uint16_t>(raw, kStateOffset) == kStateConnected;
    if (connected && (!acquisitionActive || acquisitionActive())) {
        const auto start = remoteNodeMap->FindNode<torv::core::nodes::CommandNode>("AcquisitionStart");
        start->Execute();
        start->WaitUntilDone(kCommandTimeoutMs);
    }
    CallEach<utilx::ExceptionModule<Modules::Device>>(
        callbacksMutex, connectionCallbacks, connected,
        "void torv_common::ReconnectHandler::reconnectHandler(const std::unique_ptr<torv::core::Event> &)");
}

}  // namespace torv_common
