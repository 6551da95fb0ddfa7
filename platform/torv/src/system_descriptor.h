#pragma once
// The one system descriptor of a producer library: the producer's system before it is opened.

#include <memory>
#include <string>

#include "module.h"
#include "producer.h"

namespace torv_impl {

class System;

class SystemDescriptor : public ModuleDescriptor {
public:
    SystemDescriptor(const HandleObject* owner, std::shared_ptr<Producer> producer);

    const std::string& Key() const { return key_; }
    std::string Id() const override;
    // Opens a new system object over the producer's one system, and registers it.
    std::shared_ptr<System> OpenSystem();

private:
    std::shared_ptr<Producer> producer_;
    std::string key_;
};

}  // namespace torv_impl
