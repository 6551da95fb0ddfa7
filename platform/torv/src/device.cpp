#include "device.h"

#include "c_call.h"
#include "data_stream_descriptor.h"
#include "event.h"
#include "feature_invalidation.h"
#include "remote_device.h"

namespace torv_impl {
namespace {

std::string DeviceText(const DeviceHandle& handle, DEVICE_INFO_CMD command) {
    const Producer& producer = handle.Owner();
    return producer.QueryString(
        [&](INFO_DATATYPE* type, void* buffer, size_t* size) { return handle.Info(command, type, buffer, size); },
        "DevGetInfo");
}

std::int64_t DeviceNumber(const DeviceHandle& handle, DEVICE_INFO_CMD command) {
    const Producer& producer = handle.Owner();
    return static_cast<std::int64_t>(producer.QueryNumber(
        [&](INFO_DATATYPE* type, void* buffer, size_t* size) { return handle.Info(command, type, buffer, size); },
        "DevGetInfo"));
}

}  // namespace

Device::Device(std::shared_ptr<DeviceHandle> handle, std::string key)
    : EventSupportingModule(nullptr),
      handle_(std::move(handle)),
      key_(std::move(key)),
      invalidation_(std::make_shared<FeatureInvalidation>(GetEventSource())) {}

Device::~Device() {
    // A reader of the device's events left inside the producer holds its handle: the device is
    // closed once that reader lets go, and counts as being closed until then.
    if (!invalidation_->Stop()) handle_->CloseBegun();
}

std::shared_ptr<EventController> Device::EnableEvents(int type) {
    if (type == EVENT_FEATURE_INVALIDATE) return invalidation_->Controller();
    return EventSupportingModule::EnableEvents(type);
}

void Device::OnLibraryClosing() noexcept { invalidation_->Stop(); }

void Device::NodeMapLoaded(const std::shared_ptr<genicam::NodeMap>& map) { invalidation_->Watch(map); }

std::string Device::InfoText(DEVICE_INFO_CMD command) const { return DeviceText(*handle_, command); }

int Device::AccessStatus() const { return static_cast<int>(DeviceNumber(*handle_, DEVICE_INFO_ACCESS_STATUS)); }

std::shared_ptr<RemoteDevice> Device::GetRemoteDevice() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!remote_) {
        PORT_HANDLE port = nullptr;
        handle_->Owner().Check(handle_->Owner().Api().DevGetPort(handle_->Get(), &port), "DevGetPort");
        auto remote = std::make_shared<RemoteDevice>(this, handle_, port, key_, invalidation_);
        HandleRegistry::Instance().Add(remote);
        remote_ = std::move(remote);
    }
    return remote_;
}

std::vector<std::shared_ptr<DataStreamDescriptor>> Device::DataStreams() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!streamsRead_) {
        Producer& producer = handle_->Owner();
        uint32_t count = 0;
        // A control-only producer offers no streams at all.
        if (producer.Api().DevGetNumDataStreams != nullptr) {
            producer.Check(producer.Api().DevGetNumDataStreams(handle_->Get(), &count), "DevGetNumDataStreams");
        }
        auto streamId = count > 0 ? producer.Require(producer.Api().DevGetDataStreamID, "DevGetDataStreamID") : nullptr;
        std::vector<std::shared_ptr<DataStreamDescriptor>> streams;
        for (uint32_t index = 0; index < count; ++index) {
            size_t size = 0;
            producer.Check(streamId(handle_->Get(), index, nullptr, &size), "DevGetDataStreamID");
            std::string id(size, '\0');
            producer.Check(streamId(handle_->Get(), index, id.data(), &size), "DevGetDataStreamID");
            id.resize(strnlen(id.c_str(), id.size()));
            streams.push_back(std::make_shared<DataStreamDescriptor>(this, handle_, id, key_ + KeyPart("DS", id)));
        }
        for (const std::shared_ptr<DataStreamDescriptor>& stream : streams) {
            HandleRegistry::Instance().Add(stream);
        }
        streams_ = std::move(streams);
        streamsRead_ = true;
    }
    return streams_;
}

std::shared_ptr<Port> Device::MakePort() {
    return std::make_shared<Port>(this, handle_->Owner(), handle_->Get(), handle_);
}

std::optional<BuiltInDescription> Device::BuiltIn() { return DeviceBuiltIn(handle_, "Device"); }

BuiltInDescription DeviceBuiltIn(const std::shared_ptr<DeviceHandle>& handle, const char* modelName) {
    auto text = [handle](DEVICE_INFO_CMD command) { return [handle, command] { return DeviceText(*handle, command); }; };
    BuiltInDescription description;
    description.modelName = modelName;
    description.features = {
        {"DeviceID", text(DEVICE_INFO_ID), nullptr, {}},
        {"DeviceVendorName", text(DEVICE_INFO_VENDOR), nullptr, {}},
        {"DeviceModelName", text(DEVICE_INFO_MODEL), nullptr, {}},
        {"DeviceSerialNumber", text(DEVICE_INFO_SERIAL_NUMBER), nullptr, {}},
        {"DeviceVersion", text(DEVICE_INFO_VERSION), nullptr, {}},
        {"DeviceTLType", text(DEVICE_INFO_TLTYPE), nullptr, {}},
        {"DeviceDisplayName", text(DEVICE_INFO_DISPLAYNAME), nullptr, {}},
        {"DeviceUserID", text(DEVICE_INFO_USER_DEFINED_NAME), nullptr, {}},
        {"DeviceAccessStatus", nullptr, [handle] { return DeviceNumber(*handle, DEVICE_INFO_ACCESS_STATUS); }, {}},
    };
    return description;
}

}  // namespace torv_impl
