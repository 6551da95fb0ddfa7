// Discovers cameras as the viewer's Cameras dock does with auto update on: the device manager's
// Update every KELVANE_PROBE_INTERVAL_MS (default 1000) milliseconds, with the dock's time-out
// of 500 ms for both list updates, for KELVANE_PROBE_SECONDS (default 5) seconds counted from
// the first update, which is always made (holding memory and starting the SDK take seconds in a
// sanitizer's build). One line on standard output per event, each starting with the
// milliseconds since the start:
//   "<ms> device <key>"   a camera was listed;
//   "<ms> error <text>"   an update reported an error;
//   "<ms> update <n>"     update n returned.
// Then "<ms> end", and the program ends at once, whatever a producer's call still holds.
// KELVANE_PROBE_HOLD_MB: holds that much memory, written through, for the whole run; each
// update's line then also gives the minor page faults of writing it all once more after the
// update ("<ms> update <n> faults <count> of <pages>").
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "torv/core/device_descriptor.h"
#include "torv/core/device_manager.h"
#include "torv/core/library.h"

namespace {

long Number(const char* name, long otherwise) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::atol(value) : otherwise;
}

const auto g_start = std::chrono::steady_clock::now();
std::mutex g_output;

void Say(const std::string& text) {
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_start).count();
    std::lock_guard<std::mutex> lock(g_output);
    std::printf("%lld %s\n", ms, text.c_str());
    std::fflush(stdout);
}

long MinorFaults() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

}  // namespace

int main() {
    const long interval = Number("KELVANE_PROBE_INTERVAL_MS", 1000);
    const long seconds = Number("KELVANE_PROBE_SECONDS", 5);
    const size_t held = static_cast<size_t>(Number("KELVANE_PROBE_HOLD_MB", 0)) << 20;
    unsigned char* memory = nullptr;
    if (held != 0) {
        void* mapped = ::mmap(nullptr, held, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) {
            return 1;
        }
        // Small pages: each is a fault of its own when a copy of this process shares it.
        ::madvise(mapped, held, MADV_NOHUGEPAGE);
        memory = static_cast<unsigned char*>(mapped);
        std::memset(memory, 1, held);
    }
    torv::Library::Initialize();
    torv::DeviceManager& manager = torv::DeviceManager::Instance();
    manager.SetInterfaceUpdateTimeout(500);
    manager.SetDeviceUpdateTimeout(500);
    manager.RegisterDeviceFoundCallback(
        [](const std::shared_ptr<torv::core::DeviceDescriptor>& device) { Say("device " + device->Key()); });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (int update = 1; std::chrono::steady_clock::now() < end; ++update) {
        const auto started = std::chrono::steady_clock::now();
        manager.Update(torv::DeviceManager::UpdatePolicy::ScanEnvironment,
                       [](const std::string& error) { Say("error " + error); });
        std::string line = "update " + std::to_string(update);
        if (memory != nullptr) {
            const long before = MinorFaults();
            for (size_t at = 0; at < held; at += 4096) {
                memory[at] = static_cast<unsigned char>(memory[at] + 1);
            }
            line += " faults " + std::to_string(MinorFaults() - before) + " of " + std::to_string(held / 4096);
        }
        Say(line);
        std::this_thread::sleep_until(started + std::chrono::milliseconds(interval));
    }
    Say("end");
    std::_Exit(0);
}
