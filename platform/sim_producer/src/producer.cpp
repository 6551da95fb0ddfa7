/*
 * Holds the state behind a simulated GenTL producer: library lifetime, handle registry, the world
 * of plugged interfaces and cameras, the modules' register maps, and the data stream. InitLibrary
 * must come first, because handle lookups go through State(), which throws without it. Handles are
 * object addresses that the registry turns back into owning pointers. A StreamModule moves buffers
 * from input_ to output_ on a worker thread under its own mutex_, while registry and world rely on
 * the caller holding StateMutex. CloseLibrary stops the workers before it drops the registry and
 * the world.
 */
#include "producer.h"

#include "feature_table.h"
#include "interface_registers.h"
#include "remote_registers.h"
#include "zip_writer.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unordered_map>

namespace ksim {
namespace {

std::unique_ptr<Producer> g_producer;
// Maps a handle, which is the object's address, to a reference that keeps the object alive.
// Unregister and BufferHandle are given derived pointers while Register stores the Object address,
// so the two addresses must be equal: Object has to stay the first base of the registered types.
std::unordered_map<const void*, std::shared_ptr<Object>> g_registry;
std::mutex g_faultMutex;
// Pending faults by function name, at most one per name. They have their own mutex, so they can be
// set and taken without the state lock, and CloseLibrary leaves them in place.
std::map<std::string, GC_ERROR> g_faults;

constexpr uint64_t kDescriptionAddress = remote::kDescription;

const char* TlTypeName() { return ThisTransport() == TransportKind::GigE ? TLTypeGEVName : TLTypeU3VName; }
const char* Prefix() { return ThisTransport() == TransportKind::GigE ? "GEV" : "U3V"; }

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw Error(GC_ERR_INVALID_PARAMETER, "cannot read the configuration file '" + path + "'");
    }
    std::ostringstream text;
    // An empty file ends up as an empty string here and goes on to ParseConfig; a file that cannot
    // be opened has already thrown.
    text << file.rdbuf();
    return text.str();
}

}  // namespace

std::string OwnPath() {
    Dl_info info{};
    // dladdr finds the loaded object that contains this very function, which is the shared library
    // and not the host program. On failure the path is empty, and DirectoryOf then makes the
    // search for a configuration start in the working directory.
    if (dladdr(reinterpret_cast<void*>(&OwnPath), &info) != 0 && info.dli_fname != nullptr) {
        return info.dli_fname;
    }
    return {};
}

namespace {

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    // "/opt/x.so" gives "/opt" and a bare "x.so" gives ".". "/x.so" gives an empty string, which
    // still works because LoadConfig appends a name that starts with a slash.
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool FileExists(const std::string& path) {
    std::ifstream file(path);
    // Existence is tested by opening, so a file that is there but unreadable counts as absent and
    // LoadConfig goes on to the built-in configuration.
    return static_cast<bool>(file);
}

// The configuration in force: named by the environment, else beside the library, else built in.
SimConfig LoadConfig(const std::string& libraryPath) {
    const TransportKind kind = ThisTransport();
    const char* variable = kind == TransportKind::GigE ? "KELVANE_SIM_GEV_CONFIG" : "KELVANE_SIM_U3V_CONFIG";
    std::string path;
    // A variable set to an empty string counts as unset. A non-empty one is binding: if its file
    // cannot be read, ReadFile throws instead of falling back to the file beside the library.
    if (const char* named = std::getenv(variable); named != nullptr && *named != '\0') {
        path = named;
    } else {
        const std::string beside =
            DirectoryOf(libraryPath) + (kind == TransportKind::GigE ? "/kelvane_sim_gev.ini" : "/kelvane_sim_u3v.ini");
        if (FileExists(beside)) path = beside;
    }
    if (path.empty()) {
        return DefaultConfig(kind);
    }
    const std::string text = ReadFile(path);
    try {
        return ParseConfig(kind, text);
    } catch (const std::runtime_error& e) {
        // Parser errors become a GenTL error that carries the file's path, since the parser is
        // given just the text and cannot name the file.
        throw Error(GC_ERR_INVALID_PARAMETER, "invalid configuration '" + path + "': " + e.what());
    }
}

std::string DescriptionStem(const char* module) { return std::string("KelvaneSim") + Prefix() + "_" + module; }

}  // namespace

// ---- Library state -------------------------------------------------------------------------

std::recursive_mutex& StateMutex() {
    // Recursive, so a thread that already holds the lock may take it again further down the call
    // chain. The functions here that touch g_producer and g_registry do not lock it themselves;
    // their callers must hold it.
    static std::recursive_mutex mutex;
    return mutex;
}

bool Initialised() { return g_producer != nullptr; }

Producer& State() {
    if (!g_producer) {
        throw Error(GC_ERR_NOT_INITIALIZED, "the producer is not initialised (GCInitLib)");
    }
    return *g_producer;
}

void InitLibrary() {
    if (g_producer) {
        throw Error(GC_ERR_RESOURCE_IN_USE, "the producer is already initialised");
    }
    // Build everything first, take it over last: a bad configuration leaves nothing behind.
    auto producer = std::make_unique<Producer>();
    producer->path = OwnPath();
    producer->world.config = LoadConfig(producer->path);
    producer->world.updateDelayMs = producer->world.config.updateDelayMs;
    // Interfaces go in before cameras, because PowerOn searches world.interfaces for the netmask
    // and gateway of the camera's interface. In the other order these would stay 0.
    for (const auto& itf : producer->world.config.interfaces) {
        auto plugged = std::make_shared<PluggedInterface>();
        plugged->config = itf;
        producer->world.interfaces.push_back(plugged);
    }
    for (const auto& cam : producer->world.config.cameras) {
        auto plugged = std::make_shared<PluggedDevice>();
        plugged->config = cam;
        plugged->busy = cam.busy;
        // The world is passed in because g_producer is not set yet and State() would still throw
        // at this point.
        PowerOn(plugged, producer->world);
        producer->world.devices.push_back(plugged);
    }
    g_producer = std::move(producer);
}

void CloseLibrary() {
    // Called for its check alone: closing a library that is not initialised throws
    // GC_ERR_NOT_INITIALIZED.
    State();
    // Streams are collected first, so that their workers are joined while the devices they refer
    // to are still registered. The vector keeps its references past the clear() and the reset()
    // below, so a stream may be destroyed as late as the return; its destructor must therefore not
    // call State().
    std::vector<std::shared_ptr<StreamModule>> streams;
    for (auto& [handle, object] : g_registry) {
        if (object->kind == Kind::Stream) streams.push_back(std::static_pointer_cast<StreamModule>(object));
    }
    for (auto& stream : streams) stream->Shutdown();
    g_registry.clear();
    g_producer.reset();
}

void Register(const std::shared_ptr<Object>& object) { g_registry[object.get()] = object; }

void Unregister(const void* handle) { g_registry.erase(handle); }

