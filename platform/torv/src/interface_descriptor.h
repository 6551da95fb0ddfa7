#pragma once
// An interface found by a system's update, and what every object of that interface shares.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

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

}  // namespace torv_impl
