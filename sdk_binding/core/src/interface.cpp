#include "torv/core/interface.h"

#include <algorithm>

#include "class_creator.h"
#include "sdk_calls.h"
#include "torv/core/device_descriptor.h"
#include "torv/core/lock_or_throw.h"
#include "torv/core/system.h"
#include "torv/torv_interface.h"
#include "torv/torv_device.h"

namespace torv::core {

Interface::Interface(TORV_INTERFACE* handle, const std::weak_ptr<System>& parent) : handle_(handle), parent_(parent) {
    try {
        key_ = detail::ReadText(TORV_Interface_GetKey, handle_);
        TORV_INTERFACE* const interface = handle_;
        foundRegistry_ = std::make_unique<FoundRegistry>(
            [interface](void* context) {
                return QueryNumericFromCInterfaceFunction<DeviceFoundCallbackHandle>(
                    [interface, context](DeviceFoundCallbackHandle* callbackHandle) {
                        return TORV_Interface_RegisterDeviceFoundCallback(interface, &Interface::DeviceFoundCallbackCWrapper,
                                                                          context, callbackHandle);
                    });
            },
            [interface](DeviceFoundCallbackHandle callbackHandle) {
                ExecuteCInterfaceFunction(
                    [interface, callbackHandle] { return TORV_Interface_UnregisterDeviceFoundCallback(interface, callbackHandle); });
            });
        lostRegistry_ = std::make_unique<LostRegistry>(
            [interface](void* context) {
                return QueryNumericFromCInterfaceFunction<DeviceLostCallbackHandle>(
                    [interface, context](DeviceLostCallbackHandle* callbackHandle) {
                        return TORV_Interface_RegisterDeviceLostCallback(interface, &Interface::DeviceLostCallbackCWrapper,
                                                                         context, callbackHandle);
                    });
            },
            [interface](DeviceLostCallbackHandle callbackHandle) {
                ExecuteCInterfaceFunction(
                    [interface, callbackHandle] { return TORV_Interface_UnregisterDeviceLostCallback(interface, callbackHandle); });
            });
    } catch (...) {
        // No destructor runs for a half-built interface: give the handle back here.
        TORV_Interface_Destruct(handle_);
        throw;
    }
}

Interface::~Interface() {
    // Each registry on its own: a refusal of one must not free the other's containers while the
    // SDK may still call them.
    try {
        foundRegistry_->UnregisterAllCallbacks();
    } catch (...) {
    }
    try {
        lostRegistry_->UnregisterAllCallbacks();
    } catch (...) {
    }
    TORV_Interface_Destruct(handle_);
}

Interface::DeviceFoundCallbackHandle Interface::RegisterDeviceFoundCallback(const DeviceFoundCallback& callback) {
    DeviceFoundCallbackContainer container{shared_from_this(), callback};
    return foundRegistry_->RegisterCallback(container);
}

Interface::DeviceLostCallbackHandle Interface::RegisterDeviceLostCallback(const DeviceLostCallback& callback) {
    // An exception of the user's callback is carried out of the update that reported the loss.
    std::weak_ptr<Interface> self = weak_from_this();
    return lostRegistry_->RegisterCallback([self, callback](const std::string& id) {
        try {
            callback(id);
        } catch (...) {
            if (std::shared_ptr<Interface> interface = self.lock()) {
                interface->KeepReportFailure(std::current_exception());
            }
        }
    });
}

void Interface::UnregisterDeviceFoundCallback(DeviceFoundCallbackHandle handle) {
    foundRegistry_->UnregisterCallback(handle);
}

void Interface::UnregisterDeviceLostCallback(DeviceLostCallbackHandle handle) {
    lostRegistry_->UnregisterCallback(handle);
}

void Interface::DeviceFoundCallbackCWrapper(TORV_DEVICE_DESCRIPTOR* descriptor, void* context) {
    // Runs inside the SDK's C code: nothing may leave it.
    auto* container = static_cast<DeviceFoundCallbackContainer*>(context);
    try {
        std::shared_ptr<DeviceDescriptor> found;
        {
            std::shared_ptr<Interface> interface = container->interface.lock();
            if (!interface) {
                return;  // the interface is being destroyed; nobody waits for this report
            }
            found = interface->GetOrAddFoundDevice(descriptor);
        }
        container->callback(found);
    } catch (...) {
        if (std::shared_ptr<Interface> interface = container->interface.lock()) {
            interface->KeepReportFailure(std::current_exception());
        }
    }
}

void Interface::DeviceLostCallbackCWrapper(const char* id, size_t idSize, void* context) {
    // Runs inside the SDK's C code: nothing may leave it. The size counts the terminating zero.
    try {
        const std::string lostId = (id == nullptr || idSize == 0) ? std::string() : std::string(id, idSize - 1);
        (*static_cast<DeviceLostCallback*>(context))(lostId);
    } catch (...) {
    }
}

void Interface::KeepReportFailure(std::exception_ptr failure) {
    std::lock_guard<std::mutex> lock(reportFailureMutex_);
    if (!reportFailure_) {
        reportFailure_ = std::move(failure);
    }
}

std::shared_ptr<DeviceDescriptor> Interface::GetOrAddFoundDevice(TORV_DEVICE_DESCRIPTOR* descriptor) {
    std::lock_guard<std::mutex> lock(descriptorMutex_);
    const std::string key = detail::ReadText(TORV_DeviceDescriptor_GetKey, descriptor);
    const auto known = descriptorsByKey_.find(key);
    if (known != descriptorsByKey_.end()) {
        return known->second;
    }
    std::weak_ptr<Interface> self = shared_from_this();
    std::shared_ptr<DeviceDescriptor> created = Create<DeviceDescriptor>(descriptor, self);
    devices_.push_back(created);
    descriptorsByKey_.emplace(key, created);
    keysById_.emplace(created->ID(), key);
    return created;
}

void Interface::RemoveLostDevice(const std::string& id) {
    std::lock_guard<std::mutex> lock(descriptorMutex_);
    const auto entry = keysById_.find(id);
    if (entry == keysById_.end()) {
        return;  // never cached here: nothing to forget
    }
    const std::string key = entry->second;
    devices_.erase(std::remove_if(devices_.begin(), devices_.end(),
                                     [&key](const std::shared_ptr<DeviceDescriptor>& known) { return known->Key() == key; }),
                      devices_.end());
    descriptorsByKey_.erase(key);
    keysById_.erase(id);
}

void Interface::InitializeUpdateMechanismIfNecessary() {
    updateMechanism_.Run([this] {
        // Every report passes through the cache, whether or not a user listens.
        RegisterDeviceFoundCallback([](const std::shared_ptr<DeviceDescriptor>&) {});
        lostRegistry_->RegisterCallback([this](const std::string& id) { RemoveLostDevice(id); });
    });
}

void Interface::UpdateDevices(Timeout timeout) {
    InitializeUpdateMechanismIfNecessary();
    {
        std::lock_guard<std::mutex> lock(reportFailureMutex_);
        reportFailure_ = nullptr;
    }
    TORV_INTERFACE* const interface = handle_;
    ExecuteCInterfaceFunction([interface, timeout] { return TORV_Interface_UpdateDevices(interface, timeout); });
    std::exception_ptr failure;
    {
        std::lock_guard<std::mutex> lock(reportFailureMutex_);
        std::swap(failure, reportFailure_);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

std::vector<std::shared_ptr<DeviceDescriptor>> Interface::Devices() const {
    std::lock_guard<std::mutex> lock(descriptorMutex_);
    return devices_;
}

std::shared_ptr<System> Interface::ParentSystem() const {
    return LockOrThrow(parent_);
}

std::string Interface::Key() const {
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

TORV_MODULE* Interface::ModuleHandle() const {
    return detail::ReadValue<TORV_MODULE*>(TORV_Interface_ToModule, handle_);
}

TORV_EVENT_SUPPORTING_MODULE* Interface::EventSupportingModuleHandle() const {
    return detail::ReadValue<TORV_EVENT_SUPPORTING_MODULE*>(TORV_Interface_ToEventSupportingModule, handle_);
}

}  // namespace torv::core