// Drops the registry's references to this stream's events of the given type, matching the stream
// by identity. The stream's own newBufferEvent_ is not touched; UnregisterEvent deals with that
// one. The loop takes its next iterator from erase(), since the erased one is no longer valid.
void UnregisterEventsOf(const StreamModule& stream, EVENT_TYPE type) {
    for (auto it = g_registry.begin(); it != g_registry.end();) {
        const auto* event = it->second->kind == Kind::Event ? static_cast<const EventObject*>(it->second.get()) : nullptr;
        if (event != nullptr && event->stream.get() == &stream && event->type == type) {
            it = g_registry.erase(it);
        } else {
            ++it;
        }
    }
}

// Checks initialisation before the handle, so a call made after closing reports
// GC_ERR_NOT_INITIALIZED and not a bad handle. The returned shared_ptr keeps the object alive for
// the caller even if its handle is unregistered meanwhile.
std::shared_ptr<Object> LookupObject(const void* handle) {
    State();
    auto it = g_registry.find(handle);
    if (handle == nullptr || it == g_registry.end()) {
        throw Error(GC_ERR_INVALID_HANDLE, "unknown or closed handle");
    }
    return it->second;
}

// The cast at the end is unchecked: the runtime test compares the kind and not T, so the caller
// must pass the Kind that belongs to T. A live handle of another kind gets the same error code as
// an unknown one.
template <typename T>
std::shared_ptr<T> Lookup(const void* handle, Kind kind) {
    auto object = LookupObject(handle);
    if (object->kind != kind) {
        throw Error(GC_ERR_INVALID_HANDLE, "the handle is of another kind of module");
    }
    return std::static_pointer_cast<T>(object);
}

// The template body is in this source file, so other sources can link just the instantiations
// listed here. A further module type looked up from elsewhere needs its own line.
template std::shared_ptr<SystemModule> Lookup<SystemModule>(const void*, Kind);
template std::shared_ptr<InterfaceModule> Lookup<InterfaceModule>(const void*, Kind);
template std::shared_ptr<DeviceModule> Lookup<DeviceModule>(const void*, Kind);
template std::shared_ptr<StreamModule> Lookup<StreamModule>(const void*, Kind);
template std::shared_ptr<BufferObject> Lookup<BufferObject>(const void*, Kind);
template std::shared_ptr<EventObject> Lookup<EventObject>(const void*, Kind);

// The listed kinds are the ones that derive from PortModule, which makes the static cast valid.
// Buffers and events fall to the default and are refused; a new kind with a port must be added to
// the list.
std::shared_ptr<PortModule> LookupPort(const void* handle) {
    auto object = LookupObject(handle);
    switch (object->kind) {
        case Kind::System:
        case Kind::Interface:
        case Kind::Device:
        case Kind::RemotePort:
        case Kind::Stream:
            return std::static_pointer_cast<PortModule>(object);
        default:
            throw Error(GC_ERR_INVALID_HANDLE, "the handle has no port");
    }
}

// GC_ERR_SUCCESS withdraws a pending fault instead of storing one, which leaves TakeFault free to
// return it for "no fault". A second fault for the same function replaces the first.
void InjectFault(const std::string& function, GC_ERROR error) {
    std::lock_guard<std::mutex> lock(g_faultMutex);
    if (error == GC_ERR_SUCCESS) {
        g_faults.erase(function);
    } else {
        g_faults[function] = error;
    }
}

// A fault fires once: after InjectFault with GC_ERR_IO, the first call for that function returns
// GC_ERR_IO and removes the entry, and the next returns GC_ERR_SUCCESS.
GC_ERROR TakeFault(const char* function) {
    std::lock_guard<std::mutex> lock(g_faultMutex);
    auto it = g_faults.find(function);
    if (it == g_faults.end()) return GC_ERR_SUCCESS;
    const GC_ERROR error = it->second;
    g_faults.erase(it);
    return error;
}

// Nanoseconds since the first call, not since boot or an epoch. The origin is fixed before the
// second clock reading and the clock is steady, so the difference cannot be negative and the cast
// to unsigned loses nothing.
uint64_t NowNs() {
    static const auto origin = std::chrono::steady_clock::now();
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - origin).count());
}

// ---- World ---------------------------------------------------------------------------------

std::string PluggedDevice::Id() const { return std::string(Prefix()) + "-" + config.serial; }
// The prefix keeps the IDs of the two transports apart: a GigE interface named "eth0" becomes
// "GEV-eth0".
std::string PluggedInterface::Id() const { return std::string(Prefix()) + "-" + config.name; }

// Gives the device a fresh Camera and its starting network settings, both at InitLibrary and after
// a DeviceReset. Running it again undoes a forced IP address, because address, netmask and gateway
// are set anew from the configuration. A DeviceModule opened earlier keeps the old Camera through
// its own shared_ptr.
void PowerOn(const std::shared_ptr<PluggedDevice>& device, const World& world) {
    device->camera = std::make_shared<Camera>(device->config, world.config.kind);
    // The device owns the camera and the camera owns this handler, so a strong reference in it
    // would form a cycle and neither would be freed.
    std::weak_ptr<PluggedDevice> weak = device;
    device->camera->SetResetHandler([weak] {
        // Runs inside the port write of DeviceReset, under the state lock: the connection
        // breaks and the camera comes back with its power-on settings and persistent address.
        if (auto self = weak.lock()) {
            // Counted up before the camera is replaced, so a stream worker that compares
            // generations sees the broken link and takes no more frames for it.
            ++self->linkGeneration;
            PowerOn(self, State().world);
        }
    });
    device->address = device->config.address;
    // Cleared first, so a device whose interface name matches no configured interface ends with
    // zeros and not with values from an earlier call.
    device->gateway = 0;
    device->netmask = 0;
    for (const auto& itf : world.interfaces) {
        if (itf->config.name == device->config.interfaceName) {
            device->netmask = itf->config.netmask;
            device->gateway = itf->config.gateway;
        }
    }
    // Derived from the serial, so the address stays the same across resets. A hash ending in
    // 0x345678 gives 0x024B53345678. std::hash values may differ between standard libraries, so no
    // particular address should be relied on.
    const size_t hash = std::hash<std::string>{}(device->config.serial);
    device->mac = 0x024B53000000ull | (hash & 0xFFFFFF);  // locally administered
}

std::shared_ptr<PluggedInterface> World::FindInterface(const std::string& id) const {
    for (const auto& itf : interfaces) {
        if (itf->Id() == id) return itf;
    }
    return nullptr;
}

std::shared_ptr<PluggedDevice> World::FindDevice(const std::string& id) const {
    for (const auto& device : devices) {
        if (device->Id() == id) return device;
    }
    return nullptr;
}

// Takes the bare serial, while FindDevice takes the full ID: "123" here and "GEV-123" there name
// the same camera.
std::shared_ptr<PluggedDevice> World::FindSerial(const std::string& serial) const {
    for (const auto& device : devices) {
        if (device->config.serial == serial) return device;
    }
    return nullptr;
}

