#pragma once
// The camera itself, as a module: node maps and the camera's register port.

#include <memory>
#include <optional>
#include <string>

#include "gentl_handles.h"
#include "module.h"

namespace torv_impl {

// Reached through the device's remote port.
class RemoteDevice : public Module {
public:
    RemoteDevice(const HandleObject* owner, std::shared_ptr<DeviceHandle> handle, PORT_HANDLE port, std::string key);

protected:
    std::shared_ptr<Port> MakePort() override;
    std::optional<BuiltInDescription> BuiltIn() override;
    std::string Describe() const override { return "remote device " + key_; }

private:
    std::shared_ptr<DeviceHandle> handle_;
    PORT_HANDLE port_;
    std::string key_;
};

}  // namespace torv_impl
