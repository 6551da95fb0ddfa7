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
// KELVANE_PROBE_CRASH_OWN=<a producer file it loads>: after the first update, crashes in its
// own code while a local of the crashing frame still holds an address in that producer's code,
// as a pointer left over from an earlier call would.
// KELVANE_PROBE_OWN_SIGSEGV=map|once|ignore: before the SDK starts, handles SIGSEGV itself: "map"
// with a handler that makes the faulting one of two untouchable pages usable and returns, "once"
// with the same handler made one-shot (SA_RESETHAND), so that the second fault kills, "ignore" by
// ignoring the signal; after the first update that listed a camera (a producer is loaded) it
// writes to both pages (two faults) or sends itself SIGSEGV twice, and says "<ms> own faults
// handled".
#include <dlfcn.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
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

// Not inlined, so that the stale address lies in the frame that faults.
[[gnu::noinline]] void CrashWithAStaleProducerAddress(const char* producer) {
    void* library = ::dlopen(producer, RTLD_NOW | RTLD_NOLOAD);
    void* code = library != nullptr ? ::dlsym(library, "GCInitLib") : nullptr;
    if (code == nullptr) {
        Say("error the producer to crash beside is not loaded");
        std::_Exit(1);
    }
    // What a return address into the producer looks like: the address just past a call in its
    // code (the first call found in its entry point).
    const auto* bytes = static_cast<const unsigned char*>(code);
    std::uintptr_t returnAddress = reinterpret_cast<std::uintptr_t>(code) + 16;
    for (int at = 0; at < 256; ++at) {
#if defined(__x86_64__)
        if (bytes[at] == 0xE8) {  // call rel32
            returnAddress = reinterpret_cast<std::uintptr_t>(bytes + at + 5);
            break;
        }
#elif defined(__aarch64__)
        std::uint32_t instruction = 0;
        std::memcpy(&instruction, bytes + 4 * at, sizeof instruction);
        if ((instruction & 0xFC000000u) == 0x94000000u) {  // BL
            returnAddress = reinterpret_cast<std::uintptr_t>(bytes + 4 * at + 4);
            break;
        }
#endif
    }
    volatile std::uintptr_t stale[4];
    for (volatile std::uintptr_t& word : stale) {
        word = returnAddress;
    }
    volatile int* nowhere = nullptr;
    *nowhere = static_cast<int>(stale[0] & 1u);
}

constexpr size_t kPage = 4096;
char* g_onDemand = nullptr;
std::atomic<bool> g_listed{false};

void MapOnFault(int, siginfo_t* info, void*) {
    char* const at = static_cast<char*>(info->si_addr);
    if (g_onDemand != nullptr && at >= g_onDemand && at < g_onDemand + 2 * kPage &&
        ::mprotect(g_onDemand + (at - g_onDemand) / kPage * kPage, kPage, PROT_READ | PROT_WRITE) == 0) {
        return;
    }
    ::signal(SIGSEGV, SIG_DFL);
}

void HandleOwnFaults(const std::string& how) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    if (how == "map" || how == "once") {
        void* const pages = ::mmap(nullptr, 2 * kPage, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) {
            std::_Exit(1);
        }
        g_onDemand = static_cast<char*>(pages);
        action.sa_sigaction = &MapOnFault;
        action.sa_flags = SA_SIGINFO | (how == "once" ? SA_RESETHAND : 0);
    } else {
        action.sa_handler = SIG_IGN;
    }
    ::sigaction(SIGSEGV, &action, nullptr);
}

void FaultTwice(const std::string& how) {
    if (how == "map" || how == "once") {
        volatile char* const pages = g_onDemand;
        pages[0] = 1;
        pages[kPage] = 1;
    } else {
        ::raise(SIGSEGV);
        ::raise(SIGSEGV);
    }
    Say("own faults handled");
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
    const char* ownFaults = std::getenv("KELVANE_PROBE_OWN_SIGSEGV");
    if (ownFaults != nullptr) {
        HandleOwnFaults(ownFaults);
    }
    torv::Library::Initialize();
    torv::DeviceManager& manager = torv::DeviceManager::Instance();
    manager.SetInterfaceUpdateTimeout(500);
    manager.SetDeviceUpdateTimeout(500);
    manager.RegisterDeviceFoundCallback(
        [](const std::shared_ptr<torv::core::DeviceDescriptor>& device) {
            Say("device " + device->Key());
            g_listed = true;
        });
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
        if (const char* producer = std::getenv("KELVANE_PROBE_CRASH_OWN")) {
            CrashWithAStaleProducerAddress(producer);
        }
        if (ownFaults != nullptr && g_listed.exchange(false)) {
            FaultTwice(ownFaults);
            ownFaults = nullptr;
        }
        std::this_thread::sleep_until(started + std::chrono::milliseconds(interval));
    }
    Say("end");
    std::_Exit(0);
}
