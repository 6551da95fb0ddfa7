#pragma once
// The one process-wide owner of what the SDK discovers: producer libraries, systems,
// interfaces and device descriptors, with found and lost notifications.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "torv/core/timeout.h"
#include "torv/core/trigger_callback_manager.h"

namespace torv::core {
class Device;
class DeviceDescriptor;
class Interface;
class ProducerLibrary;
class System;
}  // namespace torv::core

namespace torv {

class DeviceManager {
public:
    enum class UpdatePolicy { ScanEnvironment = 0, DontScanEnvironment = 1 };
    enum class ResetPolicy { ErrorIfDevicesOpen = 0, IgnoreOpenDevices = 1 };

    // A device opened from one of the manager's descriptors; never keeps it alive.
    struct OpenedDevice {
        std::weak_ptr<torv::core::Device> device;
        std::string displayName;
    };

    using SystemFoundCallback = std::function<void(const std::shared_ptr<const torv::core::System>&)>;
    using InterfaceFoundCallback = std::function<void(const std::shared_ptr<const torv::core::Interface>&)>;
    using ModuleLostCallback = std::function<void(const std::string&)>;
    using DeviceFoundCallback = std::function<void(const std::shared_ptr<torv::core::DeviceDescriptor>&)>;
    using ErrorCallback = std::function<void(const std::string&)>;

    using SystemFoundCallbackHandle = SystemFoundCallback*;
    using InterfaceFoundCallbackHandle = InterfaceFoundCallback*;
    using InterfaceLostCallbackHandle = ModuleLostCallback*;
    using DeviceFoundCallbackHandle = DeviceFoundCallback*;
    using DeviceLostCallbackHandle = ModuleLostCallback*;

    // Calls its function when it goes out of scope; never throws.
    template <typename Function>
    class RAIIGuard {
    public:
        explicit RAIIGuard(Function function) : function_(std::move(function)) {}
        ~RAIIGuard() {
            try {
                function_();
            } catch (...) {
                // A refused unregistration leaves the registration to the SDK.
            }
        }
        RAIIGuard(const RAIIGuard&) = delete;
        RAIIGuard& operator=(const RAIIGuard&) = delete;

    private:
        Function function_;
    };

    // The one object. Raises NotInitializedException while the SDK is not initialised; the next
    // call tries again.
    static DeviceManager& Instance();

    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

    // Discovers new producer libraries (with ScanEnvironment), systems, interfaces and devices
    // and the lost ones, announces them and updates the lists. Each failure is reported to
    // onError (which may be empty and may be called from several threads at once) as
    // "[CTI - <path>]: ", "[System - <key>]: " or "[Interface - <key>]: " and the error text.
    // Found and lost callbacks run on this thread, seeing the lists as they were before.
    // Each producer file is tried, opened, and its system and interfaces updated, on a thread of
    // its own, all at once; what each producer's work found or lost is taken into the lists and
    // announced as soon as it returns. onListed (may be empty) is called while the update still
    // waits for other producers, once the two timeouts and a second have passed, each time the
    // lists have taken something in since the last call, so that they can be shown. A new
    // file's trial has a limit of its own and is not waited for against the update's timeouts;
    // the rest of the work is waited for up to the two timeouts and a second (a few seconds more
    // where the file is opened first). A producer still busy then is reported
    // once, as "[CTI - <path>]: ", and holds back only its own modules: it is not called again
    // until its work has returned, and what that work found or lost is taken by the first
    // update after.
    using ListedCallback = std::function<void()>;
    void Update(UpdatePolicy policy, const ErrorCallback& onError, const ListedCallback& onListed = ListedCallback());

    // Whether no producer work of an update is still running, waiting for it at most bound.
    // Neither this nor the destructor waits any longer: work still out when the manager is
    // reset or goes keeps what it uses until it returns, and its result is dropped.
    bool WaitForProducerWork(std::chrono::milliseconds bound) const;

    // Empties the lists, announcing every device descriptor and interface lost first; keeps the
    // registrations, the timeouts and the opened-device records.
    void Reset(ResetPolicy policy);

    // Raises InternalErrorException naming the devices opened from the manager's descriptors
    // that are still alive.
    void CheckDevicesOpened() const;

