#include "torv/core/interface_descriptor.h"

#include "class_creator.h"
#include "sdk_calls.h"
#include "torv/core/interface.h"
#include "torv/torv_interface.h"

namespace torv::core {

InterfaceDescriptor::InterfaceDescriptor(TORV_INTERFACE_DESCRIPTOR* handle, const std::weak_ptr<System>& parent)
    : handle_(handle), parent_(parent), key_(detail::ReadText(TORV_InterfaceDescriptor_GetKey, handle)) {}

InterfaceDescriptor::~InterfaceDescriptor() = default;

TORV_MODULE_DESCRIPTOR* InterfaceDescriptor::ModuleDescriptorHandle() const {
    return detail::ReadValue<TORV_MODULE_DESCRIPTOR*>(TORV_InterfaceDescriptor_ToModuleDescriptor, handle_);
}

std::shared_ptr<Interface> InterfaceDescriptor::OpenInterface() {
    std::shared_ptr<Interface> opened =
        OpenModule<Interface>(TORV_InterfaceDescriptor_OpenInterface, handle_, parent_, "the interface");
    openedInterface_ = opened;
    return opened;
}

std::string InterfaceDescriptor::Key() const {
    return key_;
}

}  // namespace torv::core
