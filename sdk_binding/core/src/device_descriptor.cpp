/*
 * Describes a device that can be opened, and opens it. Two kinds of callbacks are served by
 * different registries: device-opened callbacks are triggered here by OpenDevice, while
 * information-changed callbacks are registered with the SDK and come back through a static C
 * wrapper. The key is kept from construction; the other texts and states are asked from the SDK on
 * each call.
 */
#include "torv/core/device_descriptor.h"

#include "class_creator.h"
#include "sdk_calls.h"
#include "torv/core/device.h"
#include "torv/core/interface.h"
#include "torv/core/lock_or_throw.h"
#include "torv/torv_device.h"

namespace torv::core {

DeviceDescriptor::DeviceDescriptor(TORV_DEVICE_DESCRIPTOR* handle, const std::weak_ptr<Interface>& parent)
    : handle_(handle), parent_(parent), key_(detail::ReadText(TORV_DeviceDescriptor_GetKey, handle)) {
    // Ties the registry to this handle, the SDK's register and unregister functions and the
    // wrapper the SDK will call.
    informationChangedRegistry_ = detail::MakeCallbackRegistry<InformationChangedCallback>(
        handle_, TORV_DeviceDescriptor_RegisterInformationChangedCallback,
        TORV_DeviceDescriptor_UnregisterInformationChangedCallback, &DeviceDescriptor::InformationChangedCallbackCWrapper);
}

DeviceDescriptor::~DeviceDescriptor() {
    try {
        // Done while the descriptor still exists, so that the SDK does not go on calling with
        // contexts that belong to it.
        informationChangedRegistry_->UnregisterAllCallbacks();
    } catch (const Exception&) {
        // Nothing to do about a refusal while the descriptor goes.
    }
}

// The context must point to an InformationChangedCallback, since the cast cannot check it. The
// roles are copied into a vector, so the callback never sees the SDK's array; a count of 0 still
// calls it, with an empty list.
void DeviceDescriptor::InformationChangedCallbackCWrapper(const int* roles, size_t count, void* context) {
    // No exception may cross the SDK's C frames, and nobody could receive one here.
    try {
        std::vector<DeviceInformationRole> changed;
        changed.reserve(count);
        for (size_t index = 0; index < count; ++index) {
            changed.push_back(static_cast<DeviceInformationRole>(roles[index]));
        }
        (*static_cast<InformationChangedCallback*>(context))(changed);
    } catch (...) {
    }
}

std::string DeviceDescriptor::ModelName() const {
    return detail::ReadText(TORV_DeviceDescriptor_GetModelName, handle_);
}

std::string DeviceDescriptor::SerialNumber() const {
    return detail::ReadText(TORV_DeviceDescriptor_GetSerialNumber, handle_);
}

std::string DeviceDescriptor::TLType() const {
    return detail::ReadText(TORV_DeviceDescriptor_GetTLType, handle_);
}

std::string DeviceDescriptor::DisplayName() const {
    return detail::ReadText(TORV_DeviceDescriptor_GetDisplayName, handle_);
}

std::string DeviceDescriptor::VendorName() const {
    return detail::ReadText(TORV_DeviceDescriptor_GetVendorName, handle_);
}

std::string DeviceDescriptor::UserDefinedName() const {
    return detail::ReadText(TORV_DeviceDescriptor_GetUserDefinedName, handle_);
}

std::string DeviceDescriptor::Version() const {
    return detail::ReadText(TORV_DeviceDescriptor_GetVersion, handle_);
}

DeviceAccessStatus DeviceDescriptor::AccessStatus() const {
    return static_cast<DeviceAccessStatus>(detail::ReadValue<int>(TORV_DeviceDescriptor_GetAccessStatus, handle_));
}

bool DeviceDescriptor::IsOpenable(DeviceAccessType accessType) const {
    TORV_DEVICE_DESCRIPTOR* const descriptor = handle_;
    // The SDK answers with a small number rather than a bool, and anything above zero counts as
    // yes.
    return QueryNumericFromCInterfaceFunction<TORV_BOOL8>([descriptor, accessType](TORV_BOOL8* value) {
               return TORV_DeviceDescriptor_GetIsOpenable(descriptor, static_cast<int>(accessType), value);
           }) > 0;
}

TORV_MODULE_DESCRIPTOR* DeviceDescriptor::ModuleDescriptorHandle() const {
    return detail::ReadValue<TORV_MODULE_DESCRIPTOR*>(TORV_DeviceDescriptor_ToModuleDescriptor, handle_);
}

std::string DeviceDescriptor::Key() const {
    return key_;
}

std::shared_ptr<Interface> DeviceDescriptor::ParentInterface() const {
    return LockOrThrow(parent_);
}

// Each call asks the SDK for a new handle and wraps it in a new Device; an open device from an
// earlier call is not reused.
std::shared_ptr<Device> DeviceDescriptor::OpenDevice(DeviceAccessType accessType) {
    TORV_DEVICE_DESCRIPTOR* const descriptor = handle_;
    TORV_DEVICE* const handle = detail::ReadNewHandle<TORV_DEVICE>(
        [descriptor, accessType](TORV_DEVICE** value) {
            return TORV_DeviceDescriptor_OpenDevice(descriptor, static_cast<int>(accessType), value);
        },
        "the device");
    // The parent is the interface, not this descriptor, so the device does not depend on the
    // descriptor staying alive.
    std::shared_ptr<Device> device = Create<Device>(handle, parent_);
    openedDevice_ = device;
    // The device manager relies on this: it registers a callback on the descriptors it finds,
    // records each opened device there, and reads those records in CheckDevicesOpened to refuse a
    // reset.
    deviceOpenedRegistry_.TriggerCallbacks(device);
    return device;
}

DeviceDescriptor::DeviceOpenedCallbackHandle DeviceDescriptor::RegisterDeviceOpenedCallback(
    const DeviceOpenedCallback& callback) {
    return deviceOpenedRegistry_.RegisterCallback(callback);
}

void DeviceDescriptor::UnregisterDeviceOpenedCallback(DeviceOpenedCallbackHandle handle) {
    deviceOpenedRegistry_.UnregisterCallback(handle);
}

DeviceDescriptor::InformationChangedCallbackHandle DeviceDescriptor::RegisterInformationChangedCallback(
    const InformationChangedCallback& callback) {
    // Unlike the device-opened registration, this one involves the SDK, so it can fail for reasons
    // that lie there. The handle it returns belongs to this registry and must not be given to the
    // other one.
    return informationChangedRegistry_->RegisterCallback(callback);
}

void DeviceDescriptor::UnregisterInformationChangedCallback(InformationChangedCallbackHandle handle) {
    informationChangedRegistry_->UnregisterCallback(handle);
}

}  // namespace torv::core
