#pragma once
// An opened camera: the producer's local device module, its data streams and its remote device.

#include <memory>
#include <string>
#include <vector>

#include "torv/core/device_access.h"
#include "torv/core/event_supporting_module.h"
#include "torv/torv_types.h"

namespace torv::core {

class DataStreamDescriptor;
class Interface;
class RemoteDevice;

class Device : public EventSupportingModule, public std::enable_shared_from_this<Device> {
public:
    // Closes the device in the SDK; a refused close goes to the close-failure handler.
    ~Device() override;

    // The device's data streams in the SDK's order, read on first use; a copy of the list.
    std::vector<std::shared_ptr<DataStreamDescriptor>> DataStreams() const;
    // The camera-side module, read on first use; always the same object.
    std::shared_ptr<torv::core::RemoteDevice> RemoteDevice() const;

    // The interface of the descriptor the device was opened from; "Pointer has expired!" once
    // it is gone.
    std::shared_ptr<Interface> ParentInterface() const;

    // The device's key (its descriptor's key), read when it was opened.
    std::string Key() const;

    // Facts the producer reports, asked on every call.
    std::string ModelName() const;
    std::string SerialNumber() const;
    std::string TLType() const;
    std::string ID() const;
    std::string DisplayName() const;
    std::string VendorName() const;
    std::string UserDefinedName() const;
    std::string Version() const;
    DeviceAccessStatus AccessStatus() const;

    TORV_MODULE* ModuleHandle() const override;
    TORV_EVENT_SUPPORTING_MODULE* EventSupportingModuleHandle() const override;

protected:
    Device(TORV_DEVICE* handle, const std::weak_ptr<Interface>& parent);

    // The local device's node maps and port, then the data streams and the remote device.
    void Initialize() const override;

private:
    TORV_DEVICE* handle_;
    std::weak_ptr<Interface> parent_;
    mutable std::vector<std::shared_ptr<DataStreamDescriptor>> dataStreams_;
    mutable std::shared_ptr<torv::core::RemoteDevice> remoteDevice_;
    std::string key_;
};

}  // namespace torv::core
