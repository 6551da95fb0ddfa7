// The library's state: start and stop, the handle registry, injected faults, and where the
// configuration comes from.

#include "data_stream.h"
#include "never_destroyed.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace ksim {
namespace {

// Made once and never destroyed: a consumer may call in while the process exits (GCCloseLib
// from an exit handler, or a call of another thread that returns then), after the destructors
// of this library's static objects have run. The references have nothing to destroy.
std::unique_ptr<Producer>& g_producer = NeverDestroyed<std::unique_ptr<Producer>>();
// The key is the object's own address, which is also the handle a caller passes in, so an entry
// both proves a handle valid and keeps its object alive. Lookups return a further shared_ptr, so
// an object erased during a call lasts until that call lets go of it.
std::unordered_map<const void*, std::shared_ptr<Object>>& g_registry =
    NeverDestroyed<std::unordered_map<const void*, std::shared_ptr<Object>>>();
std::mutex& g_faultMutex = NeverDestroyed<std::mutex>();
// Faults have a mutex of their own, so setting or taking one needs no state lock. Each entry is
// used up by the first TakeFault that finds it.
std::map<std::string, GC_ERROR>& g_faults = NeverDestroyed<std::map<std::string, GC_ERROR>>();
std::map<std::pair<std::string, int32_t>, GC_ERROR>& g_infoFaults =
    NeverDestroyed<std::map<std::pair<std::string, int32_t>, GC_ERROR>>();

// Far more than any camera set needs; a larger file is a mistake, not a configuration.
constexpr off_t kMaxConfigBytes = 1 << 20;

// Reads a regular file only: a FIFO would block the load and a device could be read without end.
std::string ReadFile(const std::string& path) {
    auto refuse = [&](const std::string& why) {
        throw Error(GC_ERR_INVALID_PARAMETER, "cannot read the configuration file '" + path + "': " + why);
    };
    // O_NONBLOCK makes the open of a FIFO return at once, so the checks below can refuse it, and
    // O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        refuse(std::strerror(errno));
    }
    std::string text;
    // Failures are collected here rather than thrown on the spot, so that the descriptor is closed
    // before refuse throws.
    std::string problem;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        problem = std::strerror(errno);
    } else if (S_ISDIR(info.st_mode)) {
        problem = "it is a directory";
    } else if (!S_ISREG(info.st_mode)) {
        problem = "it is not a regular file";
    } else if (info.st_size > kMaxConfigBytes) {
        problem = "it is larger than " + std::to_string(kMaxConfigBytes) + " bytes";
    } else {
        // Bounded even if the file grows while it is read.
        text.resize(static_cast<size_t>(kMaxConfigBytes) + 1);
        size_t length = 0;
        while (length < text.size()) {
            const ssize_t got = ::read(fd, &text[length], text.size() - length);
            // A signal that interrupts the read is no failure; the same read is tried again.
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                problem = std::strerror(errno);
                break;
            }
            if (got == 0) break;
            length += static_cast<size_t>(got);
        }
        // The buffer is one byte longer than the limit, which tells a full file from an oversized
        // one: 1048576 bytes pass, while reading byte 1048577 proves the file too large.
        if (length > static_cast<size_t>(kMaxConfigBytes)) {
            problem = "it is larger than " + std::to_string(kMaxConfigBytes) + " bytes";
        }
        text.resize(length);
    }
    ::close(fd);
    if (!problem.empty()) {
        refuse(problem);
    }
    return text;
}

}  // namespace

// Asks the dynamic loader which loaded object contains this very function. The result is empty
// when the loader cannot tell, and DirectoryOf then falls back to the current directory.
std::string OwnPath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OwnPath), &info) != 0 && info.dli_fname != nullptr) {
        return info.dli_fname;
    }
    return {};
}

namespace {

// "/a/b.so" gives "/a" and "b.so" gives ".". A file in the root gives an empty string, which still
// works because LoadConfig appends a name that starts with a slash.
std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Only whether something is there: opening it could block (a FIFO). ReadFile refuses what is
// not a regular file.
bool FileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// The configuration in force: named by the environment, else beside the library, else built in.
SimConfig LoadConfig(const std::string& libraryPath) {
    const TransportKind kind = ThisTransport();
    const char* variable = kind == TransportKind::GigE ? "KELVANE_SIM_GEV_CONFIG" : "KELVANE_SIM_U3V_CONFIG";
    std::string path;
    // A variable set to nothing counts as unset. Once a file is named there is no fallback: if it
    // is missing, ReadFile throws instead of the defaults being used.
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
        // Only the parsing sits in the try block, because ReadFile's errors already name the path.
        return ParseConfig(kind, text);
    } catch (const std::runtime_error& e) {
        throw Error(GC_ERR_INVALID_PARAMETER, "invalid configuration '" + path + "': " + e.what());
    }
}

}  // namespace

