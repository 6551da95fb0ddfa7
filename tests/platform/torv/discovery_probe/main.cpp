// Discovers cameras as a program does when it starts: every producer file of the GenTL path is
// loaded and its cameras are counted. One line per file on standard output, "loaded <path>:
// <n> cameras" or "refused <path>: <the SDK's error text>". The SDK is linked into this program,
// so its trial helper is looked up beside it. Then it closes the SDK and prints "closed".
// Further, by environment:
//  - KELVANE_PROBE_IGNORE_SIGCHLD=1: a program that ignores SIGCHLD;
//  - KELVANE_PROBE_PARALLEL=1: each file in a thread of its own, all at once; a file still not
//    done after KELVANE_PROBE_WAIT_MS (default 30000) is "pending <path>", left to its thread;
//  - KELVANE_PROBE_RESTART_DURING_LOAD=1: the first file is loaded in a thread of its own while
//    the SDK is closed 200 ms in and started again; then it is loaded once more ("again
//    loaded <path>: ..."), as a program that restarts the SDK while it still starts up does;
//  - KELVANE_PROBE_ROUNDS: loads every file that many times over, one after the other (default
//    once); the lines of round n after the first begin with "round <n> ";
//  - KELVANE_PROBE_LINGER_MS: stays up that long after the SDK is closed, as a program goes on
//    after giving up a producer.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "torv/torv.h"

namespace {

std::string LastErrorText() {
    int code = 0;
    size_t size = 0;
    if (TORV_Library_GetLastError(&code, nullptr, &size) != 0 || size == 0) {
        return std::string();
    }
    std::string text(size, '\0');
    TORV_Library_GetLastError(&code, &text[0], &size);
    return text.substr(0, size - 1);
}

void Collect(void* descriptor, void* context) { static_cast<std::vector<void*>*>(context)->push_back(descriptor); }
void CollectInterface(TORV_INTERFACE_DESCRIPTOR* descriptor, void* context) { Collect(descriptor, context); }
void CollectDevice(TORV_DEVICE_DESCRIPTOR* descriptor, void* context) { Collect(descriptor, context); }

// The cameras of one loaded producer, or -1 when its discovery failed.
int CountCameras(TORV_PRODUCER_LIBRARY* library) {
    TORV_SYSTEM_DESCRIPTOR* systemDescriptor = nullptr;
    TORV_SYSTEM* system = nullptr;
    std::vector<void*> interfaces;
    TORV_INTERFACE_FOUND_CALLBACK* interfaceFound = nullptr;
    if (TORV_ProducerLibrary_GetSystem(library, &systemDescriptor) != 0 ||
        TORV_SystemDescriptor_OpenSystem(systemDescriptor, &system) != 0 ||
        TORV_System_RegisterInterfaceFoundCallback(system, &CollectInterface, &interfaces, &interfaceFound) != 0 ||
        TORV_System_UpdateInterfaces(system, 100) != 0) {
        return -1;
    }
    int cameras = 0;
    for (void* descriptor : interfaces) {
        TORV_INTERFACE* opened = nullptr;
        std::vector<void*> devices;
        TORV_DEVICE_FOUND_CALLBACK* deviceFound = nullptr;
        if (TORV_InterfaceDescriptor_OpenInterface(static_cast<TORV_INTERFACE_DESCRIPTOR*>(descriptor), &opened) != 0 ||
            TORV_Interface_RegisterDeviceFoundCallback(opened, &CollectDevice, &devices, &deviceFound) != 0 ||
            TORV_Interface_UpdateDevices(opened, 300) != 0) {
            return -1;
        }
        cameras += static_cast<int>(devices.size());
    }
    return cameras;
}

// What became of one file: its line of output.
std::string Discover(const std::string& path) {
    TORV_PRODUCER_LIBRARY* library = nullptr;
    if (TORV_ProducerLibrary_Construct(path.c_str(), path.size() + 1, &library) != 0) {
        return "refused " + path + ": " + LastErrorText();
    }
    return "loaded " + path + ": " + std::to_string(CountCameras(library)) + " cameras";
}

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value == '1';
}

long Number(const char* name, long otherwise) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::atol(value) : otherwise;
}

// Every file at once; lines in the order the files are done.
void DiscoverAtOnce(const std::vector<std::string>& paths) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        std::vector<bool> finished;
    };
    const auto shared = std::make_shared<Shared>();
    shared->finished.assign(paths.size(), false);
    for (size_t index = 0; index < paths.size(); ++index) {
        std::thread([shared, index, path = paths[index]] {
            const std::string line = Discover(path);
            std::lock_guard<std::mutex> lock(shared->mutex);
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
            shared->finished[index] = true;
            shared->done.notify_all();
        }).detach();
    }
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->done.wait_for(lock, std::chrono::milliseconds(Number("KELVANE_PROBE_WAIT_MS", 30000)), [&] {
        for (const bool finished : shared->finished) {
            if (!finished) {
                return false;
            }
        }
        return true;
    });
    for (size_t index = 0; index < paths.size(); ++index) {
        if (!shared->finished[index]) {
            std::printf("pending %s\n", paths[index].c_str());
        }
    }
    std::fflush(stdout);
}

}  // namespace

int main() {
    if (Set("KELVANE_PROBE_IGNORE_SIGCHLD")) {
        ::signal(SIGCHLD, SIG_IGN);
    }
    size_t count = 0;
    if (TORV_Library_Initialize() != 0 || TORV_EnvironmentInspector_UpdateCTIPaths() != 0 ||
        TORV_EnvironmentInspector_GetNumCTIPaths(&count) != 0) {
        std::printf("start failed: %s\n", LastErrorText().c_str());
        return 1;
    }
    std::vector<std::string> paths;
    for (size_t index = 0; index < count; ++index) {
        size_t size = 0;
        TORV_EnvironmentInspector_GetCTIPath(index, nullptr, &size);
        std::string path(size, '\0');
        TORV_EnvironmentInspector_GetCTIPath(index, &path[0], &size);
        path.resize(size - 1);
        paths.push_back(path);
    }
    if (Set("KELVANE_PROBE_RESTART_DURING_LOAD") && !paths.empty()) {
        std::thread loading([&] { std::printf("%s\n", Discover(paths[0]).c_str()); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        TORV_Library_Close();
        loading.join();
        if (TORV_Library_Initialize() != 0) {
            std::printf("start failed: %s\n", LastErrorText().c_str());
            return 1;
        }
        std::printf("again %s\n", Discover(paths[0]).c_str());
    } else if (Set("KELVANE_PROBE_PARALLEL")) {
        DiscoverAtOnce(paths);
    } else {
        const long rounds = Number("KELVANE_PROBE_ROUNDS", 1);
        for (long round = 1; round <= rounds; ++round) {
            const std::string prefix = round == 1 ? std::string() : "round " + std::to_string(round) + " ";
            for (const std::string& path : paths) {
                std::printf("%s%s\n", prefix.c_str(), Discover(path).c_str());
            }
        }
    }
    std::fflush(stdout);
    const int closed = TORV_Library_Close();
    std::printf("closed\n");
    std::fflush(stdout);
    if (const long linger = Number("KELVANE_PROBE_LINGER_MS", 0); linger > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(linger));
    }
    // A thread may still be inside a producer that hangs: the exit must not wait for it.
    return closed == 0 ? 0 : 1;
}
