#include "torv/core/system.h"

#include <algorithm>

#include "class_creator.h"
#include "sdk_calls.h"
#include "torv/core/interface_descriptor.h"
#include "torv/torv_interface.h"
#include "torv/torv_system.h"

namespace torv::core {

System::System(TORV_SYSTEM* handle, const std::weak_ptr<ProducerLibrary>& parent) : handle_(handle), parent_(parent) {
    try {
        key_ = detail::ReadText(TORV_System_GetKey, handle_);
        TORV_SYSTEM* const system = handle_;
        foundRegistry_ = std::make_unique<FoundRegistry>(
            [system](void* context) {
                return QueryNumericFromCInterfaceFunction<InterfaceFoundCallbackHandle>(
                    [system, context](InterfaceFoundCallbackHandle* callbackHandle) {
                        return TORV_System_RegisterInterfaceFoundCallback(system, &System::InterfaceFoundCallbackCWrapper,
                                                                          context, callbackHandle);
                    });
            },
            [system](InterfaceFoundCallbackHandle callbackHandle) {
                ExecuteCInterfaceFunction(
                    [system, callbackHandle] { return TORV_System_UnregisterInterfaceFoundCallback(system, callbackHandle); });
            });
        lostRegistry_ = std::make_unique<LostRegistry>(
            [system](void* context) {
                return QueryNumericFromCInterfaceFunction<InterfaceLostCallbackHandle>(
                    [system, context](InterfaceLostCallbackHandle* callbackHandle) {
                        return TORV_System_RegisterInterfaceLostCallback(system, &System::InterfaceLostCallbackCWrapper,
                                                                         context, callbackHandle);
                    });
            },
            [system](InterfaceLostCallbackHandle callbackHandle) {
                ExecuteCInterfaceFunction(
                    [system, callbackHandle] { return TORV_System_UnregisterInterfaceLostCallback(system, callbackHandle); });
            });
    } catch (...) {
        // No destructor runs for a half-built system: give the handle back here.
        TORV_System_Destruct(handle_);
        throw;
    }
}

System::~System() {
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
    TORV_System_Destruct(handle_);
}

System::InterfaceFoundCallbackHandle System::RegisterInterfaceFoundCallback(const InterfaceFoundCallback& callback) {
    InterfaceFoundCallbackContainer container{shared_from_this(), callback};
    return foundRegistry_->RegisterCallback(container);
}

System::InterfaceLostCallbackHandle System::RegisterInterfaceLostCallback(const InterfaceLostCallback& callback) {
    // An exception of the user's callback is carried out of the update that reported the loss.
    std::weak_ptr<System> self = weak_from_this();
    return lostRegistry_->RegisterCallback([self, callback](const std::string& id) {
        try {
            callback(id);
        } catch (...) {
            if (std::shared_ptr<System> system = self.lock()) {
                system->KeepReportFailure(std::current_exception());
            }
        }
    });
}

void System::UnregisterInterfaceFoundCallback(InterfaceFoundCallbackHandle handle) {
    foundRegistry_->UnregisterCallback(handle);
}

void System::UnregisterInterfaceLostCallback(InterfaceLostCallbackHandle handle) {
    lostRegistry_->UnregisterCallback(handle);
}

void System::InterfaceFoundCallbackCWrapper(TORV_INTERFACE_DESCRIPTOR* descriptor, void* context) {
    // Runs inside the SDK's C code: nothing may leave it.
    auto* container = static_cast<InterfaceFoundCallbackContainer*>(context);
    try {
        std::shared_ptr<InterfaceDescriptor> found;
        {
            std::shared_ptr<System> system = container->system.lock();
            if (!system) {
                return;  // the system is being destroyed; nobody waits for this report
            }
            found = system->GetOrAddFoundInterface(descriptor);
        }
        container->callback(found);
    } catch (...) {
        if (std::shared_ptr<System> system = container->system.lock()) {
            system->KeepReportFailure(std::current_exception());
        }
    }
}

void System::InterfaceLostCallbackCWrapper(const char* id, size_t idSize, void* context) {
    // Runs inside the SDK's C code: nothing may leave it. The size counts the terminating zero.
    try {
        const std::string lostId = (id == nullptr || idSize == 0) ? std::string() : std::string(id, idSize - 1);
        (*static_cast<InterfaceLostCallback*>(context))(lostId);
    } catch (...) {
    }
}

void System::KeepReportFailure(std::exception_ptr failure) {
    std::lock_guard<std::mutex> lock(reportFailureMutex_);
    if (!reportFailure_) {
        reportFailure_ = std::move(failure);
    }
}

std::shared_ptr<InterfaceDescriptor> System::GetOrAddFoundInterface(TORV_INTERFACE_DESCRIPTOR* descriptor) {
    std::lock_guard<std::mutex> lock(descriptorMutex_);
    const std::string key = detail::ReadText(TORV_InterfaceDescriptor_GetKey, descriptor);
    const auto known = descriptorsByKey_.find(key);
    if (known != descriptorsByKey_.end()) {
        return known->second;
    }
    std::weak_ptr<System> self = shared_from_this();
    std::shared_ptr<InterfaceDescriptor> created = Create<InterfaceDescriptor>(descriptor, self);
    interfaces_.push_back(created);
    descriptorsByKey_.emplace(key, created);
    keysById_.emplace(created->ID(), key);
    return created;
}

void System::RemoveLostInterface(const std::string& id) {
    std::lock_guard<std::mutex> lock(descriptorMutex_);
    const auto entry = keysById_.find(id);
    if (entry == keysById_.end()) {
        return;  // never cached here: nothing to forget
    }
    const std::string key = entry->second;
    interfaces_.erase(std::remove_if(interfaces_.begin(), interfaces_.end(),
                                     [&key](const std::shared_ptr<InterfaceDescriptor>& known) { return known->Key() == key; }),
                      interfaces_.end());
    descriptorsByKey_.erase(key);
    keysById_.erase(id);
}

void System::InitializeUpdateMechanismIfNecessary() {
    updateMechanism_.Run([this] {
        // Every report passes through the cache, whether or not a user listens.
        RegisterInterfaceFoundCallback([](const std::shared_ptr<InterfaceDescriptor>&) {});
        lostRegistry_->RegisterCallback([this](const std::string& id) { RemoveLostInterface(id); });
    });
}

void System::UpdateInterfaces(Timeout timeout) {
    InitializeUpdateMechanismIfNecessary();
    {
        std::lock_guard<std::mutex> lock(reportFailureMutex_);
        reportFailure_ = nullptr;
    }
    TORV_SYSTEM* const system = handle_;
    ExecuteCInterfaceFunction([system, timeout] { return TORV_System_UpdateInterfaces(system, timeout); });
    std::exception_ptr failure;
    {
        std::lock_guard<std::mutex> lock(reportFailureMutex_);
        std::swap(failure, reportFailure_);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

std::vector<std::shared_ptr<InterfaceDescriptor>> System::Interfaces() const {
    std::lock_guard<std::mutex> lock(descriptorMutex_);
    return interfaces_;
}

std::string System::Key() const {
    return key_;
}

std::string System::DisplayName() const {
    return detail::ReadText(TORV_System_GetDisplayName, handle_);
}

std::string System::ID() const {
    return detail::ReadText(TORV_System_GetID, handle_);
}

std::string System::VendorName() const {
    return detail::ReadText(TORV_System_GetVendorName, handle_);
}

std::string System::ModelName() const {
    return detail::ReadText(TORV_System_GetModelName, handle_);
}

std::string System::Version() const {
    return detail::ReadText(TORV_System_GetVersion, handle_);
}

std::string System::TLType() const {
    return detail::ReadText(TORV_System_GetTLType, handle_);
}

std::string System::CTIFullPath() const {
    return detail::ReadText(TORV_System_GetCTIFullPath, handle_);
}

unsigned int System::GenTLVersionMajor() const {
    return detail::ReadValue<unsigned int>(TORV_System_GetGenTLVersionMajor, handle_);
}

unsigned int System::GenTLVersionMinor() const {
    return detail::ReadValue<unsigned int>(TORV_System_GetGenTLVersionMinor, handle_);
}

TORV_MODULE* System::ModuleHandle() const {
    return detail::ReadValue<TORV_MODULE*>(TORV_System_ToModule, handle_);
}

TORV_EVENT_SUPPORTING_MODULE* System::EventSupportingModuleHandle() const {
    return detail::ReadValue<TORV_EVENT_SUPPORTING_MODULE*>(TORV_System_ToEventSupportingModule, handle_);
}

}  // namespace torv::core
