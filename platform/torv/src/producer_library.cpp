#include "producer_library.h"

#include "c_call.h"
#include "system_descriptor.h"

namespace torv_impl {

ProducerLibrary::ProducerLibrary(std::shared_ptr<Producer> producer)
    : HandleObject(nullptr), producer_(std::move(producer)) {}

std::shared_ptr<ProducerLibrary> ProducerLibrary::Open(const std::string& path) {
    auto library = std::make_shared<ProducerLibrary>(Producer::Load(path));
    HandleRegistry::Instance().Add(library);
    return library;
}

std::shared_ptr<SystemDescriptor> ProducerLibrary::GetSystemDescriptor() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!descriptor_) {
        auto descriptor = std::make_shared<SystemDescriptor>(this, producer_);
        HandleRegistry::Instance().Add(descriptor);
        descriptor_ = std::move(descriptor);
    }
    return descriptor_;
}

}  // namespace torv_impl
