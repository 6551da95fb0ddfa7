#pragma once
// The GenTL modules of the simulated producer and the plugged-in world behind them.
// Every handle handed to a consumer is the address of an object in the handle registry;
// a handle is looked up (and its kind checked) before any use, so a stale or foreign
// handle is an error, never a crash.

#include "camera.h"
#include "feature_table.h"
#include "info_value.h"
#include "register_space.h"
#include "sim_config.h"

#include <c_boundary/last_error.h>
#include <gentl/gentl_api.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ksim {

using c_boundary::Error;

// The transport layer this build of the producer simulates (one per .cti).
TransportKind ThisTransport();

enum class Kind { System, Interface, Device, RemotePort, Stream, Buffer, Event };

struct Object : std::enable_shared_from_this<Object> {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    const Kind kind;
};

// A module reachable as a GenTL port: register memory with a description at a Local: URL.
struct PortModule : Object {
    using Object::Object;
    virtual RegisterSpace& Registers() = 0;
    virtual const std::string& Url() const = 0;
    virtual std::string PortId() const = 0;
    virtual const char* ModuleName() const = 0;  // PORT_INFO_MODULE
    virtual void CheckAccess(bool /*write*/) const {}
    // Set by a refused URL information query when the producer leaves such an error standing:
    // every later read of the port fails with it.
    GC_ERROR standingError = GC_ERR_SUCCESS;
};

// Port state shared by the producer's own modules: a feature table and its description.
class ModulePortData {
public:
    void Build(const std::string& modelName, const std::string& fileStem, bool zipped,
               const std::vector<FeatureSpec>& features);
    RegisterSpace registers;
    std::string url;
};

// ---- The world: what is plugged in, whatever the consumer has seen of it -------------------

struct PluggedDevice {
    CameraConfig config;
    std::shared_ptr<Camera> camera;
    bool present = true;
    bool lost = false;
    bool busy = false;
    bool readOnlyLeft = false;    // busy, yet the other host leaves read-only access (status READONLY)
    bool ignoresForceIp = false;  // answers force-IP commands without taking the addresses
    // GigE network settings now in force (a force-IP changes them until the next restart),
    // and the values the interface's force features hold for this device.
    uint32_t address = 0;
    uint32_t netmask = 0;
    uint32_t gateway = 0;
    uint64_t mac = 0;
    uint32_t forceAddress = 0;
    uint32_t forceNetmask = 0;
    uint32_t forceGateway = 0;
    // Kept across restarts, as in the camera's flash: the bootstrap's configuration bits and
    // persistent address, used at power-on when the persistent bit is set.
    uint32_t networkConfiguration = 0;
    uint32_t persistentAddress = 0;
    uint32_t persistentNetmask = 0;
    uint32_t persistentGateway = 0;
    // Raised whenever the link breaks (lost or unplugged): handles opened before stop working.
    std::atomic<uint64_t> linkGeneration{0};
    // After a DeviceReset the camera is gone until it has booted again.
    uint64_t bootedAtNs = 0;
    // Set by a DeviceReset: the next device-list update that finds the camera again reports it back.
    bool backPending = false;
    // A loss this camera's link recovers from with the open handles intact (a producer that
    // reconnects by itself): the generation to return to, while such a loss lasts.
    bool resumable = false;
    bool resumePending = false;
    uint64_t resumeGeneration = 0;
    // Information commands every query of which about this camera fails, with their errors.
    std::map<int32_t, GC_ERROR> failingInfo;
    std::string Id() const;
    bool Reachable() const;  // present, not lost, not restarting
};

struct PluggedInterface {
    InterfaceConfig config;
    bool present = true;
    std::string Id() const;
};

class InterfaceModule;
class DeviceModule;
class StreamModule;
class SystemModule;

struct World {
    SimConfig config;
    std::vector<std::shared_ptr<PluggedInterface>> interfaces;
    std::vector<std::shared_ptr<PluggedDevice>> devices;
    std::atomic<uint32_t> updateDelayMs{0};
    std::map<std::string, std::weak_ptr<DeviceModule>> openDevices;  // by device ID

    std::shared_ptr<PluggedInterface> FindInterface(const std::string& id) const;
    std::shared_ptr<PluggedDevice> FindDevice(const std::string& id) const;
    std::shared_ptr<PluggedDevice> FindSerial(const std::string& serial) const;
    DEVICE_ACCESS_STATUS AccessStatus(const PluggedDevice& device) const;
};

// Names and helpers shared by the module descriptions.
const char* TlTypeName();  // "GEV" or "U3V"
const char* Prefix();      // of every ID
std::string DescriptionStem(const char* module);
FeatureSpec RoText(const char* name, uint64_t address, size_t length = 64);
std::vector<EnumEntrySpec> TransportEntries();
int64_t TransportValue();

// Starts (or restarts) a plugged device's camera from its power-on state and settings.
void PowerOn(const std::shared_ptr<PluggedDevice>& device, const World& world);

