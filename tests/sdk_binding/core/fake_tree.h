#pragma once
// A module tree on the scripted SDK: a producer library, its system, and found and lost reports
// that the system's and interfaces' updates deliver to whatever is registered at that moment.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fake_torv/fake_torv.h"
#include "torv/core/producer_library.h"
#include "torv/core/system.h"
#include "torv/core/system_descriptor.h"
#include "torv/torv.h"
#include "torv_call_wrappers/exceptions.h"

namespace fake_tree {

// The registrations of one C callback kind, as the SDK would keep them.
template <typename Callback>
class Registrations {
public:
    int Register(Callback callback, void* context, Callback** handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto slot = std::make_unique<Callback>(callback);
        *handle = slot.get();
        entries_.push_back({std::move(slot), context});
        return 0;
    }

    int Unregister(Callback* handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto entry = std::find_if(entries_.begin(), entries_.end(),
                                        [handle](const Entry& candidate) { return candidate.slot.get() == handle; });
        if (entry == entries_.end()) {
            return fake_torv::Fail(8, "unknown callback handle");
        }
        entries_.erase(entry);
        return 0;
    }

    // Calls every registration with arguments and its context.
    template <typename... Arguments>
    void Fire(Arguments... arguments) {
        std::vector<std::pair<Callback, void*>> targets;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (const Entry& entry : entries_) {
                targets.emplace_back(*entry.slot, entry.context);
            }
        }
        for (const auto& target : targets) {
            target.first(arguments..., target.second);
        }
    }

    size_t Count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_.size();
    }

