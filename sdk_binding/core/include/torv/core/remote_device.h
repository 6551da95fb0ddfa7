#pragma once
// The camera-side module of an opened device; its node map carries the camera's own features.

#include <memory>

#include "torv/core/module.h"
#include "torv/torv_types.h"

namespace torv::core {

class Device;

class RemoteDevice : public Module {
public:
    ~RemoteDevice() override;

    TORV_MODULE* ModuleHandle() const override;

protected:
    RemoteDevice(TORV_REMOTE_DEVICE* handle, const std::weak_ptr<Device>& parent);

private:
    TORV_REMOTE_DEVICE* handle_;
    std::weak_ptr<Device> parent_;
};

}  // namespace torv::core
