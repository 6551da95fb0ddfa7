#pragma once
// An interface a system has reported found.

#include <memory>
#include <string>

#include "torv/core/module_descriptor.h"

namespace torv::core {

class Interface;
class System;

class InterfaceDescriptor : public ModuleDescriptor {
public:
    ~InterfaceDescriptor() override;

    TORV_MODULE_DESCRIPTOR* ModuleDescriptorHandle() const override;

    // Opens a new Interface object on every call; its parent is the descriptor's system.
    std::shared_ptr<Interface> OpenInterface();

    std::string Key() const;

protected:
    InterfaceDescriptor(TORV_INTERFACE_DESCRIPTOR* handle, const std::weak_ptr<System>& parent);

private:
    TORV_INTERFACE_DESCRIPTOR* handle_;
    std::weak_ptr<System> parent_;
    std::weak_ptr<Interface> openedInterface_;
    std::string key_;
};

}  // namespace torv::core
