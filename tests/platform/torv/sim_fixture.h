#pragma once
// A started library with both simulated producers loaded and their systems open, plus the
// producers' test controls (plug, unplug, fault injection).

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "gentl/gentl_api.h"
#include "sim_producer/sim_control.h"
#include "torv_test_support.h"

namespace torv_test {

// The controls exported by one simulated producer beside its GenTL functions.
struct SimControl {
    PKelvaneSim_UnplugDevice unplugDevice = nullptr;
    PKelvaneSim_PlugDevice plugDevice = nullptr;
    PKelvaneSim_SetDeviceBusy setDeviceBusy = nullptr;
    PKelvaneSim_UnplugInterface unplugInterface = nullptr;
    PKelvaneSim_PlugInterface plugInterface = nullptr;
    PKelvaneSim_FailNextCall failNextCall = nullptr;

    // Resolves the controls of the producer the SDK has loaded from path.
    static SimControl Of(const std::string& path) {
        SimControl control;
        void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(library, nullptr) << "the SDK has not loaded " << path;
        if (library == nullptr) {
            return control;
        }
        auto resolve = [&](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::dlsym(library, name));
            EXPECT_NE(slot, nullptr) << name;
        };
        resolve(control.unplugDevice, "KelvaneSim_UnplugDevice");
        resolve(control.plugDevice, "KelvaneSim_PlugDevice");
        resolve(control.setDeviceBusy, "KelvaneSim_SetDeviceBusy");
        resolve(control.unplugInterface, "KelvaneSim_UnplugInterface");
        resolve(control.plugInterface, "KelvaneSim_PlugInterface");
        resolve(control.failNextCall, "KelvaneSim_FailNextCall");
        ::dlclose(library);  // the SDK's own reference keeps it loaded
        return control;
    }
};

// What found and lost callbacks reported.
struct Reports {
    std::mutex mutex;
    std::vector<void*> found;
    std::vector<std::string> lost;

    static void Found(void* descriptor, void* context) {
        auto* self = static_cast<Reports*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->found.push_back(descriptor);
    }
    static void FoundInterface(TORV_INTERFACE_DESCRIPTOR* descriptor, void* context) { Found(descriptor, context); }
    static void FoundDevice(TORV_DEVICE_DESCRIPTOR* descriptor, void* context) { Found(descriptor, context); }
    static void Lost(const char* id, size_t idSize, void* context) {
        auto* self = static_cast<Reports*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->lost.emplace_back(id, idSize - 1);
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex);
        found.clear();
        lost.clear();
    }
};

struct SimSystem {
    std::string path;
    TORV_PRODUCER_LIBRARY* library = nullptr;
    TORV_SYSTEM* system = nullptr;
    SimControl control;
};

class SimulatedProducers : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Updates the system's interfaces once and returns what was found, by interface ID.
    std::map<std::string, TORV_INTERFACE_DESCRIPTOR*> FindInterfaces(TORV_SYSTEM* system, Reports* reports = nullptr);
    // Updates the interface's devices once and returns what was found, by device ID.
    std::map<std::string, TORV_DEVICE_DESCRIPTOR*> FindDevices(TORV_INTERFACE* interfaceHandle,
                                                               Reports* reports = nullptr);
    // Opens the interface with that ID of the system (interfaces are found on first use).
    TORV_INTERFACE* OpenInterface(SimSystem& sim, const std::string& idSuffix);
    // The descriptor of the device whose ID ends with serial, on an interface of sim.
    TORV_DEVICE_DESCRIPTOR* FindDevice(SimSystem& sim, const std::string& interfaceSuffix, const std::string& serial);

    static std::string IdOf(TORV_MODULE_DESCRIPTOR* descriptor);

    SimSystem gev_;
    SimSystem u3v_;
    std::map<TORV_SYSTEM*, std::map<std::string, TORV_INTERFACE_DESCRIPTOR*>> interfaces_;
    std::vector<TORV_INTERFACE*> openInterfaces_;
};

// One simulated camera opened for control, with its remote node map and its first data stream,
// and the node and acquisition steps the tests share.
class OpenedCamera : public SimulatedProducers {
protected:
    // Opens the device whose ID ends with serial on the interface of sim, its remote node map
    // and its first data stream.
    void OpenDeviceAndStream(SimSystem& sim, const std::string& interfaceSuffix, const std::string& serial);

    static TORV_NODE* NodeOf(TORV_NODE_MAP* map, const std::string& name);
    TORV_NODE* Node(const std::string& name) { return NodeOf(remote_, name); }
    TORV_INTEGER_NODE* Integer(const std::string& name);
    long long IntValue(const std::string& name);
    // Executes the command node of that name.
    void Execute(const std::string& name);

    // Announces count buffers of payloadSize bytes (or of the camera's PayloadSize) and queues them.
    std::vector<TORV_BUFFER*> AnnounceAndQueue(size_t count, size_t payloadSize);
    std::vector<TORV_BUFFER*> AnnounceAndQueue(size_t count);
    // Starts the stream, then the camera.
    void Start();
    // Stops the camera, then the stream, discards what is queued and revokes the buffers.
    void StopAndRevoke(const std::vector<TORV_BUFFER*>& buffers);
    // The next filled buffer, within five seconds.
    TORV_BUFFER* Wait();

    TORV_DEVICE* device_ = nullptr;
    TORV_NODE_MAP* remote_ = nullptr;
    TORV_DATA_STREAM* stream_ = nullptr;
};

}  // namespace torv_test
