#pragma once
// A system object: the producer's transport layer, and the discovery of its interfaces.

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "callback_list.h"
#include "gentl_handles.h"
#include "module.h"

namespace torv_impl {

class InterfaceDescriptor;

class System : public EventSupportingModule {
public:
    System(std::shared_ptr<TransportLayer> transportLayer, std::string key);

    const std::string& Key() const { return key_; }
    std::string InfoText(TL_INFO_CMD command) const;
    // The GenTL version; code 1 whenever the producer cannot tell it.
    unsigned VersionPart(TL_INFO_CMD command) const;
    const std::string& CtiFullPath() const { return transportLayer_->Owner().Path(); }

    // Asks the producer for its interfaces and reports what changed since the last update.
    void UpdateInterfaces(std::uint64_t timeout);

    CallbackList<TORV_INTERFACE_FOUND_CALLBACK>& FoundCallbacks() { return found_; }
    CallbackList<TORV_MODULE_LOST_CALLBACK>& LostCallbacks() { return lost_; }

    EventSource GetEventSource() override { return {&transportLayer_->Owner(), transportLayer_->Get(), transportLayer_}; }

protected:
    std::shared_ptr<Port> MakePort() override;
    std::optional<BuiltInDescription> BuiltIn() override;
    std::string Describe() const override { return "system " + key_; }

private:
    std::shared_ptr<TransportLayer> transportLayer_;
    std::string key_;
    CallbackList<TORV_INTERFACE_FOUND_CALLBACK> found_;
    CallbackList<TORV_MODULE_LOST_CALLBACK> lost_;
    std::mutex updateMutex_;
    std::map<std::string, std::shared_ptr<InterfaceDescriptor>> descriptors_;  // every interface ever found
    std::set<std::string> reported_;                                            // found and not lost since
};

}  // namespace torv_impl
