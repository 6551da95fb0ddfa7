#include "torv/core/device_manager.h"

#include <algorithm>
#include <exception>
#include <future>
#include <tuple>

#include "torv/core/device.h"
#include "torv/core/device_descriptor.h"
#include "torv/core/environment_inspector.h"
#include "torv/core/interface.h"
#include "torv/core/interface_descriptor.h"
#include "torv/core/producer_library.h"
#include "torv/core/system.h"
#include "torv/core/system_descriptor.h"
#include "torv/torv_library.h"
#include "torv_call_wrappers/call_wrappers.h"

namespace torv {

using core::Device;
using core::DeviceDescriptor;
using core::Interface;
using core::InterfaceDescriptor;
using core::ProducerLibrary;
using core::System;

namespace {

using SystemTaskResult = std::tuple<std::vector<std::shared_ptr<Interface>>, std::vector<std::string>>;
using InterfaceTaskResult = std::tuple<std::vector<std::shared_ptr<DeviceDescriptor>>, std::vector<std::string>>;

// Hands one failure text to the error callback; nothing it raises gets further.
template <typename MakeText>
void ReportError(const DeviceManager::ErrorCallback& onError, const MakeText& makeText) {
    if (!onError) {
        return;
    }
    try {
        onError(makeText());
    } catch (...) {
    }
}

// Removes the first element whose key equals each lost key, then appends the found ones.
template <typename Element, typename Found>
void MergeList(std::vector<Element>& list, const std::vector<std::string>& lostKeys, const std::vector<Found>& found) {
    for (const std::string& key : lostKeys) {
        const auto match =
            std::find_if(list.begin(), list.end(), [&key](const Element& element) { return element->Key() == key; });
        if (match != list.end()) {
            list.erase(match);
        }
    }
    list.insert(list.end(), found.begin(), found.end());
}

SystemTaskResult RunSystemTask(const std::shared_ptr<System>& system, core::Timeout timeout,
                               const DeviceManager::ErrorCallback& onError) {
    std::vector<std::shared_ptr<Interface>> found;
    std::vector<std::string> lost;
    try {
        const auto foundHandle = system->RegisterInterfaceFoundCallback(
            [&found](const std::shared_ptr<InterfaceDescriptor>& descriptor) { found.push_back(descriptor->OpenInterface()); });
        DeviceManager::RAIIGuard foundGuard([system, foundHandle] { system->UnregisterInterfaceFoundCallback(foundHandle); });

        // Lost reports name IDs; the lists know keys. Only what was known before the update can be lost.
        std::unordered_map<std::string, std::string> keysById;
        for (const std::shared_ptr<InterfaceDescriptor>& known : system->Interfaces()) {
            keysById.emplace(known->ID(), known->Key());
        }
        const auto lostHandle = system->RegisterInterfaceLostCallback([&keysById, &lost](const std::string& id) {
            const auto entry = keysById.find(id);
            if (entry != keysById.end()) {
                lost.push_back(entry->second);
            }
        });
        DeviceManager::RAIIGuard lostGuard([system, lostHandle] { system->UnregisterInterfaceLostCallback(lostHandle); });

        system->UpdateInterfaces(timeout);
    } catch (const core::Exception& failure) {
        ReportError(onError, [&] { return "[System - " + system->Key() + "]: " + failure.what(); });
    }
    return {std::move(found), std::move(lost)};
}

}  // namespace

DeviceManager& DeviceManager::Instance() {
    static DeviceManager deviceManager;
    return deviceManager;
}

DeviceManager::DeviceManager() {
    if (core::QueryNumericFromCInterfaceFunction<TORV_BOOL8>(TORV_Library_IsInitialized) == 0) {
        throw core::NotInitializedException(
            "VYN torv API library not initialized. Call torv::Library::Initialize() / TORV_C_ABI_PREFIX "
            "TORV_InitializeLibrary() before anything else.");
    }
}

DeviceManager::~DeviceManager() = default;

void DeviceManager::Update(UpdatePolicy policy, const ErrorCallback& onError) {
    std::lock_guard<std::mutex> updateLock(updateMutex_);
    const core::Timeout interfaceTimeout = interfaceUpdateTimeout_.load();
    const core::Timeout deviceTimeout = deviceUpdateTimeout_.load();

    std::vector<std::string> paths;
    if (policy == UpdatePolicy::ScanEnvironment) {
        paths = core::EnvironmentInspector::CollectCTIPaths();
    }
    {
        std::lock_guard<std::mutex> lock(pendingPathsMutex_);
        std::move(pendingPaths_.begin(), pendingPaths_.end(), std::back_inserter(paths));
        pendingPaths_.clear();
    }

    // Libraries opened here enter the map only with the merge, so an update that ends early
    // strands none of them: the next update opens them again.
    std::vector<std::pair<std::string, std::shared_ptr<ProducerLibrary>>> openedLibraries;
    std::vector<std::shared_ptr<System>> openedSystems;
    for (const std::string& path : paths) {
        const bool alreadyOpen = producerLibraries_.count(path) != 0 ||
                                 std::any_of(openedLibraries.begin(), openedLibraries.end(),
                                             [&path](const auto& opened) { return opened.first == path; });
        if (alreadyOpen) {
            continue;
        }
        try {
            std::shared_ptr<ProducerLibrary> library = ProducerLibrary::Open(path);
            std::shared_ptr<System> system = library->SystemDescriptor()->OpenSystem();
            openedLibraries.emplace_back(path, std::move(library));
            openedSystems.push_back(std::move(system));
        } catch (const core::NotAvailableException&) {
            // Not a producer this process can use (for example one loaded already): no report.
        } catch (const core::NotInitializedException&) {
            throw;
        } catch (const core::Exception& failure) {
            ReportError(onError, [&] { return "[CTI - " + path + "]: " + failure.what(); });
        }
    }

    std::vector<std::future<SystemTaskResult>> systemTasks;
    for (const std::shared_ptr<const System>& system : systems_) {
        systemTasks.push_back(std::async(std::launch::async, RunSystemTask, std::const_pointer_cast<System>(system),
                                         interfaceTimeout, std::cref(onError)));
    }
    for (const std::shared_ptr<System>& system : openedSystems) {
        systemTasks.push_back(std::async(std::launch::async, RunSystemTask, system, interfaceTimeout, std::cref(onError)));
    }
    std::vector<std::shared_ptr<Interface>> foundInterfaces;
    std::vector<std::string> lostInterfaceKeys;
    for (std::future<SystemTaskResult>& task : systemTasks) {
        auto [found, lost] = task.get();
        foundInterfaces.insert(foundInterfaces.end(), found.begin(), found.end());
        lostInterfaceKeys.insert(lostInterfaceKeys.end(), lost.begin(), lost.end());
    }

    const auto runInterfaceTask = [this, deviceTimeout, &onError](const std::shared_ptr<Interface>& interface) {
        return std::async(std::launch::async, [this, interface, deviceTimeout, &onError]() -> InterfaceTaskResult {
            std::vector<std::shared_ptr<DeviceDescriptor>> found;
            std::vector<std::string> lost;
            try {
                const auto foundHandle =
                    interface->RegisterDeviceFoundCallback([this, &found](const std::shared_ptr<DeviceDescriptor>& descriptor) {
                        descriptor->RegisterDeviceOpenedCallback(
                            [this](const std::shared_ptr<Device>& device) { RecordOpenedDevice(device); });
                        found.push_back(descriptor);
                    });
                RAIIGuard foundGuard([interface, foundHandle] { interface->UnregisterDeviceFoundCallback(foundHandle); });

                std::unordered_map<std::string, std::string> keysById;
                for (const std::shared_ptr<DeviceDescriptor>& known : interface->Devices()) {
                    keysById.emplace(known->ID(), known->Key());
                }
                const auto lostHandle = interface->RegisterDeviceLostCallback([&keysById, &lost](const std::string& id) {
                    const auto entry = keysById.find(id);
                    if (entry != keysById.end()) {
                        lost.push_back(entry->second);
                    }
                });
                RAIIGuard lostGuard([interface, lostHandle] { interface->UnregisterDeviceLostCallback(lostHandle); });

                interface->UpdateDevices(deviceTimeout);
            } catch (const core::Exception& failure) {
                ReportError(onError, [&] { return "[Interface - " + interface->Key() + "]: " + failure.what(); });
            }
            return {std::move(found), std::move(lost)};
        });
    };
    std::vector<std::future<InterfaceTaskResult>> interfaceTasks;
    for (const std::shared_ptr<const Interface>& interface : interfaces_) {
        interfaceTasks.push_back(runInterfaceTask(std::const_pointer_cast<Interface>(interface)));
    }
    for (const std::shared_ptr<Interface>& interface : foundInterfaces) {
        interfaceTasks.push_back(runInterfaceTask(interface));
    }
    std::vector<std::shared_ptr<DeviceDescriptor>> foundDevices;
    std::vector<std::string> lostDeviceKeys;
    for (std::future<InterfaceTaskResult>& task : interfaceTasks) {
        auto [found, lost] = task.get();
        foundDevices.insert(foundDevices.end(), found.begin(), found.end());
        lostDeviceKeys.insert(lostDeviceKeys.end(), lost.begin(), lost.end());
    }

    // Once a system has been announced its holder may use it: should anything below end the
    // update early, the system and its producer library stay in the lists rather than being
    // destroyed under it.
    bool merged = false;
    RAIIGuard keepAnnounced([this, &merged, &openedLibraries, &openedSystems] {
        if (merged) {
            return;
        }
        std::lock_guard<std::mutex> systemLock(systemListMutex_);
        for (auto& opened : openedLibraries) {
            producerLibraries_.emplace(opened.first, std::move(opened.second));
        }
        systems_.insert(systems_.end(), openedSystems.begin(), openedSystems.end());
    });
    for (const std::shared_ptr<System>& system : openedSystems) {
        systemFound_.TriggerCallbacks(std::shared_ptr<const System>(system));
    }
    for (const std::shared_ptr<Interface>& interface : foundInterfaces) {
        interfaceFound_.TriggerCallbacks(std::shared_ptr<const Interface>(interface));
    }
    std::unordered_set<std::string> lostInterfaces;
    for (const std::string& key : lostInterfaceKeys) {
        interfaceLost_.TriggerCallbacks(key);
        lostInterfaces.insert(key);
    }
    for (const std::shared_ptr<DeviceDescriptor>& descriptor : foundDevices) {
        deviceFound_.TriggerCallbacks(descriptor);
    }
    GetLostDevicesFromLostInterfaces(lostInterfaces, lostDeviceKeys);
    for (const std::string& key : lostDeviceKeys) {
        deviceLost_.TriggerCallbacks(key);
    }

    std::lock_guard<std::mutex> systemLock(systemListMutex_);
    std::lock_guard<std::mutex> interfaceLock(interfaceListMutex_);
    std::lock_guard<std::mutex> deviceLock(deviceListMutex_);
    for (auto& opened : openedLibraries) {
        producerLibraries_.emplace(opened.first, std::move(opened.second));
    }
    systems_.insert(systems_.end(), openedSystems.begin(), openedSystems.end());
    MergeList(interfaces_, lostInterfaceKeys, foundInterfaces);
    MergeList(devices_, lostDeviceKeys, foundDevices);
    merged = true;
}

void DeviceManager::Reset(ResetPolicy policy) {
    std::lock_guard<std::mutex> updateLock(updateMutex_);
    if (policy == ResetPolicy::ErrorIfDevicesOpen) {
        CheckDevicesOpened();
    }

    // The lost callbacks may read the lists, so they run from copies with no list mutex held;
    // they see the lists as they were before the reset. A throwing callback neither stops the
    // other announcements nor keeps the lists: each module is announced lost once, and the
    // first failure is passed on once the reset is complete.
    std::exception_ptr failure;
    auto announce = [&failure](auto& registry, const std::string& key) {
        try {
            registry.TriggerCallbacks(key);
        } catch (...) {
            if (!failure) {
                failure = std::current_exception();
            }
        }
    };
    std::vector<std::shared_ptr<DeviceDescriptor>> devices = Devices();
    std::vector<std::shared_ptr<const Interface>> interfaces = Interfaces();
    for (const std::shared_ptr<DeviceDescriptor>& descriptor : devices) {
        announce(deviceLost_, descriptor->Key());
    }
    for (const std::shared_ptr<const Interface>& interface : interfaces) {
        announce(interfaceLost_, interface->Key());
    }
    devices.clear();
    interfaces.clear();

    // Taken out under the mutexes and released after them, devices first and libraries last.
    std::unordered_map<std::string, std::shared_ptr<ProducerLibrary>> droppedLibraries;
    std::vector<std::shared_ptr<const System>> droppedSystems;
    std::vector<std::shared_ptr<const Interface>> droppedInterfaces;
    std::vector<std::shared_ptr<DeviceDescriptor>> droppedDevices;
    {
        std::lock_guard<std::mutex> systemLock(systemListMutex_);
        std::lock_guard<std::mutex> interfaceLock(interfaceListMutex_);
        std::lock_guard<std::mutex> deviceLock(deviceListMutex_);
        droppedDevices.swap(devices_);
        droppedInterfaces.swap(interfaces_);
        droppedSystems.swap(systems_);
        droppedLibraries.swap(producerLibraries_);
    }
    {
        std::lock_guard<std::mutex> pendingLock(pendingPathsMutex_);
        pendingPaths_.clear();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void DeviceManager::CheckDevicesOpened() const {
    std::lock_guard<std::mutex> lock(openedDevicesMutex_);
    std::string names;
    size_t count = 0;
    for (const OpenedDevice& record : openedDevices_) {
        if (!record.device.expired()) {
            names += record.displayName + " ";
            ++count;
        }
    }
    if (count != 0) {
        throw core::InternalErrorException(
            "Can't reset the device manager while there are devices open. The following devices (" + std::to_string(count) +
            ") are open: " + names);
    }
}

void DeviceManager::RecordOpenedDevice(const std::shared_ptr<Device>& device) {
    std::lock_guard<std::mutex> lock(openedDevicesMutex_);
    openedDevices_.erase(std::remove_if(openedDevices_.begin(), openedDevices_.end(),
                                        [](const OpenedDevice& record) { return record.device.expired(); }),
                         openedDevices_.end());
    OpenedDevice record{device, device->DisplayName()};
    openedDevices_.push_back(std::move(record));
}

std::vector<std::shared_ptr<const System>> DeviceManager::Systems() const {
    std::lock_guard<std::mutex> lock(systemListMutex_);
    return systems_;
}

std::vector<std::shared_ptr<const Interface>> DeviceManager::Interfaces() const {
    std::lock_guard<std::mutex> lock(interfaceListMutex_);
    return interfaces_;
}

std::vector<std::shared_ptr<DeviceDescriptor>> DeviceManager::Devices() const {
    std::lock_guard<std::mutex> lock(deviceListMutex_);
    return devices_;
}

void DeviceManager::GetLostDevicesFromLostInterfaces(const std::unordered_set<std::string>& lostInterfaces,
                                                     std::vector<std::string>& lostDevices) {
    std::lock_guard<std::mutex> lock(deviceListMutex_);
    for (const std::shared_ptr<DeviceDescriptor>& descriptor : devices_) {
        if (lostInterfaces.count(descriptor->ParentInterface()->Key()) != 0) {
            lostDevices.push_back(descriptor->Key());
        }
    }
}

void DeviceManager::SetInterfaceUpdateTimeout(core::Timeout timeout) {
    interfaceUpdateTimeout_.store(timeout);
}

void DeviceManager::SetDeviceUpdateTimeout(core::Timeout timeout) {
    deviceUpdateTimeout_.store(timeout);
}

void DeviceManager::AddProducerLibraryPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(pendingPathsMutex_);
    pendingPaths_.push_back(path);
}

DeviceManager::SystemFoundCallbackHandle DeviceManager::RegisterSystemFoundCallback(const SystemFoundCallback& callback) {
    return systemFound_.RegisterCallback(callback);
}

void DeviceManager::UnregisterSystemFoundCallback(SystemFoundCallbackHandle handle) {
    systemFound_.UnregisterCallback(handle);
}

DeviceManager::InterfaceFoundCallbackHandle DeviceManager::RegisterInterfaceFoundCallback(
    const InterfaceFoundCallback& callback) {
    return interfaceFound_.RegisterCallback(callback);
}

void DeviceManager::UnregisterInterfaceFoundCallback(InterfaceFoundCallbackHandle handle) {
    interfaceFound_.UnregisterCallback(handle);
}

DeviceManager::InterfaceLostCallbackHandle DeviceManager::RegisterInterfaceLostCallback(const ModuleLostCallback& callback) {
    return interfaceLost_.RegisterCallback(callback);
}

void DeviceManager::UnregisterInterfaceLostCallback(InterfaceLostCallbackHandle handle) {
    interfaceLost_.UnregisterCallback(handle);
}

DeviceManager::DeviceFoundCallbackHandle DeviceManager::RegisterDeviceFoundCallback(const DeviceFoundCallback& callback) {
    return deviceFound_.RegisterCallback(callback);
}

void DeviceManager::UnregisterDeviceFoundCallback(DeviceFoundCallbackHandle handle) {
    deviceFound_.UnregisterCallback(handle);
}

DeviceManager::DeviceLostCallbackHandle DeviceManager::RegisterDeviceLostCallback(const ModuleLostCallback& callback) {
    return deviceLost_.RegisterCallback(callback);
}

void DeviceManager::UnregisterDeviceLostCallback(DeviceLostCallbackHandle handle) {
    deviceLost_.UnregisterCallback(handle);
}

}  // namespace torv
