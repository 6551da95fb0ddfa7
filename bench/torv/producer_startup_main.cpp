// One start of a program that lists cameras: prints the time from the start of main to the end
// of its first discovery in milliseconds, and the number of cameras listed. Run many times by
// scripts/bench-producer-startup.sh, each run a fresh process, as a viewer starts.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "torv/core/device_manager.h"
#include "torv/core/library.h"

int main() {
    const auto start = std::chrono::steady_clock::now();
    torv::Library::Initialize();
    torv::DeviceManager& manager = torv::DeviceManager::Instance();
    manager.Update(torv::DeviceManager::UpdatePolicy::ScanEnvironment, nullptr);
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%.1f %zu\n", elapsed.count(), manager.Devices().size());
    std::fflush(stdout);
    // Without closing: a producer still hanging in a call would hold the close, not the listing.
    std::_Exit(0);
}
