#include "interface_descriptor.h"

#include "c_call.h"
#include "interface.h"

namespace torv_impl {

InterfaceDescriptor::InterfaceDescriptor(const HandleObject* owner, std::shared_ptr<TransportLayer> transportLayer,
                                         std::string id, std::string key)
    : ModuleDescriptor(owner),
      transportLayer_(std::move(transportLayer)),
      id_(std::move(id)),
      key_(std::move(key)),
      state_(std::make_shared<InterfaceState>()) {}

std::shared_ptr<Interface> InterfaceDescriptor::OpenInterface() {
    if (state_->lost) {
        throw Error(TORV_RETURN_CODE_NOT_AVAILABLE, "the interface '" + id_ + "' is lost");
    }
    auto opened = std::make_shared<Interface>(this, transportLayer_->OpenInterface(id_), id_, key_, state_);
    HandleRegistry::Instance().Add(opened);
    return opened;
}

}  // namespace torv_impl