// ---- Library state -------------------------------------------------------------------------

std::recursive_mutex& StateMutex() {
    // Recursive, so a thread that holds the state lock may enter code that takes it again without
    // blocking itself.
    static std::recursive_mutex& mutex = NeverDestroyed<std::recursive_mutex>();
    return mutex;
}

UpdateStallState& UpdateStalls() {
    static UpdateStallState& stalls = NeverDestroyed<UpdateStallState>();
    return stalls;
}

bool Initialised() { return g_producer != nullptr; }

// Throws rather than returning null, so some callers use it purely as a check that the library is
// started and ignore the result.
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
    // The stall time lives outside the Producer, so it is written only once LoadConfig has
    // succeeded. CloseLibrary does not reset it; the next start overwrites it.
    UpdateStalls().ms = producer->world.config.updateStallMs;
    for (const auto& itf : producer->world.config.interfaces) {
        auto plugged = std::make_shared<PluggedInterface>();
        plugged->config = itf;
        producer->world.interfaces.push_back(plugged);
    }
    for (const auto& cam : producer->world.config.cameras) {
        auto plugged = std::make_shared<PluggedDevice>();
        plugged->config = cam;
        plugged->busy = cam.busy;
        // The world is passed in because g_producer is still empty at this point and State() would
        // throw.
        PowerOn(plugged, producer->world);
        producer->world.devices.push_back(plugged);
    }
    g_producer = std::move(producer);
}

// Streams are shut down first, then waits on events are ended, and only then are the objects
// released. The streams are gathered into a list of their own so that Shutdown does not run while
// the registry is being iterated.
void CloseLibrary() {
    State();
    std::vector<std::shared_ptr<StreamModule>> streams;
    for (auto& [handle, object] : g_registry) {
        if (object->kind == Kind::Stream) streams.push_back(std::static_pointer_cast<StreamModule>(object));
    }
    for (auto& stream : streams) stream->Shutdown();
    for (auto& [handle, object] : g_registry) {
        if (object->kind == Kind::Event) static_cast<EventObject&>(*object).Close();
    }
    // The objects go before the producer, so a destructor that runs here still finds g_producer
    // set.
    g_registry.clear();
    g_producer.reset();
}

// The key is the address of the Object part, while CloseStream and CloseDevice unregister by the
// address of the derived module, so the two must be the same address.
void Register(const std::shared_ptr<Object>& object) { g_registry[object.get()] = object; }

void Unregister(const void* handle) { g_registry.erase(handle); }

std::shared_ptr<EventObject> FindEvent(const void* source, EVENT_TYPE type) {
    for (const auto& [handle, object] : g_registry) {
        if (object->kind != Kind::Event) continue;
        auto event = std::static_pointer_cast<EventObject>(object);
        if (event->source == source && event->type == type) return event;
    }
    return nullptr;
}

// Close comes before the erase so that pending waits are woken. The iterator moves on through
// erase's return value or the increment, but not both, or an entry would be skipped.
void CloseEvents(const void* source) {
    for (auto it = g_registry.begin(); it != g_registry.end();) {
        auto* event = it->second->kind == Kind::Event ? static_cast<EventObject*>(it->second.get()) : nullptr;
        if (event != nullptr && event->source == source) {
            event->Close();
            it = g_registry.erase(it);
        } else {
            ++it;
        }
    }
}

// The local shared_ptr keeps the event alive until Unregister has removed its entry.
void CloseEvent(const void* source, EVENT_TYPE type) {
    auto event = FindEvent(source, type);
    if (!event) throw Error(GC_ERR_NOT_AVAILABLE, "the event is not registered");
    event->Close();
    Unregister(event.get());
}

std::shared_ptr<Object> LookupObject(const void* handle) {
    // Checked first so that a call before the start reports GC_ERR_NOT_INITIALIZED and not an
    // invalid handle.
    State();
    auto it = g_registry.find(handle);
    if (handle == nullptr || it == g_registry.end()) {
        throw Error(GC_ERR_INVALID_HANDLE, "unknown or closed handle");
    }
    return it->second;
}

