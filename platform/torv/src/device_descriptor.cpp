#include "device_descriptor.h"

#include <vector>

#include "c_call.h"
#include "device.h"
#include "left_running.h"
#include "torv/torv_device.h"

namespace torv_impl {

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
    // A handle whose close failed would show the device as open to whoever lists it, and the
    // viewer opens only devices it sees as free: close it again first.
    interface_->CloseUnclosed(id_, false);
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
    // A close of the device its producer has not finished keeps it in use: waited for a while.
    if (!interface_->WaitForCloses(id_, kLongestCloseWait)) {
        throw Error(TORV_RETURN_CODE_BAD_ACCESS,
                    "the device '" + id_ + "' is still being closed by its producer; it can be opened once that ends");
    }
    // An earlier handle whose close failed would keep the device in use for the rest of the session.
    const std::string unclosed = interface_->CloseUnclosed(id_);
    DEV_HANDLE handle = nullptr;
    try {
        producer.Check(producer.Api().IFOpenDevice(interface_->Get(), id_.c_str(), accessType, &handle),
                       "IFOpenDevice");
    } catch (const Error& error) {
        if (unclosed.empty()) {
            throw;
        }
        throw Error(error.Code(), std::string(error.what()) + " (an earlier handle of the device could not be closed: " +
                                      unclosed + ")");
    }
    auto device = std::make_shared<Device>(std::make_shared<DeviceHandle>(interface_, handle, id_), key_);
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

}  // namespace torv_impl
