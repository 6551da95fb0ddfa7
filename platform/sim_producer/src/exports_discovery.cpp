// The exported system and interface functions: discovery and opening.

#include "gentl_call.h"

#include "module_events.h"

#include <algorithm>
#include <chrono>
#include <thread>

using namespace ksim;
using namespace ksim::exports;

namespace {

// Waits the list-update delay without holding the state lock.
void UpdateDelay(uint64_t timeoutMs) {
    uint64_t delay = 0;
    {
        // The inner block ends the lock before the sleep below, so other calls can use the state
        // meanwhile; the delay is copied out for that reason.
        std::lock_guard<std::recursive_mutex> lock(StateMutex());
        delay = State().world.updateDelayMs;
    }
    // The caller's time-out caps the delay: 300 ms with a time-out of 100 sleeps 100 ms, and a
    // time-out of 0 does not sleep at all.
    delay = std::min(delay, timeoutMs);
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
}

// Waits the stall, whatever the caller's time-out, without holding the state lock; a stall
// set shorter meanwhile (0 ends it) ends the wait sooner.
void UpdateStall() {
    UpdateStallState& stalls = UpdateStalls();
    if (stalls.ms == 0) return;
    // Counts the calls now waiting in the stall. It is lowered again after the loop, so a new way
    // out of the loop must keep the pair balanced.
    ++stalls.inside;
    const auto start = std::chrono::steady_clock::now();
    // The length is read afresh in each round, while the start stays fixed. If 10000 is set to 0
    // after 200 ms, the loop ends at its next check, about 5 ms later; a larger value extends the
    // wait from the same start.
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(stalls.ms.load())) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    --stalls.inside;
}

// A device of this interface by ID: one of its last device list, or one the interface can
// reach now although its list was not updated to show it (consumers open devices by IDs they
// learnt in an earlier session).
std::shared_ptr<PluggedDevice> KnownDevice(InterfaceModule& itf, const std::string& id) {
    const auto device = State().world.FindDevice(id);
    if (device) {
        const auto& visible = itf.visibleDevices;
        // A listed device is returned even if it can no longer be reached, so its information can
        // still be asked for; IFOpenDevice does its own access check afterwards.
        if (std::find(visible.begin(), visible.end(), id) != visible.end()) return device;
        // An unlisted device must pass the same two tests that IFUpdateDeviceList uses to list
        // one.
        if (device->Reachable() && device->config.interfaceName == itf.plugged->config.name) return device;
    }
    // Also reached when the ID is still in the list but the world no longer knows the device.
    throw Error(GC_ERR_INVALID_ID, "no device '" + id + "' on the interface");
}

}  // namespace

