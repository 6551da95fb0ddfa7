/*
 * Ties the camera's module to its device by giving Module a register port, a built-in description
 * and a watch on loaded node maps.
 */
#include "remote_device.h"

#include "device.h"
#include "feature_invalidation.h"

namespace torv_impl {

RemoteDevice::RemoteDevice(const HandleObject* owner, std::shared_ptr<DeviceHandle> handle, PORT_HANDLE port,
                           std::string key, std::weak_ptr<FeatureInvalidation> invalidation)
    : Module(owner),
      handle_(std::move(handle)),
      port_(port),
      key_(std::move(key)),
      invalidation_(std::move(invalidation)) {}

// The device module announces the camera's own changes: its features are the ones named.
void RemoteDevice::NodeMapLoaded(const std::shared_ptr<genicam::NodeMap>& map) {
    // The weak pointer does not prolong the object's life; once that has gone, a loaded map simply
    // goes unwatched.
    if (auto invalidation = invalidation_.lock()) invalidation->Watch(map);
}

std::shared_ptr<Port> RemoteDevice::MakePort() {
    return std::make_shared<Port>(this, handle_->Owner(), port_, handle_);
}

std::optional<BuiltInDescription> RemoteDevice::BuiltIn() { return DeviceBuiltIn(handle_, "RemoteDevice"); }

}  // namespace torv_impl
