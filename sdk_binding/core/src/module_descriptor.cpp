#include "torv/core/module_descriptor.h"

#include "sdk_calls.h"
#include "torv/torv_module.h"

namespace torv::core {

ModuleDescriptor::ModuleDescriptor() = default;
ModuleDescriptor::~ModuleDescriptor() = default;

std::string ModuleDescriptor::ID() const {
    return detail::ReadText(TORV_ModuleDescriptor_GetID, ModuleDescriptorHandle());
}

}  // namespace torv::core
