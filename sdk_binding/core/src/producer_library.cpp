#include "torv/core/producer_library.h"

#include "class_creator.h"
#include "sdk_calls.h"
#include "torv/core/system_descriptor.h"
#include "torv/torv_producer.h"

namespace torv::core {

std::shared_ptr<ProducerLibrary> ProducerLibrary::Open(const std::string& path) {
    TORV_PRODUCER_LIBRARY* const handle = detail::ReadNewHandle<TORV_PRODUCER_LIBRARY>(
        [&path](TORV_PRODUCER_LIBRARY** value) { return TORV_ProducerLibrary_Construct(path.c_str(), path.size() + 1, value); },
        "the producer library");
    return Create<ProducerLibrary>(handle);
}

void ProducerLibrary::Try(const std::string& path) {
    ExecuteCInterfaceFunction([&path] { return TORV_ProducerLibrary_Try(path.c_str(), path.size() + 1); });
}

std::chrono::milliseconds ProducerLibrary::TrialLimit() {
    unsigned long long milliseconds = 0;
    ExecuteCInterfaceFunction([&milliseconds] { return TORV_ProducerLibrary_GetTrialLimit(&milliseconds); });
    return std::chrono::milliseconds(milliseconds);
}

ProducerLibrary::ProducerLibrary(TORV_PRODUCER_LIBRARY* handle)
    : handle_(handle), key_(detail::ReadKeyOrClose(TORV_ProducerLibrary_GetKey, TORV_ProducerLibrary_Destruct, handle)) {}

ProducerLibrary::~ProducerLibrary() {
    TORV_ProducerLibrary_Destruct(handle_);
}

void ProducerLibrary::Initialize() const {
    TORV_SYSTEM_DESCRIPTOR* const descriptor = detail::ReadValue<TORV_SYSTEM_DESCRIPTOR*>(TORV_ProducerLibrary_GetSystem, handle_);
    std::weak_ptr<ProducerLibrary> self = std::const_pointer_cast<ProducerLibrary>(shared_from_this());
    systemDescriptor_ = Create<torv::core::SystemDescriptor>(descriptor, self);
}

std::shared_ptr<SystemDescriptor> ProducerLibrary::SystemDescriptor() const {
    InitializeIfNecessary();
    return systemDescriptor_;
}

std::string ProducerLibrary::Key() const {
    return key_;
}

}  // namespace torv::core
