// The test control functions exported beside the GenTL interface.

#include <sim_producer/sim_control.h>

#include "module_events.h"
#include "producer.h"
#include "remote_registers.h"

#include <string>
#include <utility>

using namespace ksim;

namespace {

template <typename Body>
int32_t Control(const char* function, Body&& body) {
    return c_boundary::Guard(function, {GC_ERR_OUT_OF_MEMORY, GC_ERR_ERROR}, [&] {
        std::lock_guard<std::recursive_mutex> lock(StateMutex());
        body(State().world);
    });
}

std::shared_ptr<PluggedDevice> Device(World& world, const char* serial) {
    if (serial == nullptr) throw Error(GC_ERR_INVALID_PARAMETER, "the serial number is null");
    auto device = world.FindSerial(serial);
    if (!device) throw Error(GC_ERR_INVALID_ID, std::string("no camera with serial number '") + serial + "'");
    return device;
}

std::shared_ptr<PluggedInterface> Interface(World& world, const char* id) {
    if (id == nullptr) throw Error(GC_ERR_INVALID_PARAMETER, "the interface ID is null");
    auto itf = world.FindInterface(id);
    for (const auto& candidate : world.interfaces) {
        if (!itf && candidate->config.name == id) itf = candidate;
    }
    if (!itf) throw Error(GC_ERR_INVALID_ID, std::string("no interface '") + id + "'");
    return itf;
}

void BreakLink(PluggedDevice& device) { ++device.linkGeneration; }

}  // namespace

