#pragma once
// A camera an interface has found: its facts without opening it, and opening it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "torv/core/callback_manager.h"
#include "torv/core/device_access.h"
#include "torv/core/module_descriptor.h"
#include "torv/core/trigger_callback_manager.h"
#include "torv/torv_types.h"

namespace torv::core {

class Device;
class Interface;

class DeviceDescriptor : public ModuleDescriptor {
public:
    using InformationChangedCallback = std::function<void(const std::vector<DeviceInformationRole>&)>;
    using InformationChangedCallbackHandle = TORV_DEVICE_INFORMATION_CHANGED_CALLBACK*;
    using DeviceOpenedCallback = std::function<void(const std::shared_ptr<Device>&)>;
    using DeviceOpenedCallbackHandle = DeviceOpenedCallback*;

    // Unregisters its information-changed callbacks at the SDK; the SDK's handle stays the SDK's.
    ~DeviceDescriptor() override;

    // Facts the producer reports, asked on every call.
    std::string ModelName() const;
    std::string SerialNumber() const;
    std::string TLType() const;
    std::string DisplayName() const;
    std::string VendorName() const;
    std::string UserDefinedName() const;
    std::string Version() const;
    DeviceAccessStatus AccessStatus() const;
    // Whether an open with accessType is expected to succeed now.
    bool IsOpenable(DeviceAccessType accessType) const;

    TORV_MODULE_DESCRIPTOR* ModuleDescriptorHandle() const override;

    std::string Key() const;

    // The interface that found the device; "Pointer has expired!" once it is gone.
    std::shared_ptr<Interface> ParentInterface() const;

    // Opens the camera anew; the caller owns the device. Every device-opened callback receives
    // it before it is returned; if one throws, the device is closed again and the exception
    // leaves here.
    std::shared_ptr<Device> OpenDevice(DeviceAccessType accessType);

    // Called with every device opened from this descriptor, on the opening thread; a callback
    // must not register or unregister device-opened callbacks of this descriptor.
    DeviceOpenedCallbackHandle RegisterDeviceOpenedCallback(const DeviceOpenedCallback& callback);
    void UnregisterDeviceOpenedCallback(DeviceOpenedCallbackHandle handle);

    InformationChangedCallbackHandle RegisterInformationChangedCallback(const InformationChangedCallback& callback);
    void UnregisterInformationChangedCallback(InformationChangedCallbackHandle handle);

protected:
    DeviceDescriptor(TORV_DEVICE_DESCRIPTOR* handle, const std::weak_ptr<Interface>& parent);

private:
    static void InformationChangedCallbackCWrapper(const int* roles, size_t count, void* context);

    TORV_DEVICE_DESCRIPTOR* handle_;
    std::weak_ptr<Interface> parent_;
    std::weak_ptr<Device> openedDevice_;
    std::unique_ptr<TCallbackManager<InformationChangedCallbackHandle, InformationChangedCallback>>
        informationChangedRegistry_;
    TTriggerCallbackManager<DeviceOpenedCallbackHandle, DeviceOpenedCallback> deviceOpenedRegistry_;
    std::string key_;
};

}  // namespace torv::core