// The order of the tests decides the answer. A device held open by a living module reports its
// open mode even when it is lost or busy; an expired entry in openDevices is skipped as if it were
// not there. Then come presence and the busy flag, and the subnet is compared last.
DEVICE_ACCESS_STATUS World::AccessStatus(const PluggedDevice& device) const {
    auto open = openDevices.find(device.Id());
    if (open != openDevices.end()) {
        if (auto module = open->second.lock()) {
            return module->access == DEVICE_ACCESS_READONLY ? DEVICE_ACCESS_STATUS_OPEN_READONLY
                                                            : DEVICE_ACCESS_STATUS_OPEN_READWRITE;
        }
    }
    if (!device.present || device.lost) return DEVICE_ACCESS_STATUS_NOACCESS;
    if (device.busy) return DEVICE_ACCESS_STATUS_BUSY;
    if (config.kind == TransportKind::GigE) {
        for (const auto& itf : interfaces) {
            if (itf->config.name == device.config.interfaceName &&
                (itf->config.address & itf->config.netmask) != (device.address & itf->config.netmask)) {
                return DEVICE_ACCESS_STATUS_NOACCESS;
            }
        }
    }
    return DEVICE_ACCESS_STATUS_READWRITE;
}

// ---- Module descriptions ---------------------------------------------------------------------

void ModulePortData::Build(const std::string& modelName, const std::string& fileStem, bool zipped,
                           const std::vector<FeatureSpec>& features) {
    // Builds the XML description and the register space from the same feature list, then stores
    // the XML in those registers so that a consumer can read it through the port. The constructors
    // write their register values after this call.
    DescriptionInfo info;
    info.vendorName = "Vyn";
    info.modelName = modelName;
    info.toolTip = "Simulated GenTL producer: " + modelName;
    info.portName = "TLPort";
    const std::string xml = BuildModule(info, features, registers);
    std::vector<uint8_t> blob;
    std::string fileName = fileStem;
    if (zipped) {
        blob = ZipSingleFile(fileStem + ".xml", xml);
        fileName += ".zip";
    } else {
        blob.assign(xml.begin(), xml.end());
        fileName += ".xml";
    }
    char location[64];
    // Address and length are hexadecimal without a prefix, as GenTL's "Local:" URLs want them: a
    // blob of 1000 bytes ends in ";3e8". The length is that of the stored blob, so the zipped size
    // for a zipped description, and it must be read before the blob is moved away below.
    std::snprintf(location, sizeof location, ";%llx;%zx", static_cast<unsigned long long>(kDescriptionAddress),
                  blob.size());
    url = "Local:" + fileName + location;
    registers.AddBlob(kDescriptionAddress, std::move(blob));
}

namespace {

FeatureSpec RoText(const char* name, uint64_t address, size_t length = 64) {
    return StringFeature(name, address, length, Access::RO);
}

std::vector<EnumEntrySpec> TransportEntries() { return {{"GigEVision", 1}, {"USB3Vision", 2}}; }
// The numbers must agree with TransportEntries, or the type registers would hold a value without
// an enumeration entry.
int64_t TransportValue() { return ThisTransport() == TransportKind::GigE ? 1 : 2; }

}  // namespace

SystemModule::SystemModule() : PortModule(Kind::System) {
    std::vector<FeatureSpec> f;
    f.push_back(Category("Root", {"SystemInformation"}));
    f.push_back(Category("SystemInformation", {"TLVendorName", "TLModelName", "TLID", "TLVersion", "TLPath",
                                               "TLType", "GenTLVersionMajor", "GenTLVersionMinor"}));
    // Text registers are 64 bytes unless a length is given, hence the steps of 0x40. TLPath takes
    // 1024 bytes from 0x0100 to 0x04FF, which stays clear of the integers from 0x0600 on. An
    // address changed here must be changed in the SetString and SetInt calls below too.
    f.push_back(RoText("TLVendorName", 0x0000));
    f.push_back(RoText("TLModelName", 0x0040));
    f.push_back(RoText("TLID", 0x0080));
    f.push_back(RoText("TLVersion", 0x00C0));
    f.push_back(RoText("TLPath", 0x0100, 1024));
    f.push_back(EnumerationFeature("TLType", 0x0600, Access::RO, TransportEntries()));
    f.push_back(IntegerFeature("GenTLVersionMajor", 0x0604, Access::RO, 0, 0xffff));
    f.push_back(IntegerFeature("GenTLVersionMinor", 0x0608, Access::RO, 0, 0xffff));
    port_.Build(std::string("Kelvane simulated ") + Prefix() + " system", DescriptionStem("System"), false, f);
    port_.registers.SetString(0x0000, "Vyn");
    port_.registers.SetString(0x0040, std::string("KelvaneSim") + Prefix());
    port_.registers.SetString(0x0080, PortId());
    port_.registers.SetString(0x00C0, "1.0");
    // Reads the global state, so a SystemModule can be constructed only after InitLibrary.
    port_.registers.SetString(0x0100, State().path);
    port_.registers.SetInt(0x0600, TransportValue());
    port_.registers.SetInt(0x0604, GENTL_VERSION_MAJOR);
    port_.registers.SetInt(0x0608, GENTL_VERSION_MINOR);
}

std::string SystemModule::PortId() const { return std::string("KelvaneSim") + Prefix(); }

InterfaceModule::InterfaceModule(std::shared_ptr<PluggedInterface> p, std::weak_ptr<SystemModule> parentSystem)
    : PortModule(Kind::Interface), plugged(std::move(p)), parent(std::move(parentSystem)) {
    using namespace interface_regs;
    const bool gige = ThisTransport() == TransportKind::GigE;
    std::vector<FeatureSpec> f;
    std::vector<std::string> information = {"InterfaceID", "InterfaceType"};
    // The network features exist for GigE Vision alone. The category, the feature list and the
    // register values below each test the same flag, and must keep doing so, or a category would
    // name features that are not there.
    if (gige) {
        information.insert(information.end(), {"GevInterfaceSubnetIPAddress", "GevInterfaceSubnetMask",
                                               "GevInterfaceGateway", "GevInterfaceMACAddress"});
    }
    f.push_back(Category("Root", gige ? std::vector<std::string>{"InterfaceInformation", "DeviceEnumeration"}
                                      : std::vector<std::string>{"InterfaceInformation"}));
    f.push_back(Category("InterfaceInformation", information));
    f.push_back(RoText("InterfaceID", kInterfaceID));
    f.push_back(EnumerationFeature("InterfaceType", kInterfaceType, Access::RO, TransportEntries()));
    if (gige) {
        for (FeatureSpec& feature : GigEFeatures()) f.push_back(std::move(feature));
    }
    port_.Build(std::string("Kelvane simulated ") + Prefix() + " interface", DescriptionStem("Interface"), true, f);
    port_.registers.SetString(kInterfaceID, plugged->Id());
    port_.registers.SetInt(kInterfaceType, TransportValue());
    if (gige) {
        port_.registers.SetInt(kSubnetIPAddress, plugged->config.address);
        port_.registers.SetInt(kSubnetMask, plugged->config.netmask);
        port_.registers.SetInt(kGateway, plugged->config.gateway);
        port_.registers.SetInt(kMACAddress, static_cast<int64_t>(0x024B49000000ull | (plugged->config.address & 0xFFFFFF)));
    }
}

