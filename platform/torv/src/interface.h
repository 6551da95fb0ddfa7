#pragma once
// Interface descriptors (what a system's update found) and interface objects with the
// discovery of their devices.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "callback_list.h"
#include "gentl_handles.h"
#include "module.h"

namespace torv_impl {

class DeviceDescriptor;
class Interface;

// What every object of one interface shares: whether it is lost, and the descriptors of the
// devices found on it, which outlive the interface objects.
struct InterfaceState {
    std::atomic<bool> lost{false};
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<DeviceDescriptor>> devices;
};

class InterfaceDescriptor : public ModuleDescriptor {
public:
    InterfaceDescriptor(const HandleObject* owner, std::shared_ptr<TransportLayer> transportLayer, std::string id,
                        std::string key);

    const std::string& Key() const { return key_; }
    std::string Id() const override { return id_; }
    void MarkLost(bool lost) { state_->lost = lost; }
    // Opens a new interface object; code 14 once the interface is lost.
    std::shared_ptr<Interface> OpenInterface();

private:
    std::shared_ptr<TransportLayer> transportLayer_;
    std::string id_;
    std::string key_;
    std::shared_ptr<InterfaceState> state_;
};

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