// Tells the device's open module, when the system asks for it, that the link went or came
// (the device module's reconnect event). Under the state lock.
void AnnounceLink(World& world, PluggedDevice& device, bool back);
// Fires the device module's reconnect event with these raw bytes, under the same conditions.
void FireReconnectEvent(World& world, PluggedDevice& device, std::vector<uint8_t> data);

// ---- Modules ---------------------------------------------------------------------------------

// The system module's customReconnectEnable register.
constexpr uint64_t kReconnectEnableAddress = 0x0700;

class SystemModule : public PortModule {
public:
    SystemModule();
    RegisterSpace& Registers() override { return port_.registers; }
    const std::string& Url() const override { return port_.url; }
    std::string PortId() const override;
    const char* ModuleName() const override { return "TLSystem"; }

    std::vector<std::string> visibleInterfaces;  // as of the last update
    std::map<std::string, std::weak_ptr<InterfaceModule>> openInterfaces;

private:
    ModulePortData port_;
};

class InterfaceModule : public PortModule {
public:
    InterfaceModule(std::shared_ptr<PluggedInterface> plugged, std::weak_ptr<SystemModule> parent);
    RegisterSpace& Registers() override { return port_.registers; }
    const std::string& Url() const override { return port_.url; }
    std::string PortId() const override { return plugged->Id(); }
    const char* ModuleName() const override { return "TLInterface"; }

    std::shared_ptr<PluggedInterface> plugged;
    std::weak_ptr<SystemModule> parent;
    std::vector<std::string> visibleDevices;  // as of the last update

private:
    std::vector<FeatureSpec> GigEFeatures();
    std::shared_ptr<PluggedDevice> Selected();

    ModulePortData port_;
};

class RemotePortModule;

class DeviceModule : public PortModule {
public:
    DeviceModule(std::shared_ptr<PluggedDevice> plugged, std::weak_ptr<InterfaceModule> parent,
                 DEVICE_ACCESS_FLAGS access);
    RegisterSpace& Registers() override { return port_.registers; }
    const std::string& Url() const override { return port_.url; }
    std::string PortId() const override { return plugged->Id(); }
    const char* ModuleName() const override { return "TLDevice"; }

    bool LinkUp() const { return plugged->linkGeneration.load() == generation_; }
    uint64_t Generation() const { return generation_; }
    void CheckLink() const;

    std::shared_ptr<PluggedDevice> plugged;
    std::weak_ptr<InterfaceModule> parent;
    const DEVICE_ACCESS_FLAGS access;
    const std::shared_ptr<Camera> camera;  // the camera as it was when opened
    std::shared_ptr<RemotePortModule> remotePort;
    std::shared_ptr<StreamModule> stream;  // while open

private:
    ModulePortData port_;
    uint64_t generation_;
};

class RemotePortModule : public PortModule {
public:
    explicit RemotePortModule(DeviceModule& device) : PortModule(Kind::RemotePort), device_(device) {}
    RegisterSpace& Registers() override { return device_.camera->Registers(); }
    const std::string& Url() const override { return device_.camera->Url(); }
    std::string PortId() const override { return device_.plugged->Id() + "-Port"; }
    const char* ModuleName() const override { return "Device"; }
    void CheckAccess(bool write) const override;
    DeviceModule& Device() { return device_; }

private:
    DeviceModule& device_;  // owns this port
};

// ---- The library state ---------------------------------------------------------------------

struct Producer {
    std::string path;  // of the .cti
    World world;
    std::shared_ptr<SystemModule> system;
};

// Everything below is guarded by StateMutex(); a stream's own state by its mutex.
std::recursive_mutex& StateMutex();

// The list-update stall is the process's, not a session's: a call still inside its stall when
// the library is closed and opened again ends by the new session's stall and counts itself out
// where it counted itself in, not in a session that has gone.
struct UpdateStallState {
    std::atomic<uint32_t> ms{0};
    std::atomic<uint32_t> inside{0};  // list updates now inside their stall
};
UpdateStallState& UpdateStalls();
Producer& State();  // throws GC_ERR_NOT_INITIALIZED before GCInitLib
bool Initialised();
void InitLibrary();
void CloseLibrary();

void Register(const std::shared_ptr<Object>& object);
std::shared_ptr<Object> LookupObject(const void* handle);
void Unregister(const void* handle);
template <typename T>
std::shared_ptr<T> Lookup(const void* handle, Kind kind);
std::shared_ptr<PortModule> LookupPort(const void* handle);

// Closing, shared by the close functions and library shutdown.
void CloseStream(StreamModule& stream);
void CloseDevice(DeviceModule& device);

// Fault injection: the next call of a named function fails with the stored error.
void InjectFault(const std::string& function, GC_ERROR error);
GC_ERROR TakeFault(const char* function);
// The same for the next call of a named information function that asks for one command.
void InjectInfoFault(const std::string& function, int32_t command, GC_ERROR error);
GC_ERROR TakeInfoFault(const char* function, int32_t command);

uint64_t NowNs();
std::string OwnPath();  // of the loaded .cti

}  // namespace ksim
