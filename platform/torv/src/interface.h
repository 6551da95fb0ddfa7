#pragma once
// An opened interface and the discovery of its devices.

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "callback_list.h"
#include "gentl_handles.h"
#include "interface_descriptor.h"
#include "module.h"

namespace torv_impl {

class DeviceDescriptor;

class Interface : public EventSupportingModule {
public:
    Interface(const HandleObject* deviceOwner, std::shared_ptr<InterfaceHandle> handle, std::string id, std::string key,
              std::shared_ptr<InterfaceState> state);

    const std::string& Key() const { return key_; }
    std::string InfoText(INTERFACE_INFO_CMD command) const;

    // Asks the producer for the devices and reports what changed since the last update.
    void UpdateDevices(std::uint64_t timeout);

    CallbackList<TORV_DEVICE_FOUND_CALLBACK>& FoundCallbacks() { return found_; }
    CallbackList<TORV_MODULE_LOST_CALLBACK>& LostCallbacks() { return lost_; }

    EventSource GetEventSource() override { return {&handle_->Owner(), handle_->Get(), handle_}; }

protected:
    std::shared_ptr<Port> MakePort() override;
    std::optional<BuiltInDescription> BuiltIn() override;
    std::string Describe() const override { return "interface " + key_; }

private:
    const HandleObject* deviceOwner_;
    std::shared_ptr<InterfaceHandle> handle_;
    std::string id_;
    std::string key_;
    std::shared_ptr<InterfaceState> state_;
    CallbackList<TORV_DEVICE_FOUND_CALLBACK> found_;
    CallbackList<TORV_MODULE_LOST_CALLBACK> lost_;
    std::mutex updateMutex_;
    std::set<std::string> reported_;
};

}  // namespace torv_impl
