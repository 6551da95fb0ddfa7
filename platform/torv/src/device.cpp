#include "device.h"

#include "c_call.h"
#include "data_stream.h"
#include "torv/torv_device.h"

namespace torv_impl {
namespace {

std::string DeviceText(const DeviceHandle& handle, DEVICE_INFO_CMD command) {
    const Producer& producer = handle.Owner();
    return producer.QueryString(
        [&](INFO_DATATYPE* type, void* buffer, size_t* size) {
            return producer.Api().DevGetInfo(handle.Get(), command, type, buffer, size);
        },
        "DevGetInfo");
}

std::int64_t DeviceNumber(const DeviceHandle& handle, DEVICE_INFO_CMD command) {
    const Producer& producer = handle.Owner();
    return static_cast<std::int64_t>(producer.QueryNumber(
        [&](INFO_DATATYPE* type, void* buffer, size_t* size) {
            return producer.Api().DevGetInfo(handle.Get(), command, type, buffer, size);
        },
        "DevGetInfo"));
}

}  // namespace

DeviceDescriptor::DeviceDescriptor(const HandleObject* owner, std::shared_ptr<InterfaceHandle> interfaceHandle,
                                   std::string id, std::string key)
    : ModuleDescriptor(owner), interface_(std::move(interfaceHandle)), id_(std::move(id)), key_(std::move(key)) {}

std::string DeviceDescriptor::InfoText(DEVICE_INFO_CMD command) const {
    const Producer& producer = interface_->Owner();
    return producer.QueryString(
        [&](INFO_DATATYPE* type, void* buffer, size_t* size) {
            return producer.Api().IFGetDeviceInfo(interface_->Get(), id_.c_str(), command, type, buffer, size);
        },
        "IFGetDeviceInfo");
}

int DeviceDescriptor::AccessStatus() const {
    const Producer& producer = interface_->Owner();
    return static_cast<int>(producer.QueryNumber(
        [&](INFO_DATATYPE* type, void* buffer, size_t* size) {
            return producer.Api().IFGetDeviceInfo(interface_->Get(), id_.c_str(), DEVICE_INFO_ACCESS_STATUS, type,
                                                  buffer, size);
        },
        "IFGetDeviceInfo"));
}

bool DeviceDescriptor::IsOpenable(int accessType) const {
    if (lost_ || accessType < DEVICE_ACCESS_READONLY || accessType > DEVICE_ACCESS_EXCLUSIVE) {
        return false;
    }
    switch (AccessStatus()) {
        case DEVICE_ACCESS_STATUS_UNKNOWN:
        case DEVICE_ACCESS_STATUS_READWRITE: return true;
        case DEVICE_ACCESS_STATUS_READONLY: return accessType == DEVICE_ACCESS_READONLY;
        default: return false;
    }
}

std::shared_ptr<Device> DeviceDescriptor::OpenDevice(int accessType) {
    if (accessType < DEVICE_ACCESS_READONLY || accessType > DEVICE_ACCESS_EXCLUSIVE) {
        throw Error(TORV_RETURN_CODE_INVALID_ARGUMENT, "access type " + std::to_string(accessType) +
                                                           " is not read-only (2), control (3) or exclusive (4)");
    }
    if (lost_) {
        throw Error(TORV_RETURN_CODE_NOT_AVAILABLE, "the device '" + id_ + "' is lost");
    }
    Producer& producer = interface_->Owner();
    DEV_HANDLE handle = nullptr;
    producer.Check(producer.Api().IFOpenDevice(interface_->Get(), id_.c_str(), accessType, &handle), "IFOpenDevice");
    auto device = std::make_shared<Device>(std::make_shared<DeviceHandle>(interface_, handle), key_);
    HandleRegistry::Instance().Add(device);
    return device;
}

std::optional<DeviceDescriptor::Information> DeviceDescriptor::ReadInformation() const {
    try {
        return Information{AccessStatus(), InfoText(DEVICE_INFO_USER_DEFINED_NAME), InfoText(DEVICE_INFO_DISPLAYNAME)};
    } catch (const Error&) {
        return std::nullopt;  // a producer without these facts simply reports no changes
    }
}

void DeviceDescriptor::RememberInformation() {
    if (informationChanged_.Empty()) {
        return;
    }
    std::optional<Information> now = ReadInformation();
    std::lock_guard<std::mutex> lock(informationMutex_);
    information_ = std::move(now);
}

void DeviceDescriptor::ReportChangedInformation() {
    if (informationChanged_.Empty()) {
        return;
    }
    std::optional<Information> now = ReadInformation();
    std::vector<int> roles;
    {
        std::lock_guard<std::mutex> lock(informationMutex_);
        if (information_ && now) {
            if (information_->accessStatus != now->accessStatus) {
                roles.push_back(TORV_DEVICE_INFORMATION_ROLE_ACCESS_STATUS);
            }
            if (information_->userDefinedName != now->userDefinedName) {
                roles.push_back(TORV_DEVICE_INFORMATION_ROLE_USER_DEFINED_NAME);
            }
            if (information_->displayName != now->displayName) {
                roles.push_back(TORV_DEVICE_INFORMATION_ROLE_DISPLAY_NAME);
            }
        }
        information_ = std::move(now);
    }
    if (!roles.empty()) {
        informationChanged_.Invoke(static_cast<const int*>(roles.data()), roles.size());
    }
}

Device::Device(std::shared_ptr<DeviceHandle> handle, std::string key)
    : EventSupportingModule(nullptr), handle_(std::move(handle)), key_(std::move(key)) {}

std::string Device::InfoText(DEVICE_INFO_CMD command) const { return DeviceText(*handle_, command); }

int Device::AccessStatus() const { return static_cast<int>(DeviceNumber(*handle_, DEVICE_INFO_ACCESS_STATUS)); }

std::shared_ptr<RemoteDevice> Device::GetRemoteDevice() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!remote_) {
        PORT_HANDLE port = nullptr;
        handle_->Owner().Check(handle_->Owner().Api().DevGetPort(handle_->Get(), &port), "DevGetPort");
        auto remote = std::make_shared<RemoteDevice>(this, handle_, port, key_);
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
        producer.Check(producer.Api().DevGetNumDataStreams(handle_->Get(), &count), "DevGetNumDataStreams");
        std::vector<std::shared_ptr<DataStreamDescriptor>> streams;
        for (uint32_t index = 0; index < count; ++index) {
            size_t size = 0;
            producer.Check(producer.Api().DevGetDataStreamID(handle_->Get(), index, nullptr, &size), "DevGetDataStreamID");
            std::string id(size, '\0');
            producer.Check(producer.Api().DevGetDataStreamID(handle_->Get(), index, id.data(), &size),
                           "DevGetDataStreamID");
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

RemoteDevice::RemoteDevice(const HandleObject* owner, std::shared_ptr<DeviceHandle> handle, PORT_HANDLE port,
                           std::string key)
    : Module(owner), handle_(std::move(handle)), port_(port), key_(std::move(key)) {}

std::shared_ptr<Port> RemoteDevice::MakePort() {
    return std::make_shared<Port>(this, handle_->Owner(), port_, handle_);
}

std::optional<BuiltInDescription> RemoteDevice::BuiltIn() { return DeviceBuiltIn(handle_, "RemoteDevice"); }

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

DataStreamDescriptor::DataStreamDescriptor(const HandleObject* owner, std::shared_ptr<DeviceHandle> device,
                                           std::string id, std::string key)
    : ModuleDescriptor(owner), device_(std::move(device)), id_(std::move(id)), key_(std::move(key)) {}

std::shared_ptr<DataStream> DataStreamDescriptor::OpenDataStream() {
    Producer& producer = device_->Owner();
    DS_HANDLE handle = nullptr;
    producer.Check(producer.Api().DevOpenDataStream(device_->Get(), id_.c_str(), &handle), "DevOpenDataStream");
    auto stream = std::make_shared<DataStream>(std::make_shared<StreamHandle>(device_, handle), key_);
    HandleRegistry::Instance().Add(stream);
    return stream;
}

}  // namespace torv_impl
