#pragma once
// Device descriptors (what an interface's update found), opened devices, their remote
// devices and the descriptors of their data streams.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "callback_list.h"
#include "gentl_handles.h"
#include "module.h"

namespace torv_impl {

class Device;
class DataStream;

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

class DataStreamDescriptor;
class RemoteDevice;

class Device : public EventSupportingModule {
public:
    Device(std::shared_ptr<DeviceHandle> handle, std::string key);

    const std::string& Key() const { return key_; }
    std::string InfoText(DEVICE_INFO_CMD command) const;
    int AccessStatus() const;

    std::shared_ptr<RemoteDevice> GetRemoteDevice();
    std::vector<std::shared_ptr<DataStreamDescriptor>> DataStreams();

    EventSource GetEventSource() override { return {&handle_->Owner(), handle_->Get(), handle_}; }

protected:
    std::shared_ptr<Port> MakePort() override;
    std::optional<BuiltInDescription> BuiltIn() override;
    std::string Describe() const override { return "device " + key_; }

private:
    std::shared_ptr<DeviceHandle> handle_;
    std::string key_;
    std::mutex mutex_;
    std::shared_ptr<RemoteDevice> remote_;
    bool streamsRead_ = false;
    std::vector<std::shared_ptr<DataStreamDescriptor>> streams_;
};

// The camera itself, reached through the device's remote port.
class RemoteDevice : public Module {
public:
    RemoteDevice(const HandleObject* owner, std::shared_ptr<DeviceHandle> handle, PORT_HANDLE port, std::string key);

protected:
    std::shared_ptr<Port> MakePort() override;
    std::optional<BuiltInDescription> BuiltIn() override;
    std::string Describe() const override { return "remote device " + key_; }

private:
    std::shared_ptr<DeviceHandle> handle_;
    PORT_HANDLE port_;
    std::string key_;
};

class DataStreamDescriptor : public ModuleDescriptor {
public:
    DataStreamDescriptor(const HandleObject* owner, std::shared_ptr<DeviceHandle> device, std::string id,
                         std::string key);

    const std::string& Key() const { return key_; }
    std::string Id() const override { return id_; }
    std::shared_ptr<DataStream> OpenDataStream();

private:
    std::shared_ptr<DeviceHandle> device_;
    std::string id_;
    std::string key_;
};

// The facts of an opened device as built-in features (local and remote device alike).
BuiltInDescription DeviceBuiltIn(const std::shared_ptr<DeviceHandle>& handle, const char* modelName);

}  // namespace torv_impl