// Turns the selector register into a device. The index refers to visibleDevices, a list of IDs,
// and the ID is then looked up in the world. An index outside the list, as with an empty one,
// gives null, which the hooks have to handle.
std::shared_ptr<PluggedDevice> InterfaceModule::Selected() {
    const int64_t index = port_.registers.GetInt(interface_regs::kDeviceSelector);
    if (index < 0 || static_cast<size_t>(index) >= visibleDevices.size()) return nullptr;
    return State().world.FindDevice(visibleDevices[static_cast<size_t>(index)]);
}

// The device enumeration of a GigE Vision interface: every value behind DeviceSelector belongs
// to the device at that index of the list as of the last update. Port calls run under the
// state lock, so the hooks may read the world.
std::vector<FeatureSpec> InterfaceModule::GigEFeatures() {
    using namespace interface_regs;
    auto ipv4 = [](const char* name, uint64_t address, Access access) {
        FeatureSpec f = IntegerFeature(name, address, access, 0, 0xFFFFFFFF);
        f.representation = "IPV4Address";
        return f;
    };
    auto mac = [](const char* name, uint64_t address) {
        FeatureSpec f = IntegerFeature(name, address, Access::RO, 0, 0xFFFFFFFFFFFF);
        // Eight bytes, because a 48-bit address does not fit the 4 bytes used for the IPv4 values.
        f.length = 8;
        f.representation = "MACAddress";
        return f;
    };
    // A read-only value of the selected device (zero when nothing is selected).
    auto selected = [this](FeatureSpec f, std::function<int64_t(const PluggedDevice&)> value) {
        // Tells the consumer's node map to drop its cached value when DeviceSelector changes;
        // otherwise it could go on showing the previous device's value.
        f.invalidators = {"DeviceSelector"};
        const size_t length = f.length;
        f.onRead = [this, value, length](std::vector<uint8_t>& bytes) {
            auto device = Selected();
            bytes = RegisterSpace::EncodeInt(device ? value(*device) : 0, length, Endian::Little);
        };
        return f;
    };
    // A force value kept per device: reads and writes go to the selected device's entry.
    auto force = [this](const char* name, uint64_t address, uint32_t PluggedDevice::*member) {
        // The member pointer picks which field of PluggedDevice is behind the register, so values
        // entered for one device are still there after selecting another and coming back. Writing
        // just stores the number; the camera's address changes when GevDeviceForceIP is executed.
        FeatureSpec f = IntegerFeature(name, address, Access::RW, 0, 0xFFFFFFFF);
        f.representation = "IPV4Address";
        f.invalidators = {"DeviceSelector"};
        f.onRead = [this, member](std::vector<uint8_t>& bytes) {
            auto device = Selected();
            bytes = RegisterSpace::EncodeInt(device ? (*device).*member : 0, 4, Endian::Little);
        };
        f.onWrite = [this, member](std::vector<uint8_t>& bytes) -> GC_ERROR {
            auto device = Selected();
            // A read without a selected device gives 0, but a write has nowhere to go and is
            // refused.
            if (!device) return GC_ERR_INVALID_INDEX;
            (*device).*member = static_cast<uint32_t>(RegisterSpace::DecodeInt(bytes, Endian::Little));
            return GC_ERR_SUCCESS;
        };
        return f;
    };

    std::vector<FeatureSpec> f;
    f.push_back(ipv4("GevInterfaceSubnetIPAddress", kSubnetIPAddress, Access::RO));
    f.push_back(ipv4("GevInterfaceSubnetMask", kSubnetMask, Access::RO));
    f.push_back(ipv4("GevInterfaceGateway", kGateway, Access::RO));
    f.push_back(mac("GevInterfaceMACAddress", kMACAddress));
    f.push_back(Category("DeviceEnumeration",
                         {"DeviceSelector", "DeviceID", "GevDeviceIPAddress", "GevDeviceSubnetMask", "GevDeviceGateway",
                          "GevDeviceMACAddress", "GevDeviceForceIPAddress", "GevDeviceForceSubnetMask",
                          "GevDeviceForceGateway", "GevDeviceForceIP"}));

    FeatureSpec selector = IntegerFeature("DeviceSelector", kDeviceSelector, Access::RW, 0, 0);
    // The upper limit comes from another feature whose read hook computes it from the list, so it
    // follows the list after an update.
    selector.pMax = "DeviceSelectorMaxValue";
    selector.onWrite = [this](std::vector<uint8_t>& bytes) -> GC_ERROR {
        const int64_t index = RegisterSpace::DecodeInt(bytes, Endian::Little);
        // With three devices 0 to 2 are accepted. An empty list still accepts 0, in line with the
        // maximum of 0 reported below; Selected() then gives null.
        return index >= 0 && static_cast<size_t>(index) < std::max<size_t>(visibleDevices.size(), 1)
                   ? GC_ERR_SUCCESS
                   : GC_ERR_INVALID_VALUE;
    };
    f.push_back(selector);
    FeatureSpec selectorMax = IntegerFeature("DeviceSelectorMaxValue", kDeviceSelectorMax, Access::RO, 0, 0xFFFF);
    selectorMax.onRead = [this](std::vector<uint8_t>& bytes) {
        // The test for an empty list is needed because size() - 1 is unsigned and would wrap to a
        // huge number.
        bytes = RegisterSpace::EncodeInt(visibleDevices.empty() ? 0 : visibleDevices.size() - 1, 4, Endian::Little);
    };
    f.push_back(selectorMax);

    FeatureSpec deviceId = RoText("DeviceID", kDeviceID);
    deviceId.invalidators = {"DeviceSelector"};
    deviceId.onRead = [this](std::vector<uint8_t>& bytes) {
        auto device = Selected();
        const std::string id = device ? device->Id() : std::string();
        // The whole field is zeroed first so that no tail of a longer ID remains. At most 63 of
        // the 64 bytes are copied, which leaves a terminating zero.
        std::fill(bytes.begin(), bytes.end(), uint8_t{0});
        std::copy(id.begin(), id.begin() + static_cast<std::ptrdiff_t>(std::min(id.size(), bytes.size() - 1)),
                  bytes.begin());
    };
    f.push_back(deviceId);
    f.push_back(selected(ipv4("GevDeviceIPAddress", kDeviceIPAddress, Access::RO),
                         [](const PluggedDevice& d) { return d.address; }));
    f.push_back(selected(ipv4("GevDeviceSubnetMask", kDeviceSubnetMask, Access::RO),
                         [](const PluggedDevice& d) { return d.netmask; }));
    f.push_back(selected(ipv4("GevDeviceGateway", kDeviceGateway, Access::RO),
                         [](const PluggedDevice& d) { return d.gateway; }));
    f.push_back(selected(mac("GevDeviceMACAddress", kDeviceMACAddress),
                         [](const PluggedDevice& d) { return static_cast<int64_t>(d.mac); }));
    f.push_back(force("GevDeviceForceIPAddress", kDeviceForceIPAddress, &PluggedDevice::forceAddress));
    f.push_back(force("GevDeviceForceSubnetMask", kDeviceForceSubnetMask, &PluggedDevice::forceNetmask));
    f.push_back(force("GevDeviceForceGateway", kDeviceForceGateway, &PluggedDevice::forceGateway));

    FeatureSpec forceIp = CommandFeature("GevDeviceForceIP", kDeviceForceIP);
    forceIp.onWrite = [this](std::vector<uint8_t>& bytes) -> GC_ERROR {
        // A write of zero runs nothing. Otherwise the device must be present, and address and
        // netmask must both have been set; the gateway may stay 0.
        if (RegisterSpace::DecodeInt(bytes, Endian::Little) != 0) {
            auto device = Selected();
            if (!device || !device->present || device->lost) return GC_ERR_INVALID_INDEX;
            if (device->forceAddress == 0 || device->forceNetmask == 0) return GC_ERR_INVALID_VALUE;
            // The camera keeps its ID and MAC and takes the temporary settings.
            device->address = device->forceAddress;
            device->netmask = device->forceNetmask;
            device->gateway = device->forceGateway;
        }
        // The bytes go back as zeros, since GenICam takes a command as finished once its register
        // no longer holds the command value.
        bytes.assign(bytes.size(), 0);
        return GC_ERR_SUCCESS;
    };
    f.push_back(forceIp);
    return f;
}