extern "C" {

GC_API TLOpen(TL_HANDLE* phSystem) {
    return Locked(__func__, [&] {
        Producer& producer = State();
        Require(phSystem, "the system handle");
        // There is one system at a time, and producer.system marks it as open until TLClose resets
        // it.
        if (producer.system) throw Error(GC_ERR_RESOURCE_IN_USE, "the system is already open");
        auto system = std::make_shared<SystemModule>();
        Register(system);
        producer.system = system;
        *phSystem = system.get();
    });
}

GC_API TLClose(TL_HANDLE hSystem) {
    return Locked(__func__, [&] {
        auto system = Lookup<SystemModule>(hSystem, Kind::System);
        // Events are closed while the system is still registered. The local shared_ptr keeps the
        // object alive through all three steps, even after the producer drops its reference.
        CloseEvents(system.get());
        Unregister(system.get());
        State().system.reset();
    });
}

GC_API TLGetInfo(TL_HANDLE hSystem, TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    return Locked(__func__, [&] {
        // The result is unused because the answer does not depend on the module; the call is there
        // to check the handle.
        Lookup<SystemModule>(hSystem, Kind::System);
        ThrowInjectedInfoFault("TLGetInfo", iInfoCmd);
        Answer(TransportInfo(iInfoCmd), piType, pBuffer, piSize);
    });
}

GC_API TLGetNumInterfaces(TL_HANDLE hSystem, uint32_t* piNumIfaces) {
    return Locked(__func__, [&] {
        auto system = Lookup<SystemModule>(hSystem, Kind::System);
        // Counts the list stored by the last TLUpdateInterfaceList, so an interface that has come
        // or gone since does not shift the indices between updates.
        Require(piNumIfaces, "the count");
        *piNumIfaces = static_cast<uint32_t>(system->visibleInterfaces.size());
    });
}

GC_API TLGetInterfaceID(TL_HANDLE hSystem, uint32_t iIndex, char* sID, size_t* piSize) {
    return Locked(__func__, [&] {
        auto system = Lookup<SystemModule>(hSystem, Kind::System);
        if (iIndex >= system->visibleInterfaces.size()) throw Error(GC_ERR_INVALID_INDEX, "no interface at this index");
        AnswerText(system->visibleInterfaces[iIndex], sID, piSize);
    });
}

GC_API TLGetInterfaceInfo(TL_HANDLE hSystem, const char* sIfaceID, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                          void* pBuffer, size_t* piSize) {
    return Locked(__func__, [&] {
        Lookup<SystemModule>(hSystem, Kind::System);
        // Searches the world, not the visible list, so an interface can be queried before any
        // update has listed it.
        auto itf = State().world.FindInterface(RequireText(sIfaceID, "the interface ID"));
        if (!itf) throw Error(GC_ERR_INVALID_ID, std::string("unknown interface '") + sIfaceID + "'");
        ThrowInjectedInfoFault("TLGetInterfaceInfo", iInfoCmd);
        Answer(InterfaceInfo(*itf, iInfoCmd), piType, pBuffer, piSize);
    });
}

GC_API TLOpenInterface(TL_HANDLE hSystem, const char* sIfaceID, IF_HANDLE* phIface) {
    return Locked(__func__, [&] {
        auto system = Lookup<SystemModule>(hSystem, Kind::System);
        const std::string id = RequireText(sIfaceID, "the interface ID");
        Require(phIface, "the interface handle");
        // Any interface the producer knows opens, listed yet or not: consumers open interfaces
        // by IDs they learnt in an earlier session.
        const auto& visible = system->visibleInterfaces;
        auto itf = State().world.FindInterface(id);
        // An unknown interface, or an absent one that is not listed, is an invalid ID. An absent
        // one that is still listed passes on to the next test and is reported as gone instead. The
        // null test must stay first, since the rest dereferences itf.
        if (!itf || (!itf->present && std::find(visible.begin(), visible.end(), id) == visible.end())) {
            throw Error(GC_ERR_INVALID_ID, "no interface '" + id + "'");
        }
        if (!itf->present) throw Error(GC_ERR_NOT_AVAILABLE, "the interface '" + id + "' is gone");
        // The map holds weak pointers. For an ID not seen before, the index operator adds an empty
        // entry whose lock() gives null, so both a first open and an expired entry go through.
        if (auto open = system->openInterfaces[id].lock()) {
            throw Error(GC_ERR_RESOURCE_IN_USE, "the interface '" + id + "' is already open");
        }
        auto module = std::make_shared<InterfaceModule>(itf, system);
        // The map entry below is weak and the handle is a plain address, so registration is what
        // keeps the module alive after this function returns; IFClose ends it.
        Register(module);
        system->openInterfaces[id] = module;
        *phIface = module.get();
    });
}

GC_API TLUpdateInterfaceList(TL_HANDLE hSystem, bool8_t* pbChanged, uint64_t iTimeout) {
    // Uses Call and takes the lock itself in two short sections, so that the waits between them do
    // not block other calls.
    return Call(__func__, [&] {
        {
            // Refuses a bad handle at once, not only after the waits.
            std::lock_guard<std::recursive_mutex> lock(StateMutex());
            Lookup<SystemModule>(hSystem, Kind::System);
        }
        UpdateDelay(iTimeout);
        UpdateStall();
        std::lock_guard<std::recursive_mutex> lock(StateMutex());
        // The system may have been closed during the waits, so it is looked up again and nothing
        // is carried over from the first section.
        auto system = Lookup<SystemModule>(hSystem, Kind::System);
        std::vector<std::string> now;
        for (const auto& itf : State().world.interfaces) {
            if (itf->present) now.push_back(itf->Id());
        }
        // Must be compared before the move below empties the new list. If A and B were listed and
        // B is no longer present, the new list is {A} and the answer is 1; a further update
        // without changes answers 0.
        const bool changed = now != system->visibleInterfaces;
        system->visibleInterfaces = std::move(now);
        // The flag is optional; the stored list is renewed either way.
        if (pbChanged != nullptr) *pbChanged = changed ? 1 : 0;
    });
}

// ---- Interface -----------------------------------------------------------------------------

GC_API IFClose(IF_HANDLE hIface) {
    return Locked(__func__, [&] {
        auto itf = Lookup<InterfaceModule>(hIface, Kind::Interface);
        // The parent is held weakly and may be gone already, in which case there is no map entry
        // left to remove.
        if (auto system = itf->parent.lock()) system->openInterfaces.erase(itf->plugged->Id());
        CloseEvents(itf.get());
        Unregister(itf.get());
    });
}

GC_API IFGetInfo(IF_HANDLE hIface, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    return Locked(__func__, [&] {
        auto itf = Lookup<InterfaceModule>(hIface, Kind::Interface);
        ThrowInjectedInfoFault("IFGetInfo", iInfoCmd);
        Answer(InterfaceInfo(*itf->plugged, iInfoCmd), piType, pBuffer, piSize);
    });
}

GC_API IFGetNumDevices(IF_HANDLE hIface, uint32_t* piNumDevices) {
    return Locked(__func__, [&] {
        auto itf = Lookup<InterfaceModule>(hIface, Kind::Interface);
        Require(piNumDevices, "the count");
        *piNumDevices = static_cast<uint32_t>(itf->visibleDevices.size());
    });
}

GC_API IFGetDeviceID(IF_HANDLE hIface, uint32_t iIndex, char* sIDeviceID, size_t* piSize) {
    return Locked(__func__, [&] {
        auto itf = Lookup<InterfaceModule>(hIface, Kind::Interface);
        // The index refers to the list stored by the last update, the one IFGetNumDevices counts;
        // with an empty list even index 0 is refused.
        if (iIndex >= itf->visibleDevices.size()) throw Error(GC_ERR_INVALID_INDEX, "no device at this index");
        AnswerText(itf->visibleDevices[iIndex], sIDeviceID, piSize);
    });
}

GC_API IFUpdateDeviceList(IF_HANDLE hIface, bool8_t* pbChanged, uint64_t iTimeout) {
    // Locks in two sections around the waits, as TLUpdateInterfaceList does, and looks the
    // interface up again after them.
    return Call(__func__, [&] {
        {
            std::lock_guard<std::recursive_mutex> lock(StateMutex());
            Lookup<InterfaceModule>(hIface, Kind::Interface);
        }
        UpdateDelay(iTimeout);
        UpdateStall();
        std::lock_guard<std::recursive_mutex> lock(StateMutex());
        auto itf = Lookup<InterfaceModule>(hIface, Kind::Interface);
        if (!itf->plugged->present) {
            // Cleared before the throw, so that after this error IFGetNumDevices answers 0 and not
            // a stale count. The caller's changed flag is not written on this path.
            itf->visibleDevices.clear();
            throw Error(GC_ERR_NOT_AVAILABLE, "the interface " + itf->plugged->Id() + " is gone");
        }
        std::vector<std::string> now;
        for (const auto& device : State().world.devices) {
            if (device->Reachable() && device->config.interfaceName == itf->plugged->config.name) {
                now.push_back(device->Id());
                // A pending return is announced at the moment an update finds the device; one that
                // is unreachable or on another interface is not announced here.
                if (device->backPending) AnnounceLink(State().world, *device, true);
            }
        }
        const bool changed = now != itf->visibleDevices;
        itf->visibleDevices = std::move(now);
        if (pbChanged != nullptr) *pbChanged = changed ? 1 : 0;
    });
}

GC_API IFGetDeviceInfo(IF_HANDLE hIface, const char* sDeviceID, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                       void* pBuffer, size_t* piSize) {
    return Locked(__func__, [&] {
        auto itf = Lookup<InterfaceModule>(hIface, Kind::Interface);
        auto device = KnownDevice(*itf, RequireText(sDeviceID, "the device ID"));
        ThrowInjectedInfoFault("IFGetDeviceInfo", iInfoCmd);
        Answer(DeviceInfo(*device, *device->camera, iInfoCmd), piType, pBuffer, piSize);
    });
}

GC_API IFOpenDevice(IF_HANDLE hIface, const char* sDeviceID, DEVICE_ACCESS_FLAGS iOpenFlag, DEV_HANDLE* phDevice) {
    return Locked(__func__, [&] {
        auto itf = Lookup<InterfaceModule>(hIface, Kind::Interface);
        auto device = KnownDevice(*itf, RequireText(sDeviceID, "the device ID"));
        Require(phDevice, "the device handle");
        // Checked before the access status, so an unsupported flag gives GC_ERR_INVALID_PARAMETER
        // even when the device is already open.
        if (iOpenFlag != DEVICE_ACCESS_READONLY && iOpenFlag != DEVICE_ACCESS_CONTROL &&
            iOpenFlag != DEVICE_ACCESS_EXCLUSIVE) {
            throw Error(GC_ERR_INVALID_PARAMETER, "unsupported access flag " + std::to_string(iOpenFlag));
        }
        World& world = State().world;
        switch (world.AccessStatus(*device)) {
            // A device open in this process is refused whatever the flag, even for a second
            // read-only open.
            case DEVICE_ACCESS_STATUS_OPEN_READONLY:
            case DEVICE_ACCESS_STATUS_OPEN_READWRITE:
                throw Error(GC_ERR_RESOURCE_IN_USE, "the device is already open in this process");
            case DEVICE_ACCESS_STATUS_NOACCESS:
                // No access has two causes: a reachable device denies it, an unreachable one is
                // not available.
                throw Error(device->Reachable() ? GC_ERR_ACCESS_DENIED : GC_ERR_NOT_AVAILABLE,
                            "the device cannot be reached");
            case DEVICE_ACCESS_STATUS_BUSY:
            case DEVICE_ACCESS_STATUS_READONLY:
                // With another host holding the device, a read-only open still goes through, while
                // control and exclusive are denied.
                if (iOpenFlag != DEVICE_ACCESS_READONLY) {
                    throw Error(GC_ERR_ACCESS_DENIED, "the device is opened by another host");
                }
                break;
            default: break;
        }
        auto module = std::make_shared<DeviceModule>(device, itf, iOpenFlag);
        // The port takes a reference to the device module, so the module has to exist first. It is
        // registered separately below because DevGetPort hands it out as a handle of its own.
        module->remotePort = std::make_shared<RemotePortModule>(*module);
        Register(module);
        Register(module->remotePort);
        world.openDevices[device->Id()] = module;
        *phDevice = module.get();
    });
}

GC_API IFGetParentTL(IF_HANDLE hIface, TL_HANDLE* phSystem) {
    return Locked(__func__, [&] {
        auto itf = Lookup<InterfaceModule>(hIface, Kind::Interface);
        Require(phSystem, "the system handle");
        auto system = itf->parent.lock();
        // An object that is still alive is not enough: after TLClose something may still hold the
        // old system, and a later TLOpen creates a different one, so the parent must also be the
        // producer's current system.
        if (!system || State().system != system) throw Error(GC_ERR_NOT_AVAILABLE, "the system is closed");
        *phSystem = system.get();
    });
}

}  // extern "C"
