#include "torv/core/remote_device.h"

#include "sdk_calls.h"
#include "torv/torv_device.h"

namespace torv::core {

RemoteDevice::RemoteDevice(TORV_REMOTE_DEVICE* handle, const std::weak_ptr<Device>& parent)
    : handle_(handle), parent_(parent) {}
RemoteDevice::~RemoteDevice() = default;

TORV_MODULE* RemoteDevice::ModuleHandle() const {
    return detail::ReadValue<TORV_MODULE*>(TORV_RemoteDevice_ToModule, handle_);
}

}  // namespace torv::core