// The initialisers read the member plugged, so it has to be declared before camera and
// generation_. Camera and link generation are captured at opening: after a DeviceReset the module
// still refers to the old camera, and its generation no longer matches the device's.
DeviceModule::DeviceModule(std::shared_ptr<PluggedDevice> p, std::weak_ptr<InterfaceModule> parentInterface,
                           DEVICE_ACCESS_FLAGS accessFlags)
    : PortModule(Kind::Device),
      plugged(std::move(p)),
      parent(std::move(parentInterface)),
      access(accessFlags),
      camera(plugged->camera),
      generation_(plugged->linkGeneration.load()) {
    std::vector<FeatureSpec> f;
    f.push_back(Category("Root", {"DeviceInformation"}));
    f.push_back(Category("DeviceInformation", {"DeviceID", "DeviceVendorName", "DeviceModelName", "DeviceSerialNumber"}));
    f.push_back(RoText("DeviceID", 0x0000));
    f.push_back(RoText("DeviceVendorName", 0x0040));
    f.push_back(RoText("DeviceModelName", 0x0080));
    f.push_back(RoText("DeviceSerialNumber", 0x00C0));
    port_.Build(std::string("Kelvane simulated ") + Prefix() + " device", DescriptionStem("Device"), false, f);
    port_.registers.SetString(0x0000, plugged->Id());
    port_.registers.SetString(0x0040, plugged->config.vendor);
    port_.registers.SetString(0x0080, plugged->config.model);
    port_.registers.SetString(0x00C0, plugged->config.serial);
}

void DeviceModule::CheckLink() const {
    if (!LinkUp()) {
        throw Error(GC_ERR_IO, "the device " + plugged->Id() + " is lost; close and open it again");
    }
}

// The link is tested first, so a write to a lost device that is open read-only reports GC_ERR_IO
// and not denied access.
void RemotePortModule::CheckAccess(bool write) const {
    device_.CheckLink();
    if (write && device_.access == DEVICE_ACCESS_READONLY) {
        throw Error(GC_ERR_ACCESS_DENIED, "the device is open read-only");
    }
}

// ---- Data stream ---------------------------------------------------------------------------

StreamModule::StreamModule(DeviceModule& owner) : PortModule(Kind::Stream), device(owner) {
    // Makes a read-only 64-bit feature whose value is fetched at each read. The value function
    // runs with mutex_ held, which keeps the worker from changing the counter meanwhile. It must
    // not lock mutex_ again, and nobody may read these registers while holding it, as the mutex is
    // not recursive.
    auto counter = [this](const char* name, uint64_t address, std::function<uint64_t()> value) {
        FeatureSpec f = IntegerFeature(name, address, Access::RO, 0, INT64_MAX / 2);
        f.length = 8;
        f.onRead = [this, value](std::vector<uint8_t>& bytes) {
            std::lock_guard<std::mutex> lock(mutex_);
            bytes = RegisterSpace::EncodeInt(static_cast<int64_t>(value()), 8, Endian::Little);
        };
        return f;
    };
    std::vector<FeatureSpec> f;
    f.push_back(Category("Root", {"StreamInformation"}));
    f.push_back(Category("StreamInformation", {"StreamID", "StreamAnnouncedBufferCount", "StreamDeliveredFrameCount",
                                               "StreamLostFrameCount", "StreamStartedFrameCount"}));
    f.push_back(RoText("StreamID", 0x0000));
    f.push_back(counter("StreamAnnouncedBufferCount", 0x0040, [this] { return announced_.size(); }));
    f.push_back(counter("StreamDeliveredFrameCount", 0x0048, [this] { return delivered_; }));
    f.push_back(counter("StreamLostFrameCount", 0x0050, [this] { return underruns_; }));
    f.push_back(counter("StreamStartedFrameCount", 0x0058, [this] { return started_; }));
    port_.Build(std::string("Kelvane simulated ") + Prefix() + " data stream", DescriptionStem("DataStream"), true, f);
    port_.registers.SetString(0x0000, kStreamId);
}

// Needed because destroying a std::thread that is still joinable ends the process. After an
// earlier Shutdown this call finds nothing left to join.
StreamModule::~StreamModule() { Shutdown(); }

// announced_ owns the buffers, while input_ and output_ hold raw pointers, so a buffer must stay
// in announced_ for as long as it is in a queue. Memory allocated for the buffer comes in through
// owned and is freed with the BufferObject; otherwise base belongs to the consumer.
std::shared_ptr<BufferObject> StreamModule::Announce(uint8_t* base, size_t size, void* userPtr,
                                                     std::unique_ptr<uint8_t[]> owned) {
    if (size == 0) throw Error(GC_ERR_INVALID_PARAMETER, "a buffer needs a size");
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& buffer : announced_) {
        // Memory passed in owned is new and cannot have been announced before, so just the
        // consumer's memory is compared.
        if (owned == nullptr && buffer->base == base) {
            throw Error(GC_ERR_RESOURCE_IN_USE, "this memory is already announced");
        }
    }
    auto buffer = std::make_shared<BufferObject>();
    buffer->stream = this;
    buffer->base = base;
    buffer->size = size;
    buffer->userPtr = userPtr;
    buffer->owned = std::move(owned);
    announced_.push_back(buffer);
    return buffer;
}

