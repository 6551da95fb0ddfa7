#pragma once
// The camera itself, as a module: node maps and the camera's register port.

#include <memory>
#include <optional>
#include <string>

#include "gentl_handles.h"
#include "module.h"

namespace torv_impl {

class FeatureInvalidation;

// Reached through the device's remote port.
class RemoteDevice : public Module {
public:
    RemoteDevice(const HandleObject* owner, std::shared_ptr<DeviceHandle> handle, PORT_HANDLE port, std::string key,
                 std::weak_ptr<FeatureInvalidation> invalidation);

protected:
    std::shared_ptr<Port> MakePort() override;
    std::optional<BuiltInDescription> BuiltIn() override;
    std::string Describe() const override { return "remote device " + key_; }
    void NodeMapLoaded(const std::shared_ptr<genicam::NodeMap>& map) override;

private:
    std::shared_ptr<DeviceHandle> handle_;
    PORT_HANDLE port_;
    std::string key_;
    std::weak_ptr<FeatureInvalidation> invalidation_;  // the device's
};

}  // namespace torv_impl
