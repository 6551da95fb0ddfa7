#pragma once
// A module the SDK has found but that is not necessarily open.

#include <string>

#include "torv/torv_types.h"

namespace torv::core {

class ModuleDescriptor {
public:
    virtual ~ModuleDescriptor();

    ModuleDescriptor(const ModuleDescriptor&) = delete;
    ModuleDescriptor& operator=(const ModuleDescriptor&) = delete;

    // The ID the producer reports for the module, asked on every call; lost reports name it.
    std::string ID() const;

    // The descriptor's generic SDK handle, asked again on every call.
    virtual TORV_MODULE_DESCRIPTOR* ModuleDescriptorHandle() const = 0;

protected:
    ModuleDescriptor();
};

}  // namespace torv::core
