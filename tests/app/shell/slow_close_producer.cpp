// The simulated GigE Vision producer with one change: DevClose first waits the milliseconds
// KELVANE_TEST_DEVICE_CLOSE_MS names (none without it), as a GigE producer's close that waits out
// its device's heartbeat does. Every other function is the simulated producer's own: this file
// depends on it, and a lookup in this file finds them there.
#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "gentl/gentl_api.h"

extern "C" GC_API DevClose(DEV_HANDLE device) {
    static const auto close = reinterpret_cast<PDevClose>(::dlsym(RTLD_NEXT, "DevClose"));
    if (char const* wait = std::getenv("KELVANE_TEST_DEVICE_CLOSE_MS")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(wait)));
    }
    return close(device);
}
