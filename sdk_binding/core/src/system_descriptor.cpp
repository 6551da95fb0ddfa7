#include "torv/core/system_descriptor.h"

#include "class_creator.h"
#include "sdk_calls.h"
#include "torv/core/system.h"
#include "torv/torv_producer.h"

namespace torv::core {

SystemDescriptor::SystemDescriptor(TORV_SYSTEM_DESCRIPTOR* handle, const std::weak_ptr<ProducerLibrary>& parent)
    : handle_(handle), parent_(parent), key_(detail::ReadText(TORV_SystemDescriptor_GetKey, handle)) {}

SystemDescriptor::~SystemDescriptor() = default;

TORV_MODULE_DESCRIPTOR* SystemDescriptor::ModuleDescriptorHandle() const {
    return detail::ReadValue<TORV_MODULE_DESCRIPTOR*>(TORV_SystemDescriptor_ToModuleDescriptor, handle_);
}

std::shared_ptr<System> SystemDescriptor::OpenSystem() {
    std::shared_ptr<System> opened = OpenModule<System>(TORV_SystemDescriptor_OpenSystem, handle_, parent_, "the system");
    openedSystem_ = opened;
    return opened;
}

std::string SystemDescriptor::Key() const {
    return key_;
}

}  // namespace torv::core