// The cast has no runtime check of its own: the kind comparison is what makes it valid, so callers
// must pass the Kind that belongs to T.
template <typename T>
std::shared_ptr<T> Lookup(const void* handle, Kind kind) {
    auto object = LookupObject(handle);
    if (object->kind != kind) {
        throw Error(GC_ERR_INVALID_HANDLE, "the handle is of another kind of module");
    }
    return std::static_pointer_cast<T>(object);
}

// The template's body is in this source file, so a type that other sources look up needs its
// instantiation here or the program does not link.
template std::shared_ptr<SystemModule> Lookup<SystemModule>(const void*, Kind);
template std::shared_ptr<InterfaceModule> Lookup<InterfaceModule>(const void*, Kind);
template std::shared_ptr<DeviceModule> Lookup<DeviceModule>(const void*, Kind);
template std::shared_ptr<StreamModule> Lookup<StreamModule>(const void*, Kind);
template std::shared_ptr<BufferObject> Lookup<BufferObject>(const void*, Kind);
template std::shared_ptr<EventObject> Lookup<EventObject>(const void*, Kind);

std::shared_ptr<PortModule> LookupPort(const void* handle) {
    // A kind may be listed only if its class derives from PortModule, since the cast is unchecked.
    // Buffers and events end in the default branch.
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

void InjectFault(const std::string& function, GC_ERROR error) {
    std::lock_guard<std::mutex> lock(g_faultMutex);
    if (error == GC_ERR_SUCCESS) {
        g_faults.erase(function);
    } else {
        g_faults[function] = error;
    }
}

// Hands out a fault once: after InjectFault(f, GC_ERR_IO) the first call for f returns GC_ERR_IO
// and the next GC_ERR_SUCCESS. Injecting again before that replaces the error and does not queue a
// second one.
GC_ERROR TakeFault(const char* function) {
    std::lock_guard<std::mutex> lock(g_faultMutex);
    auto it = g_faults.find(function);
    if (it == g_faults.end()) return GC_ERR_SUCCESS;
    const GC_ERROR error = it->second;
    g_faults.erase(it);
    return error;
}

void InjectInfoFault(const std::string& function, int32_t command, GC_ERROR error) {
    std::lock_guard<std::mutex> lock(g_faultMutex);
    if (error == GC_ERR_SUCCESS) {
        g_infoFaults.erase({function, command});
    } else {
        g_infoFaults[{function, command}] = error;
    }
}

// Works like TakeFault, but the command is part of the key, so a fault set for one command leaves
// the function's other commands alone.
GC_ERROR TakeInfoFault(const char* function, int32_t command) {
    std::lock_guard<std::mutex> lock(g_faultMutex);
    auto it = g_infoFaults.find({function, command});
    if (it == g_infoFaults.end()) return GC_ERR_SUCCESS;
    const GC_ERROR error = it->second;
    g_infoFaults.erase(it);
    return error;
}

uint64_t NowNs() {
    // Time counts from the first call, not from boot. The origin is fixed before the second clock
    // reading, so the difference cannot be negative.
    static const auto origin = std::chrono::steady_clock::now();
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - origin).count());
}

// ---- Closing -------------------------------------------------------------------------------

void CloseStream(StreamModule& stream) {
    // The stream stops before its buffers and events lose their handles, so it is no longer
    // working when they go.
    stream.Shutdown();
    for (const auto& buffer : stream.AnnouncedBuffers()) Unregister(buffer.get());
    CloseEvents(&stream);
    stream.device.stream.reset();
    // Must stay last: the device has already dropped its reference, so this may release the final
    // one and end the life of stream.
    Unregister(&stream);
}

void CloseDevice(DeviceModule& device) {
    if (device.stream) CloseStream(*device.stream);
    if (device.remotePort) Unregister(device.remotePort.get());
    // The sink fires with this module's address as the source, so it is detached before the events
    // and the module go.
    device.camera->SetEventSink(nullptr);
    CloseEvents(&device);
    // Needs device.plugged for the ID, so it has to come before the Unregister that may destroy
    // the device.
    State().world.openDevices.erase(device.plugged->Id());
    Unregister(&device);
}

}  // namespace ksim