extern "C" {

KELVANE_SIM_API KelvaneSim_UnplugDevice(const char* serial) {
    return Control(__func__, [&](World& world) {
        auto device = Device(world, serial);
        if (device->present) {
            BreakLink(*device);
            AnnounceLink(world, *device, false);
        }
        device->present = false;
    });
}

KELVANE_SIM_API KelvaneSim_PlugDevice(const char* serial) {
    return Control(__func__, [&](World& world) {
        auto device = Device(world, serial);
        if (device->present) return;
        // A camera that was unplugged starts again from its power-on settings.
        PowerOn(device, world);
        device->present = true;
        device->lost = false;
        AnnounceLink(world, *device, true);
    });
}

KELVANE_SIM_API KelvaneSim_SetDeviceLost(const char* serial, int32_t lost) {
    return Control(__func__, [&](World& world) {
        auto device = Device(world, serial);
        const bool wasLost = device->lost;
        if (lost != 0 && !device->lost) {
            device->resumePending = device->resumable;
            device->resumeGeneration = device->linkGeneration.load();
            BreakLink(*device);
            if (device->resumable) device->camera->ConnectionDropped();
        }
        if (lost == 0 && wasLost && device->resumePending) {
            // Back on the same link, unless something else broke it meanwhile (an unplug).
            uint64_t expected = device->resumeGeneration + 1;
            device->linkGeneration.compare_exchange_strong(expected, device->resumeGeneration);
            device->resumePending = false;
        }
        device->lost = lost != 0;
        if (wasLost != device->lost) AnnounceLink(world, *device, !device->lost);
    });
}

KELVANE_SIM_API KelvaneSim_SetLinkResumable(const char* serial, int32_t resumable) {
    return Control(__func__, [&](World& world) { Device(world, serial)->resumable = resumable != 0; });
}

KELVANE_SIM_API KelvaneSim_FireReconnectEvent(const char* serial, const uint8_t* data, uint32_t size) {
    return Control(__func__, [&](World& world) {
        if (data == nullptr && size != 0) throw Error(GC_ERR_INVALID_PARAMETER, "the event data is null");
        if (size > kEventDataMax) throw Error(GC_ERR_INVALID_PARAMETER, "the event data is too large");
        auto device = Device(world, serial);
        FireReconnectEvent(world, *device, std::vector<uint8_t>(data, data + size));
    });
}

KELVANE_SIM_API KelvaneSim_SetDeviceBusy(const char* serial, int32_t busy) {
    return Control(__func__, [&](World& world) {
        auto device = Device(world, serial);
        device->busy = busy != 0;
        device->readOnlyLeft = busy == 2;
    });
}

KELVANE_SIM_API KelvaneSim_IgnoreForceIP(const char* serial, int32_t ignore) {
    return Control(__func__, [&](World& world) { Device(world, serial)->ignoresForceIp = ignore != 0; });
}

KELVANE_SIM_API KelvaneSim_UnplugInterface(const char* interfaceId) {
    return Control(__func__, [&](World& world) {
        auto itf = Interface(world, interfaceId);
        if (!itf->present) return;
        itf->present = false;
        for (auto& device : world.devices) {
            if (device->config.interfaceName == itf->config.name && device->present) BreakLink(*device);
        }
    });
}

KELVANE_SIM_API KelvaneSim_PlugInterface(const char* interfaceId) {
    return Control(__func__, [&](World& world) { Interface(world, interfaceId)->present = true; });
}

KELVANE_SIM_API KelvaneSim_FailNextCall(const char* functionName, int32_t error) {
    return Control(__func__, [&](World&) {
        if (functionName == nullptr) throw Error(GC_ERR_INVALID_PARAMETER, "the function name is null");
        InjectFault(functionName, error);
    });
}

KELVANE_SIM_API KelvaneSim_FailNextInfoCall(const char* functionName, int32_t infoCommand, int32_t error) {
    return Control(__func__, [&](World&) {
        if (functionName == nullptr) throw Error(GC_ERR_INVALID_PARAMETER, "the function name is null");
        InjectInfoFault(functionName, infoCommand, error);
    });
}

KELVANE_SIM_API KelvaneSim_FailDeviceInfo(const char* serial, int32_t infoCommand, int32_t error) {
    return Control(__func__, [&](World& world) {
        auto device = Device(world, serial);
        if (error == GC_ERR_SUCCESS) {
            device->failingInfo.erase(infoCommand);
        } else {
            device->failingInfo[infoCommand] = error;
        }
    });
}

KELVANE_SIM_API KelvaneSim_CorruptNextChunkData(const char* serial, int32_t mode) {
    return Control(__func__, [&](World& world) {
        if (mode < 0 || mode > 4) throw Error(GC_ERR_INVALID_PARAMETER, "unknown corruption " + std::to_string(mode));
        Device(world, serial)->camera->CorruptNextChunkData(mode);
    });
}

KELVANE_SIM_API KelvaneSim_SetNextBufferStatus(const char* serial, uint16_t leaderStatus, uint16_t trailerStatus) {
    return Control(__func__, [&](World& world) {
        Device(world, serial)->camera->SetNextBufferStatus(leaderStatus, trailerStatus);
    });
}

KELVANE_SIM_API KelvaneSim_SetNextBufferStatusType(const char* serial, int32_t leaderType, int32_t trailerType) {
    return Control(__func__, [&](World& world) {
        for (const int32_t type : {leaderType, trailerType}) {
            switch (type) {
                case INFO_DATATYPE_INT16:
                case INFO_DATATYPE_UINT16:
                case INFO_DATATYPE_INT32:
                case INFO_DATATYPE_UINT32:
                case INFO_DATATYPE_INT64:
                case INFO_DATATYPE_UINT64:
                case INFO_DATATYPE_SIZET: break;
                default: throw Error(GC_ERR_INVALID_PARAMETER, "a status cannot be given as data type " + std::to_string(type));
            }
        }
        Device(world, serial)->camera->SetNextBufferStatusType(leaderType, trailerType);
    });
}

KELVANE_SIM_API KelvaneSim_SetIncompleteFrames(const char* serial, uint32_t count) {
    return Control(__func__, [&](World& world) { Device(world, serial)->camera->SetIncompleteFrames(count); });
}

KELVANE_SIM_API KelvaneSim_HoldFrameUntilStop(const char* serial) {
    return Control(__func__, [&](World& world) { Device(world, serial)->camera->HoldNextFrame(); });
}

KELVANE_SIM_API KelvaneSim_FailNextFileOperation(const char* serial) {
    return Control(__func__, [&](World& world) { Device(world, serial)->camera->FailNextFileOperation(); });
}

KELVANE_SIM_API KelvaneSim_FailFileOperation(const char* serial, const char* operation) {
    return Control(__func__, [&](World& world) {
        static const std::pair<const char*, int64_t> kOperations[] = {
            {"Open", remote::kFileOpen},   {"Close", remote::kFileClose},   {"Read", remote::kFileRead},
            {"Write", remote::kFileWrite}, {"Delete", remote::kFileDelete}};
        auto device = Device(world, serial);
        for (const auto& [name, value] : kOperations) {
            if (operation != nullptr && std::string(operation) == name) {
                device->camera->FailFileOperation(value);
                return;
            }
        }
        throw Error(GC_ERR_INVALID_PARAMETER, "unknown file operation");
    });
}

KELVANE_SIM_API KelvaneSim_SetUpdateDelay(uint32_t milliseconds) {
    return Control(__func__, [&](World& world) { world.updateDelayMs = milliseconds; });
}

KELVANE_SIM_API KelvaneSim_SetUpdateStall(uint32_t milliseconds) {
    return Control(__func__, [&](World&) { UpdateStalls().ms = milliseconds; });
}

KELVANE_SIM_API KelvaneSim_GetStalledUpdates(uint32_t* count) {
    return Control(__func__, [&](World&) {
        if (count == nullptr) throw Error(GC_ERR_INVALID_PARAMETER, "count is null");
        *count = UpdateStalls().inside;
    });
}

KELVANE_SIM_API KelvaneSim_GetCommandExecutions(const char* serial, const char* command, uint64_t* count) {
    return Control(__func__, [&](World& world) {
        if (command == nullptr || count == nullptr) throw Error(GC_ERR_INVALID_PARAMETER, "the command or count is null");
        auto device = Device(world, serial);
        *count = device->camera ? device->camera->CommandExecutions(command) : 0;
    });
}

}  // extern "C"