void StreamModule::Revoke(BufferObject& buffer, void** pBuffer, void** pPrivate) {
    std::lock_guard<std::mutex> lock(mutex_);
    // This test protects the raw pointers in the queues and the worker's writes. A filled buffer
    // waiting in output_ is refused as well, until it is fetched or flushed.
    if (buffer.state != BufferObject::State::Unqueued) {
        throw Error(GC_ERR_RESOURCE_IN_USE, "the buffer is queued or being filled; flush it first");
    }
    // Memory owned by the buffer is reported as null, since it is freed with the object and the
    // consumer must not free it. Both results are read before the erase below, which may drop the
    // last reference.
    if (pBuffer != nullptr) *pBuffer = buffer.owned ? nullptr : buffer.base;
    if (pPrivate != nullptr) *pPrivate = buffer.userPtr;
    for (auto it = announced_.begin(); it != announced_.end(); ++it) {
        if (it->get() == &buffer) {
            announced_.erase(it);
            break;
        }
    }
}

void StreamModule::Queue(BufferObject& buffer) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (buffer.state != BufferObject::State::Unqueued) {
        throw Error(GC_ERR_RESOURCE_IN_USE, "the buffer is already queued");
    }
    buffer.state = BufferObject::State::Queued;
    // No notification is needed: the worker looks at input_ when its next frame is due, and it
    // waits on changed_ only to be stopped.
    input_.push_back(&buffer);
}

// Moves whole queues at once. A buffer in the Filling state is in neither queue and not Unqueued,
// so no operation touches it; the worker puts it in output_ when it is done.
void StreamModule::Flush(ACQ_QUEUE_TYPE operation) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto unqueue = [](std::deque<BufferObject*>& queue) {
        for (auto* buffer : queue) buffer->state = BufferObject::State::Unqueued;
        queue.clear();
    };
    switch (operation) {
        case ACQ_QUEUE_INPUT_TO_OUTPUT:
            // These buffers reach the consumer without an image. With newData off, BufferInfo
            // reports no image and a filled size of 0, even if an older frame was described
            // before. The waiters are woken, but delivered_ does not count them.
            for (auto* buffer : input_) {
                buffer->state = BufferObject::State::Output;
                buffer->facts.newData = false;
                output_.push_back(buffer);
            }
            input_.clear();
            changed_.notify_all();
            break;
        case ACQ_QUEUE_OUTPUT_DISCARD:
            unqueue(output_);
            break;
        case ACQ_QUEUE_ALL_TO_INPUT:
            // Takes the filled buffers back first, so the shared code below finds them Unqueued.
            // Buffers already in input_ keep their place and the others follow in announcing
            // order: with B queued, A unqueued and C in output_, the result is B, A, C.
            unqueue(output_);
            [[fallthrough]];
        case ACQ_QUEUE_UNQUEUED_TO_INPUT:
            for (auto& buffer : announced_) {
                if (buffer->state == BufferObject::State::Unqueued) {
                    buffer->state = BufferObject::State::Queued;
                    input_.push_back(buffer.get());
                }
            }
            break;
        case ACQ_QUEUE_ALL_DISCARD:
            unqueue(input_);
            unqueue(output_);
            break;
        default:
            throw Error(GC_ERR_INVALID_PARAMETER, "unknown flush operation " + std::to_string(operation));
    }
}

// Starts a worker for a fresh run, after reaping one that ended by itself. mutex_ is released
// between the check and the second lock, so calls to Start and Stop on one stream must be
// serialised by the caller.
void StreamModule::Start(uint64_t numToAcquire) {
    device.CheckLink();
    if (numToAcquire == 0) throw Error(GC_ERR_INVALID_PARAMETER, "zero frames to acquire");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (grabbing_) throw Error(GC_ERR_RESOURCE_IN_USE, "the acquisition is already running");
        if (closed_) throw Error(GC_ERR_INVALID_HANDLE, "the stream is closed");
    }
    // Assigning to a worker_ that is still joinable would end the process. The join is made
    // without mutex_, which the old thread may still hold or need on its way out.
    JoinWorker();  // a finished count-limited run
    std::lock_guard<std::mutex> lock(mutex_);
    grabbing_ = true;
    stopRequested_ = false;
    numToAcquire_ = numToAcquire;
    // The counters of this run start again, so frame IDs begin at 1. delivered_, underruns_ and
    // started_ go on counting over the life of the stream.
    deliveredSinceStart_ = 0;
    frameCounter_ = 0;
    ++started_;
    worker_ = std::thread([this] { Run(); });
}

// Stopping leaves the queues as they are, so frames already in output_ can still be fetched. A
// frame being rendered is finished and delivered before the join returns.
void StreamModule::Stop(bool mustBeRunning) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A count-limited run has cleared grabbing_ by itself, but its thread is still joinable,
        // so the first Stop after it succeeds.
        if (!grabbing_ && !worker_.joinable() && mustBeRunning) {
            throw Error(GC_ERR_RESOURCE_IN_USE, "the acquisition is not running");
        }
        grabbing_ = false;
        stopRequested_ = true;
        ++stopGeneration_;  // ends the waits of consumers
        changed_.notify_all();
    }
    JoinWorker();
}

// Must be called without mutex_: the worker needs it to see the stop request, and a caller holding
// it would wait forever.
void StreamModule::JoinWorker() {
    if (worker_.joinable()) worker_.join();
}

// Like Stop, but for good: closed_ is not reset here, makes Start refuse and ends the waits of
// consumers. It may be called repeatedly, and is, from CloseStream, CloseLibrary and the
// destructor.
void StreamModule::Shutdown() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        grabbing_ = false;
        stopRequested_ = true;
        ++stopGeneration_;
        changed_.notify_all();
    }
    JoinWorker();
}

// Returns a copy of the references, so the caller can walk it without mutex_ and the buffers live
// at least as long as the copy.
std::vector<std::shared_ptr<BufferObject>> StreamModule::AnnouncedBuffers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return announced_;
}

