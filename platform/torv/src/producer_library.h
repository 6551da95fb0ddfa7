#pragma once
// A producer library handed out by TORV_ProducerLibrary_Construct.

#include <memory>
#include <mutex>
#include <string>

#include "module.h"
#include "producer.h"

namespace torv_impl {

class SystemDescriptor;

class ProducerLibrary : public HandleObject {
public:
    // Loads the producer at path (see Producer::Load) and registers the library.
    static std::shared_ptr<ProducerLibrary> Open(const std::string& path);

    const std::string& Key() const { return producer_->Path(); }
    // The one system descriptor, made and registered on first use.
    std::shared_ptr<SystemDescriptor> GetSystemDescriptor();

    explicit ProducerLibrary(std::shared_ptr<Producer> producer);

private:
    std::shared_ptr<Producer> producer_;
    std::mutex mutex_;
    std::shared_ptr<SystemDescriptor> descriptor_;
};

}  // namespace torv_impl
