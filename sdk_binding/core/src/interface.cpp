/*
 * Represents one interface of a System, owning its C handle and delegating device discovery to a
 * ModuleDiscovery object built on that handle. Callback registration, updates and the device list
 * all go through that object, while most descriptive texts are read from the C library on request.
 * The parent System is held weakly, so an Interface does not keep it alive.
 */
#include "torv/core/interface.h"

#include "module_discovery.h"
#include "sdk_calls.h"
#include "torv/core/device_descriptor.h"
#include "torv/core/lock_or_throw.h"
#include "torv/core/system.h"
#include "torv/torv_device.h"
#include "torv/torv_interface.h"

namespace torv::core {

namespace detail {

// Supplies the device-specific types and C functions for discovery on an Interface, so that the
// generic code need not name them.
template <>
struct DiscoveryCalls<Interface> {
    using Descriptor = DeviceDescriptor;
    using Handle = TORV_INTERFACE;
    using CDescriptor = TORV_DEVICE_DESCRIPTOR;
    using FoundContainer = Interface::DeviceFoundCallbackContainer;
    static constexpr auto RegisterFound = &TORV_Interface_RegisterDeviceFoundCallback;
    static constexpr auto UnregisterFound = &TORV_Interface_UnregisterDeviceFoundCallback;
    static constexpr auto RegisterLost = &TORV_Interface_RegisterDeviceLostCallback;
    static constexpr auto UnregisterLost = &TORV_Interface_UnregisterDeviceLostCallback;
    static constexpr auto Update = &TORV_Interface_UpdateDevices;
    static constexpr auto DescriptorKey = &TORV_DeviceDescriptor_GetKey;

    // Dereferences discovery_ unchecked, so it is valid only after the constructor has assigned
    // that member.
    static ModuleDiscovery<Interface>& Of(Interface& interface) {
        return *interface.discovery_;
    }
};

}  // namespace detail

// Takes ownership of the handle even when construction fails, so the caller must not destroy it
// after an exception.
Interface::Interface(TORV_INTERFACE* handle, const std::weak_ptr<System>& parent) : handle_(handle), parent_(parent) {
    try {
        key_ = detail::ReadText(TORV_Interface_GetKey, handle_);
        discovery_ = std::make_unique<detail::ModuleDiscovery<Interface>>(*this, handle_);
    } catch (...) {
        // No destructor runs for a half-built interface: give the handle back here.
        TORV_Interface_Destruct(handle_);
        throw;
    }
}

Interface::~Interface() {
    // Callbacks go first, while the handle is still valid. The discovery_ member itself is
    // destroyed only after this body, when the handle is already gone.
    discovery_->UnregisterAllCallbacks();
    TORV_Interface_Destruct(handle_);
}

Interface::DeviceFoundCallbackHandle Interface::RegisterDeviceFoundCallback(const DeviceFoundCallback& callback) {
    return discovery_->RegisterFoundCallback(callback);
}

Interface::DeviceLostCallbackHandle Interface::RegisterDeviceLostCallback(const DeviceLostCallback& callback) {
    return discovery_->RegisterLostCallback(callback);
}

void Interface::UnregisterDeviceFoundCallback(DeviceFoundCallbackHandle handle) {
    discovery_->UnregisterFoundCallback(handle);
}

void Interface::UnregisterDeviceLostCallback(DeviceLostCallbackHandle handle) {
    discovery_->UnregisterLostCallback(handle);
}

void Interface::UpdateDevices(Timeout timeout) {
    discovery_->Update(timeout);
}

std::vector<std::shared_ptr<DeviceDescriptor>> Interface::Devices() const {
    return discovery_->Descriptors();
}

std::shared_ptr<System> Interface::ParentSystem() const {
    // The weak reference has to be locked on each call, since the System may have been destroyed
    // in the meantime.
    return LockOrThrow(parent_);
}

std::string Interface::Key() const {
    // Returns the copy read in the constructor, so unlike the getters below it makes no C call.
    return key_;
}

std::string Interface::DisplayName() const {
    return detail::ReadText(TORV_Interface_GetDisplayName, handle_);
}

std::string Interface::ID() const {
    return detail::ReadText(TORV_Interface_GetID, handle_);
}

std::string Interface::TLType() const {
    return detail::ReadText(TORV_Interface_GetTLType, handle_);
}

// Converts the interface handle to its module form; this class destroys only handle_, never the
// converted pointer.
TORV_MODULE* Interface::ModuleHandle() const {
    return detail::ReadValue<TORV_MODULE*>(TORV_Interface_ToModule, handle_);
}

TORV_EVENT_SUPPORTING_MODULE* Interface::EventSupportingModuleHandle() const {
    return detail::ReadValue<TORV_EVENT_SUPPORTING_MODULE*>(TORV_Interface_ToEventSupportingModule, handle_);
}

}  // namespace torv::core