// The worker's loop: wait for the next frame time, take a buffer from input_, render into it and
// put it in output_. mutex_ is held for the bookkeeping and released for camera calls and
// rendering, so consumers are not held up by a slow frame.
void StreamModule::Run() {
    using Clock = std::chrono::steady_clock;
    FrameRenderer renderer;
    std::vector<uint8_t> spill;  // for a frame larger than its buffer
    // Everything the thread needs from its device, held for its whole run: the device module
    // may go away before the thread is joined when a process ends without closing.
    const std::shared_ptr<Camera> camera = device.camera;
    const std::shared_ptr<PluggedDevice> plugged = device.plugged;
    const uint64_t generation = device.Generation();
    auto next = Clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        // next starts at the present, so the first frame is due at once. The wait ends at the
        // frame time or on a stop request; wake-ups meant for consumers fail the predicate and it
        // waits on.
        changed_.wait_until(lock, next, [this] { return stopRequested_; });
        if (stopRequested_) break;
        lock.unlock();
        // Read anew for each frame, so a changed setting applies from the next frame on. frameRate
        // must be above zero; at 50 the step is 20 ms.
        const Camera::FrameSetup setup = camera->CurrentSetup();
        next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / setup.frameRate));
        const auto now = Clock::now();
        if (next < now) next = now;  // fell behind: no burst to catch up
        // The generation is compared first, so a camera whose link is broken is not asked for a
        // frame. The thread does not end then, but keeps ticking without output until it is
        // stopped.
        const bool produce = plugged->linkGeneration.load() == generation && camera->TakeFrame();
        lock.lock();
        if (!produce || stopRequested_) continue;
        // Numbered before looking for a buffer. If frames 1 and 2 are delivered and none is free
        // for the third, the next delivered frame has ID 4 and underruns_ is 1.
        const uint64_t frameId = ++frameCounter_;
        if (input_.empty()) {
            ++underruns_;  // the frame is lost and its ID stays a gap
            continue;
        }
        BufferObject* buffer = input_.front();
        input_.pop_front();
        // From here the buffer is in no queue, and its state keeps Revoke and Flush away from it.
        // That is what allows writing to its memory with mutex_ released.
        buffer->state = BufferObject::State::Filling;
        lock.unlock();

        FrameParams params = setup.params;
        params.frameIndex = frameId;
        const size_t imageBytes = ImageBytes(*params.format, params.width, params.height);
        const size_t payload = setup.imageOffset + imageBytes;
        BufferObject::Facts facts;
        facts.params = params;
        facts.imageOffset = setup.imageOffset;
        facts.frameId = frameId;
        facts.dataSize = payload;
        facts.newData = true;
        facts.timestampNs = NowNs();
        if (payload <= buffer->size) {
            // The bytes ahead of the image are cleared, so nothing from an earlier frame remains
            // there.
            std::memset(buffer->base, 0, setup.imageOffset);
            renderer.Render(params, buffer->base + setup.imageOffset);
            facts.sizeFilled = payload;
            facts.deliveredHeight = params.height;
        } else {
            // Deliver what fits, flagged, instead of writing past the consumer's memory.
            spill.assign(payload, 0);
            renderer.Render(params, spill.data() + setup.imageOffset);
            std::memcpy(buffer->base, spill.data(), buffer->size);
            const size_t rowBytes = ImageBytes(*params.format, params.width, 1);
            facts.sizeFilled = buffer->size;
            facts.incomplete = true;
            facts.dataLargerThanBuffer = true;
            // Counts whole rows only: for Mono8, 640 pixels wide with no offset, a buffer of 6500
            // bytes holds 10 rows and 100 bytes of an eleventh. A buffer that ends before the
            // image starts gives 0, and the test also keeps the unsigned subtraction from
            // wrapping.
            facts.deliveredHeight = buffer->size > setup.imageOffset ? (buffer->size - setup.imageOffset) / rowBytes : 0;
        }

        lock.lock();
        // The facts are collected in a local and stored under mutex_, because BufferInfo may read
        // them from another thread at any moment.
        buffer->facts = facts;
        buffer->state = BufferObject::State::Output;
        output_.push_back(buffer);
        ++delivered_;
        ++deliveredSinceStart_;
        changed_.notify_all();
        // Incomplete frames count towards the limit, lost ones do not. Leaving here clears
        // grabbing_ but not worker_, which is joined by the next Start, Stop or Shutdown.
        if (numToAcquire_ != GENTL_INFINITE && deliveredSinceStart_ >= numToAcquire_) {
            grabbing_ = false;
            break;
        }
    }
}

InfoValue StreamModule::Info(STREAM_INFO_CMD command) {
    // Asks the camera before taking mutex_, so that the stream's lock is not held during a call
    // into the camera, as in Run.
    const size_t payload = device.camera->CurrentSetup().payloadSize;
    std::lock_guard<std::mutex> lock(mutex_);
    switch (command) {
        case STREAM_INFO_ID: return InfoValue::String(kStreamId);
        case STREAM_INFO_NUM_DELIVERED: return InfoValue::UInt64(delivered_);
        case STREAM_INFO_NUM_UNDERRUN: return InfoValue::UInt64(underruns_);
        case STREAM_INFO_NUM_ANNOUNCED: return InfoValue::SizeT(announced_.size());
        case STREAM_INFO_NUM_QUEUED: return InfoValue::SizeT(input_.size());
        case STREAM_INFO_NUM_AWAIT_DELIVERY: return InfoValue::SizeT(output_.size());
        case STREAM_INFO_NUM_STARTED: return InfoValue::UInt64(started_);
        case STREAM_INFO_PAYLOAD_SIZE: return InfoValue::SizeT(payload);
        case STREAM_INFO_IS_GRABBING: return InfoValue::Bool8(grabbing_);
        case STREAM_INFO_DEFINES_PAYLOADSIZE: return InfoValue::Bool8(true);
        case STREAM_INFO_TLTYPE: return InfoValue::String(TlTypeName());
        case STREAM_INFO_NUM_CHUNKS_MAX: return InfoValue::SizeT(0);
        case STREAM_INFO_BUF_ANNOUNCE_MIN: return InfoValue::SizeT(1);
        case STREAM_INFO_BUF_ALIGNMENT: return InfoValue::SizeT(1);
        default: throw Error(GC_ERR_NOT_IMPLEMENTED, "unknown stream info command " + std::to_string(command));
    }
}

InfoValue StreamModule::BufferInfo(BufferObject& b, BUFFER_INFO_CMD command) {
    std::lock_guard<std::mutex> lock(mutex_);
    const BufferObject::Facts& f = b.facts;
    // Frame IDs start at 1, so 0 marks a buffer that has not been filled. This also guards
    // params.format, which is dereferenced below for filled buffers alone. A buffer flushed from
    // input to output may be filled by an older frame yet have no new data; it then reports that
    // frame's width, but no image and no size.
    const bool filled = f.frameId != 0;
    const bool hasImage = filled && f.newData;
    switch (command) {
        case BUFFER_INFO_BASE: return InfoValue::Ptr(b.base);
        case BUFFER_INFO_SIZE: return InfoValue::SizeT(b.size);
        case BUFFER_INFO_USER_PTR: return InfoValue::Ptr(b.userPtr);
        case BUFFER_INFO_TIMESTAMP: return InfoValue::UInt64(f.timestampNs);
        case BUFFER_INFO_TIMESTAMP_NS: return InfoValue::UInt64(f.timestampNs);
        case BUFFER_INFO_NEW_DATA: return InfoValue::Bool8(f.newData);
        case BUFFER_INFO_IS_QUEUED: return InfoValue::Bool8(b.state == BufferObject::State::Queued);
        case BUFFER_INFO_IS_ACQUIRING: return InfoValue::Bool8(b.state == BufferObject::State::Filling);
        case BUFFER_INFO_IS_INCOMPLETE: return InfoValue::Bool8(f.incomplete);
        case BUFFER_INFO_TLTYPE: return InfoValue::String(TlTypeName());
        case BUFFER_INFO_SIZE_FILLED: return InfoValue::SizeT(hasImage ? f.sizeFilled : 0);
        case BUFFER_INFO_DATA_SIZE: return InfoValue::SizeT(hasImage ? f.dataSize : 0);
        case BUFFER_INFO_WIDTH: return InfoValue::SizeT(filled ? f.params.width : 0);
        case BUFFER_INFO_HEIGHT: return InfoValue::SizeT(filled ? f.params.height : 0);
        case BUFFER_INFO_XOFFSET: return InfoValue::SizeT(filled ? f.params.offsetX : 0);
        case BUFFER_INFO_YOFFSET: return InfoValue::SizeT(filled ? f.params.offsetY : 0);
        case BUFFER_INFO_XPADDING: return InfoValue::SizeT(0);
        case BUFFER_INFO_YPADDING: return InfoValue::SizeT(0);
        case BUFFER_INFO_FRAMEID: return InfoValue::UInt64(f.frameId);
        case BUFFER_INFO_IMAGEPRESENT: return InfoValue::Bool8(hasImage);
        case BUFFER_INFO_IMAGEOFFSET: return InfoValue::SizeT(f.imageOffset);
        case BUFFER_INFO_PAYLOADTYPE: return InfoValue::SizeT(PAYLOAD_TYPE_IMAGE);
        case BUFFER_INFO_PIXELFORMAT: return InfoValue::UInt64(filled ? f.params.format->pfnc : 0);
        case BUFFER_INFO_PIXELFORMAT_NAMESPACE: return InfoValue::UInt64(PIXELFORMAT_NAMESPACE_PFNC_32BIT);
        case BUFFER_INFO_DELIVERED_IMAGEHEIGHT: return InfoValue::SizeT(hasImage ? f.deliveredHeight : 0);
        case BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE: return InfoValue::SizeT(0);
        case BUFFER_INFO_CHUNKLAYOUTID: return InfoValue::UInt64(0);
        case BUFFER_INFO_PIXEL_ENDIANNESS: return InfoValue::Int32(PIXELENDIANNESS_LITTLE);
        case BUFFER_INFO_DATA_LARGER_THAN_BUFFER: return InfoValue::Bool8(f.dataLargerThanBuffer);
        case BUFFER_INFO_CONTAINS_CHUNKDATA: return InfoValue::Bool8(false);
        default: throw Error(GC_ERR_NOT_IMPLEMENTED, "unknown buffer info command " + std::to_string(command));
    }
}

