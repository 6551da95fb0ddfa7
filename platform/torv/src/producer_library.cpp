#include "producer_library.h"

#include "c_call.h"
#include "system_descriptor.h"

namespace torv_impl {

ProducerLibrary::ProducerLibrary(std::shared_ptr<Producer> producer)
    : HandleObject(nullptr), producer_(std::move(producer)) {}

std::shared_ptr<ProducerLibrary> ProducerLibrary::Open(const std::string& path) {
    // A load takes long (the file is tried first): a close may come meanwhile, and a start
    // after it. The producer of a load that outlasted a close is closed again at once, not
    // kept where no one sees it, so a later start can load the file anew.
    const std::uint64_t generation = HandleRegistry::Instance().Generation();
    LibraryState::Instance().RequireInitialized();  // not a close that took everything already
    auto library = std::make_shared<ProducerLibrary>(Producer::Load(path));
    HandleRegistry::Instance().AddIfStillOpen(library, generation);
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
