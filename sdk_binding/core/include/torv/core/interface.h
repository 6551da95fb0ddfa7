#pragma once
// One opened interface of a system, with the devices it has reported.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "torv/core/event_supporting_module.h"
#include "torv/core/timeout.h"
#include "torv/torv_types.h"

namespace torv::core {

class DeviceDescriptor;
class System;

namespace detail {
template <typename Owner>
class ModuleDiscovery;
template <typename Owner>
struct DiscoveryCalls;
}  // namespace detail

class Interface : public EventSupportingModule, public std::enable_shared_from_this<Interface> {
public:
    using DeviceFoundCallback = std::function<void(const std::shared_ptr<DeviceDescriptor>&)>;
    using DeviceLostCallback = std::function<void(const std::string&)>;
    using DeviceFoundCallbackHandle = TORV_DEVICE_FOUND_CALLBACK*;
    using DeviceLostCallbackHandle = TORV_MODULE_LOST_CALLBACK*;

    // What one found registration keeps: the interface, weakly, and the user's callback.
    struct DeviceFoundCallbackContainer {
        std::weak_ptr<Interface> interface;
        DeviceFoundCallback callback;
    };

    // Unregisters every callback at the SDK, then closes the interface object.
    ~Interface() override;

    // The callback receives the cached descriptor of each device the SDK reports found.
    DeviceFoundCallbackHandle RegisterDeviceFoundCallback(const DeviceFoundCallback& callback);
    // The callback receives the ID of each device the SDK reports lost.
    DeviceLostCallbackHandle RegisterDeviceLostCallback(const DeviceLostCallback& callback);
    void UnregisterDeviceFoundCallback(DeviceFoundCallbackHandle handle);
    void UnregisterDeviceLostCallback(DeviceLostCallbackHandle handle);

    // Has the SDK update the device list, waiting at most timeout; the found and lost reports
    // arrive before it returns. An exception raised while a report was handled leaves here after
    // the SDK's call has returned.
    void UpdateDevices(Timeout timeout);

    // The devices known now, in the order in which they were first found.
    std::vector<std::shared_ptr<DeviceDescriptor>> Devices() const;

    // The system the interface was opened from; "Pointer has expired!" once it is gone.
    std::shared_ptr<System> ParentSystem() const;

    std::string Key() const;

    // Facts the producer reports, asked on every call.
    std::string DisplayName() const;
    std::string ID() const;
    std::string TLType() const;

    TORV_MODULE* ModuleHandle() const override;
    TORV_EVENT_SUPPORTING_MODULE* EventSupportingModuleHandle() const override;

protected:
    Interface(TORV_INTERFACE* handle, const std::weak_ptr<System>& parent);

private:
    friend struct detail::DiscoveryCalls<Interface>;

    TORV_INTERFACE* handle_;
    std::weak_ptr<System> parent_;
    // The found and lost reports and the devices they have cached.
    std::unique_ptr<detail::ModuleDiscovery<Interface>> discovery_;
    std::string key_;
};

}  // namespace torv::core