// The index is the position in announced_, so it shifts when an earlier buffer is revoked: after
// revoking index 0, the buffer at 2 is found at 1. The returned pointer is not owning and holds
// until the buffer is revoked.
BufferObject* StreamModule::BufferAt(uint32_t index) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index >= announced_.size()) throw Error(GC_ERR_INVALID_INDEX, "no announced buffer at this index");
    return announced_[index].get();
}

std::shared_ptr<EventObject> StreamModule::RegisterEvent(EVENT_TYPE type) {
    if (type != EVENT_NEW_BUFFER) {
        throw Error(GC_ERR_NOT_IMPLEMENTED, "a data stream fires only new-buffer events");
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (newBufferEvent_) throw Error(GC_ERR_RESOURCE_IN_USE, "the new-buffer event is already registered");
    // shared_from_this requires the stream itself to be held by a shared_ptr, so no event can be
    // registered from its constructor or on a stream on the stack.
    newBufferEvent_ = std::make_shared<EventObject>(type, std::static_pointer_cast<StreamModule>(shared_from_this()));
    return newBufferEvent_;
}

void StreamModule::UnregisterEvent(EVENT_TYPE type) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (type != EVENT_NEW_BUFFER || !newBufferEvent_) throw Error(GC_ERR_NOT_AVAILABLE, "the event is not registered");
    // Set before the reset, while the stream can still reach the event. A consumer inside
    // WaitNewBuffer must hold a reference of its own, as this one goes away here.
    newBufferEvent_->killPending = true;  // a consumer still waiting on it returns
    newBufferEvent_.reset();
    changed_.notify_all();
}

// Hands out the oldest filled buffer, waiting for one if needed. The results are ranked: a pending
// kill comes first, then a buffer, then a stop or close, then the timeout. Frames filled before a
// stop are therefore still delivered.
void StreamModule::WaitNewBuffer(EventObject& event, EVENT_NEW_BUFFER_DATA& data, uint64_t timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Compared with the value at entry, so a stop ends the waits already running but not later
    // ones: a wait entered at 3 returns when Stop makes it 4, and one entered at 4 waits normally.
    const uint64_t generation = stopGeneration_;
    auto ready = [&] { return event.killPending || !output_.empty() || stopGeneration_ != generation || closed_; };
    if (timeoutMs == GENTL_INFINITE) {
        changed_.wait(lock, ready);
    } else {
        // The cap keeps the deadline from overflowing: 2^40 ms are about 1.1e18 ns, which fits a
        // signed 64-bit count, while a larger timeout might not. A timeout of 0 just polls.
        changed_.wait_for(lock, std::chrono::milliseconds(std::min<uint64_t>(timeoutMs, 1ull << 40)), ready);
    }
    if (event.killPending) {
        // Cleared by the wait that it ends, so one kill ends one wait and the event can be used
        // again.
        event.killPending = false;
        throw Error(GC_ERR_ABORT, "the wait was ended by EventKill");
    }
    if (!output_.empty()) {
        BufferObject* buffer = output_.front();
        output_.pop_front();
        // The buffer now belongs to the consumer, who has to queue it again before it can be
        // filled once more.
        buffer->state = BufferObject::State::Unqueued;
        data.BufferHandle = buffer;
        data.pUserPointer = buffer->userPtr;
        return;
    }
    if (closed_ || stopGeneration_ != generation) {
        throw Error(GC_ERR_ABORT, "the acquisition was stopped while waiting");
    }
    throw Error(GC_ERR_TIMEOUT, "no buffer was filled in time");
}

// The flag stays set if nobody is waiting and ends the next wait at once. Several kills before
// that wait count as one.
void StreamModule::Kill(EventObject& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    event.killPending = true;
    changed_.notify_all();
}

// Discards filled buffers like ACQ_QUEUE_OUTPUT_DISCARD. They become Unqueued and do not go back
// to input_ by themselves.
void StreamModule::FlushEvent(EventObject&) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto* buffer : output_) buffer->state = BufferObject::State::Unqueued;
    output_.clear();
}

// Counts frames put in output_ since the stream was made, fetched or not; buffers moved there by a
// flush are not included.
uint64_t StreamModule::FiredCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return delivered_;
}

size_t StreamModule::OutputCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_.size();
}

// ---- Closing -------------------------------------------------------------------------------

void CloseStream(StreamModule& stream) {
    // The worker has to be gone first, as it writes to buffers whose registry entries are dropped
    // next. The stream's own entry goes last: removing it may destroy the stream, so nothing may
    // use the reference afterwards.
    stream.Shutdown();
    for (const auto& buffer : stream.AnnouncedBuffers()) Unregister(buffer.get());
    UnregisterEventsOf(stream, EVENT_NEW_BUFFER);
    stream.device.stream.reset();
    Unregister(&stream);
}

void CloseDevice(DeviceModule& device) {
    // The stream goes first because it holds a plain reference to this device. The entry in
    // openDevices is erased while plugged can still be read, since the last Unregister may destroy
    // the device.
    if (device.stream) CloseStream(*device.stream);
    if (device.remotePort) Unregister(device.remotePort.get());
    State().world.openDevices.erase(device.plugged->Id());
    Unregister(&device);
}

}  // namespace ksim
