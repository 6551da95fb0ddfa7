#pragma once
// A device found by an interface's update: its facts without opening it, and opening it.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "callback_list.h"
#include "gentl_handles.h"
#include "module.h"

namespace torv_impl {

class Device;

class DeviceDescriptor : public ModuleDescriptor {
public:
    DeviceDescriptor(const HandleObject* owner, std::shared_ptr<InterfaceHandle> interfaceHandle, std::string id,
                     std::string key);

    const std::string& Key() const { return key_; }
    std::string Id() const override { return id_; }
    std::string InfoText(DEVICE_INFO_CMD command) const;
    int AccessStatus() const;
    bool IsOpenable(int accessType) const;
    void MarkLost(bool lost) { lost_ = lost; }

    // Opens the device: code 4 when it is held elsewhere, 14 once it is lost.
    std::shared_ptr<Device> OpenDevice(int accessType);

    CallbackList<TORV_DEVICE_INFORMATION_CHANGED_CALLBACK>& InformationCallbacks() { return informationChanged_; }
    // Called by interface updates: remembers the facts, or reports those that changed.
    void RememberInformation();
    void ReportChangedInformation();

private:
    struct Information {
        int accessStatus = 0;
        std::string userDefinedName;
        std::string displayName;
    };
    std::optional<Information> ReadInformation() const;

    std::shared_ptr<InterfaceHandle> interface_;
    std::string id_;
    std::string key_;
    std::atomic<bool> lost_{false};
    CallbackList<TORV_DEVICE_INFORMATION_CHANGED_CALLBACK> informationChanged_;
    std::mutex informationMutex_;
    std::optional<Information> information_;
};

}  // namespace torv_impl
