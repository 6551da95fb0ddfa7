#pragma once
// The descriptor of a producer library's system.

#include <memory>
#include <string>

#include "torv/core/module_descriptor.h"

namespace torv::core {

class ProducerLibrary;
class System;

class SystemDescriptor : public ModuleDescriptor {
public:
    ~SystemDescriptor() override;

    TORV_MODULE_DESCRIPTOR* ModuleDescriptorHandle() const override;

    // Opens a new System object on every call; the system's parent is the producer library.
    std::shared_ptr<System> OpenSystem();

    std::string Key() const;

protected:
    SystemDescriptor(TORV_SYSTEM_DESCRIPTOR* handle, const std::weak_ptr<ProducerLibrary>& parent);

private:
    TORV_SYSTEM_DESCRIPTOR* handle_;
    std::weak_ptr<ProducerLibrary> parent_;
    std::weak_ptr<System> openedSystem_;
    std::string key_;
};

}  // namespace torv::core
