#include "producer_library.h"

#include "c_call.h"
#include "system.h"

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

SystemDescriptor::SystemDescriptor(const HandleObject* owner, std::shared_ptr<Producer> producer)
    : ModuleDescriptor(owner), producer_(std::move(producer)) {
    key_ = producer_->Path() + KeyPart("TL", Id());
}

std::string SystemDescriptor::Id() const {
    const GenTlFunctions& api = producer_->Api();
    return producer_->QueryString(
        [&](INFO_DATATYPE* type, void* buffer, size_t* size) { return api.GCGetInfo(TL_INFO_ID, type, buffer, size); },
        "GCGetInfo");
}

std::shared_ptr<System> SystemDescriptor::OpenSystem() {
    auto system = std::make_shared<System>(producer_->OpenTransportLayer(), key_);
    HandleRegistry::Instance().Add(system);
    return system;
}

}  // namespace torv_impl
