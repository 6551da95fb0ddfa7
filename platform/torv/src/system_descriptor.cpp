#include "system_descriptor.h"

#include "c_call.h"
#include "system.h"

namespace torv_impl {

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
