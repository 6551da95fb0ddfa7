#include "remote_device.h"

#include "device.h"

namespace torv_impl {

RemoteDevice::RemoteDevice(const HandleObject* owner, std::shared_ptr<DeviceHandle> handle, PORT_HANDLE port,
                           std::string key)
    : Module(owner), handle_(std::move(handle)), port_(port), key_(std::move(key)) {}

std::shared_ptr<Port> RemoteDevice::MakePort() {
    return std::make_shared<Port>(this, handle_->Owner(), port_, handle_);
}

std::optional<BuiltInDescription> RemoteDevice::BuiltIn() { return DeviceBuiltIn(handle_, "RemoteDevice"); }

}  // namespace torv_impl
