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
        Route(TORV_System_RegisterInterfaceFoundCallback, TORV_System_UnregisterInterfaceFoundCallback,
              TORV_System_RegisterInterfaceLostCallback, TORV_System_UnregisterInterfaceLostCallback,
              TORV_System_UpdateInterfaces, interfaceFound, interfaceLost, interfaceReports);
        Route(TORV_Interface_RegisterDeviceFoundCallback, TORV_Interface_UnregisterDeviceFoundCallback,
              TORV_Interface_RegisterDeviceLostCallback, TORV_Interface_UnregisterDeviceLostCallback,
              TORV_Interface_UpdateDevices, deviceFound, deviceLost, deviceReports);
    }

    // One owner kind (systems or interfaces): its registrations go to found and lost, and each
    // update fires the reports queued since the last one.
    template <typename Owner, typename FoundCallback, typename Descriptor>
    static void Route(int (*registerFound)(Owner*, FoundCallback, void*, FoundCallback**),
                      int (*unregisterFound)(Owner*, FoundCallback*),
                      int (*registerLost)(Owner*, TORV_MODULE_LOST_CALLBACK, void*, TORV_MODULE_LOST_CALLBACK**),
                      int (*unregisterLost)(Owner*, TORV_MODULE_LOST_CALLBACK*), int (*update)(Owner*, TORV_TIMEOUT),
                      Registrations<FoundCallback>& found, Registrations<TORV_MODULE_LOST_CALLBACK>& lost,
                      ReportQueue<Descriptor>& reports) {
        fake_torv::On(registerFound, [&found](Owner*, FoundCallback callback, void* context, FoundCallback** handle) {
            return found.Register(callback, context, handle);
        });
        fake_torv::On(unregisterFound, [&found](Owner*, FoundCallback* handle) { return found.Unregister(handle); });
        fake_torv::On(registerLost,
                      [&lost](Owner*, TORV_MODULE_LOST_CALLBACK callback, void* context, TORV_MODULE_LOST_CALLBACK** handle) {
                          return lost.Register(callback, context, handle);
                      });
        fake_torv::On(unregisterLost, [&lost](Owner*, TORV_MODULE_LOST_CALLBACK* handle) { return lost.Unregister(handle); });
        fake_torv::On(update, [&found, &lost, &reports](Owner*, TORV_TIMEOUT) {
            auto [foundReports, lostReports] = reports.Take();
            for (Descriptor* descriptor : foundReports) {
                found.Fire(descriptor);
            }
            for (const std::string& id : lostReports) {
                lost.Fire(id.c_str(), id.size() + 1);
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