    // Copies of the lists.
    std::vector<std::shared_ptr<const torv::core::System>> Systems() const;
    std::vector<std::shared_ptr<const torv::core::Interface>> Interfaces() const;
    std::vector<std::shared_ptr<torv::core::DeviceDescriptor>> Devices() const;

    // Appends to lostDevices the key of every listed device descriptor whose interface key is in
    // lostInterfaces.
    void GetLostDevicesFromLostInterfaces(const std::unordered_set<std::string>& lostInterfaces,
                                          std::vector<std::string>& lostDevices);

    // Take effect with the next update.
    void SetInterfaceUpdateTimeout(torv::core::Timeout timeout);
    void SetDeviceUpdateTimeout(torv::core::Timeout timeout);

    // Producer paths opened by the next update besides (or without) the environment's.
    void AddProducerLibraryPath(const std::string& path);

    SystemFoundCallbackHandle RegisterSystemFoundCallback(const SystemFoundCallback& callback);
    void UnregisterSystemFoundCallback(SystemFoundCallbackHandle handle);
    InterfaceFoundCallbackHandle RegisterInterfaceFoundCallback(const InterfaceFoundCallback& callback);
    void UnregisterInterfaceFoundCallback(InterfaceFoundCallbackHandle handle);
    InterfaceLostCallbackHandle RegisterInterfaceLostCallback(const ModuleLostCallback& callback);
    void UnregisterInterfaceLostCallback(InterfaceLostCallbackHandle handle);
    DeviceFoundCallbackHandle RegisterDeviceFoundCallback(const DeviceFoundCallback& callback);
    void UnregisterDeviceFoundCallback(DeviceFoundCallbackHandle handle);
    DeviceLostCallbackHandle RegisterDeviceLostCallback(const ModuleLostCallback& callback);
    void UnregisterDeviceLostCallback(DeviceLostCallbackHandle handle);

private:
    DeviceManager();
    ~DeviceManager();

    // Producer work still running, shared with the threads doing it.
    struct Work;
    std::unique_ptr<Work> work_;

    std::mutex updateMutex_;
    std::atomic<torv::core::Timeout> interfaceUpdateTimeout_{100};
    std::atomic<torv::core::Timeout> deviceUpdateTimeout_{300};
    std::vector<std::string> pendingPaths_;
    std::unordered_map<std::string, std::shared_ptr<torv::core::ProducerLibrary>> producerLibraries_;
    // The producer paths in the order their systems were listed, and each listed system's and
    // interface's (by key) producer path.
    std::vector<std::string> producerOrder_;
    std::unordered_map<std::string, std::shared_ptr<torv::core::System>> systemsByPath_;
    std::unordered_map<std::string, std::string> producerOfInterface_;
    std::unordered_map<std::string, std::string> producerOfDevice_;
    // Each path's place in the order the paths were first named: the lists keep that order,
    // whichever producer answers first.
    std::unordered_map<std::string, size_t> pathRank_;
    std::vector<std::shared_ptr<const torv::core::System>> systems_;
    std::vector<std::shared_ptr<const torv::core::Interface>> interfaces_;
    std::vector<std::shared_ptr<torv::core::DeviceDescriptor>> devices_;
    // Shared with the opened-device callbacks given to descriptors, which may outlive the manager.
    struct OpenedDevices {
        std::mutex mutex;
        std::vector<OpenedDevice> records;
    };
    std::shared_ptr<OpenedDevices> openedDevices_;
    torv::core::TTriggerCallbackManager<SystemFoundCallbackHandle, SystemFoundCallback> systemFound_;
    torv::core::TTriggerCallbackManager<InterfaceFoundCallbackHandle, InterfaceFoundCallback> interfaceFound_;
    torv::core::TTriggerCallbackManager<InterfaceLostCallbackHandle, ModuleLostCallback> interfaceLost_;
    torv::core::TTriggerCallbackManager<DeviceFoundCallbackHandle, DeviceFoundCallback> deviceFound_;
    torv::core::TTriggerCallbackManager<DeviceLostCallbackHandle, ModuleLostCallback> deviceLost_;
    std::mutex pendingPathsMutex_;
    mutable std::mutex systemListMutex_;
    mutable std::mutex interfaceListMutex_;
    mutable std::mutex deviceListMutex_;
};

}  // namespace torv