private:
    struct Entry {
        std::unique_ptr<Callback> slot;
        void* context;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

// The ID the scripted SDK reports for a descriptor handle by default.
template <typename Handle>
std::string DefaultId(Handle* descriptor) {
    std::ostringstream text;
    text << "TORV_ModuleDescriptor_GetID:" << static_cast<const void*>(descriptor);
    return text.str();
}

template <typename Handle>
std::string DefaultKey(const char* function, Handle* handle) {
    std::ostringstream text;
    text << function << ':' << static_cast<const void*>(handle);
    return text.str();
}

// Found and lost reports queued for the next update of one system or interface (every system
// and interface of the scripted SDK shares one queue per kind).
template <typename FoundHandle>
struct ReportQueue {
    std::mutex mutex;
    std::vector<FoundHandle*> found;
    std::vector<std::string> lost;

    std::pair<std::vector<FoundHandle*>, std::vector<std::string>> Take() {
        std::lock_guard<std::mutex> lock(mutex);
        return {std::exchange(found, {}), std::exchange(lost, {})};
    }
};

struct Sdk {
    Registrations<TORV_INTERFACE_FOUND_CALLBACK> interfaceFound;
    Registrations<TORV_MODULE_LOST_CALLBACK> interfaceLost;
    Registrations<TORV_DEVICE_FOUND_CALLBACK> deviceFound;
    Registrations<TORV_MODULE_LOST_CALLBACK> deviceLost;
    ReportQueue<TORV_INTERFACE_DESCRIPTOR> interfaceReports;
    ReportQueue<TORV_DEVICE_DESCRIPTOR> deviceReports;

    // Resets the scripted SDK and routes registrations and updates through this object.
    Sdk() {
        fake_torv::Reset();
        fake_torv::On(TORV_System_RegisterInterfaceFoundCallback,
                      [this](TORV_SYSTEM*, TORV_INTERFACE_FOUND_CALLBACK callback, void* context,
                             TORV_INTERFACE_FOUND_CALLBACK** handle) { return interfaceFound.Register(callback, context, handle); });
        fake_torv::On(TORV_System_UnregisterInterfaceFoundCallback,
                      [this](TORV_SYSTEM*, TORV_INTERFACE_FOUND_CALLBACK* handle) { return interfaceFound.Unregister(handle); });
        fake_torv::On(TORV_System_RegisterInterfaceLostCallback,
                      [this](TORV_SYSTEM*, TORV_MODULE_LOST_CALLBACK callback, void* context, TORV_MODULE_LOST_CALLBACK** handle) {
                          return interfaceLost.Register(callback, context, handle);
                      });
        fake_torv::On(TORV_System_UnregisterInterfaceLostCallback,
                      [this](TORV_SYSTEM*, TORV_MODULE_LOST_CALLBACK* handle) { return interfaceLost.Unregister(handle); });
        fake_torv::On(TORV_System_UpdateInterfaces, [this](TORV_SYSTEM*, TORV_TIMEOUT) {
            auto [found, lost] = interfaceReports.Take();
            for (TORV_INTERFACE_DESCRIPTOR* descriptor : found) {
                interfaceFound.Fire(descriptor);
            }
            for (const std::string& id : lost) {
                interfaceLost.Fire(id.c_str(), id.size() + 1);
            }
            return 0;
        });
        fake_torv::On(TORV_Interface_RegisterDeviceFoundCallback,
                      [this](TORV_INTERFACE*, TORV_DEVICE_FOUND_CALLBACK callback, void* context,
                             TORV_DEVICE_FOUND_CALLBACK** handle) { return deviceFound.Register(callback, context, handle); });
        fake_torv::On(TORV_Interface_UnregisterDeviceFoundCallback,
                      [this](TORV_INTERFACE*, TORV_DEVICE_FOUND_CALLBACK* handle) { return deviceFound.Unregister(handle); });
        fake_torv::On(TORV_Interface_RegisterDeviceLostCallback,
                      [this](TORV_INTERFACE*, TORV_MODULE_LOST_CALLBACK callback, void* context, TORV_MODULE_LOST_CALLBACK** handle) {
                          return deviceLost.Register(callback, context, handle);
                      });
        fake_torv::On(TORV_Interface_UnregisterDeviceLostCallback,
                      [this](TORV_INTERFACE*, TORV_MODULE_LOST_CALLBACK* handle) { return deviceLost.Unregister(handle); });
        fake_torv::On(TORV_Interface_UpdateDevices, [this](TORV_INTERFACE*, TORV_TIMEOUT) {
            auto [found, lost] = deviceReports.Take();
            for (TORV_DEVICE_DESCRIPTOR* descriptor : found) {
                deviceFound.Fire(descriptor);
            }
            for (const std::string& id : lost) {
                deviceLost.Fire(id.c_str(), id.size() + 1);
            }
            return 0;
        });
    }

    void ReportInterfaceFound(TORV_INTERFACE_DESCRIPTOR* descriptor) {
        std::lock_guard<std::mutex> lock(interfaceReports.mutex);
        interfaceReports.found.push_back(descriptor);
    }
    void ReportInterfaceLost(const std::string& id) {
        std::lock_guard<std::mutex> lock(interfaceReports.mutex);
        interfaceReports.lost.push_back(id);
    }
    void ReportDeviceFound(TORV_DEVICE_DESCRIPTOR* descriptor) {
        std::lock_guard<std::mutex> lock(deviceReports.mutex);
        deviceReports.found.push_back(descriptor);
    }
    void ReportDeviceLost(const std::string& id) {
        std::lock_guard<std::mutex> lock(deviceReports.mutex);
        deviceReports.lost.push_back(id);
    }

    // A producer library and a system opened from it; keep the library while the system is used.
    struct OpenedSystem {
        std::shared_ptr<torv::core::ProducerLibrary> library;
        std::shared_ptr<torv::core::System> system;
    };
    OpenedSystem OpenSystem(const std::string& path = "/producers/a.cti") {
        OpenedSystem opened;
        opened.library = torv::core::ProducerLibrary::Open(path);
        opened.system = opened.library->SystemDescriptor()->OpenSystem();
        return opened;
    }
};

}  // namespace fake_tree
