#include "torv/core/system.h"

#include "module_discovery.h"
#include "sdk_calls.h"
#include "torv/core/interface_descriptor.h"
#include "torv/torv_interface.h"
#include "torv/torv_system.h"

namespace torv::core {

namespace detail {

template <>
struct DiscoveryCalls<System> {
    using Descriptor = InterfaceDescriptor;
    using Handle = TORV_SYSTEM;
    using CDescriptor = TORV_INTERFACE_DESCRIPTOR;
    using FoundContainer = System::InterfaceFoundCallbackContainer;
    static constexpr auto RegisterFound = &TORV_System_RegisterInterfaceFoundCallback;
    static constexpr auto UnregisterFound = &TORV_System_UnregisterInterfaceFoundCallback;
    static constexpr auto RegisterLost = &TORV_System_RegisterInterfaceLostCallback;
    static constexpr auto UnregisterLost = &TORV_System_UnregisterInterfaceLostCallback;
    static constexpr auto Update = &TORV_System_UpdateInterfaces;
    static constexpr auto DescriptorKey = &TORV_InterfaceDescriptor_GetKey;

    static ModuleDiscovery<System>& Of(System& system) {
        return *system.discovery_;
    }
};

}  // namespace detail

System::System(TORV_SYSTEM* handle, const std::weak_ptr<ProducerLibrary>& parent) : handle_(handle), parent_(parent) {
    try {
        key_ = detail::ReadText(TORV_System_GetKey, handle_);
        discovery_ = std::make_unique<detail::ModuleDiscovery<System>>(*this, handle_);
    } catch (...) {
        // No destructor runs for a half-built system: give the handle back here.
        TORV_System_Destruct(handle_);
        throw;
    }
}

System::~System() {
    discovery_->UnregisterAllCallbacks();
    TORV_System_Destruct(handle_);
}

System::InterfaceFoundCallbackHandle System::RegisterInterfaceFoundCallback(const InterfaceFoundCallback& callback) {
    return discovery_->RegisterFoundCallback(callback);
}

System::InterfaceLostCallbackHandle System::RegisterInterfaceLostCallback(const InterfaceLostCallback& callback) {
    return discovery_->RegisterLostCallback(callback);
}

void System::UnregisterInterfaceFoundCallback(InterfaceFoundCallbackHandle handle) {
    discovery_->UnregisterFoundCallback(handle);
}

void System::UnregisterInterfaceLostCallback(InterfaceLostCallbackHandle handle) {
    discovery_->UnregisterLostCallback(handle);
}

void System::UpdateInterfaces(Timeout timeout) {
    discovery_->Update(timeout);
}

std::vector<std::shared_ptr<InterfaceDescriptor>> System::Interfaces() const {
    return discovery_->Descriptors();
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
