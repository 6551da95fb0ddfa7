// The simulated GigE Vision producer with one change: its event wait waits at most 1 ms,
// whatever time-out it is given, as some producers' waits do. Every other function is the
// simulated producer's own: this file depends on it, and a lookup in this file finds them there.
#include <dlfcn.h>

#include <algorithm>

#include "gentl/gentl_api.h"

extern "C" GC_API EventGetData(EVENT_HANDLE event, void* buffer, size_t* size, uint64_t timeout) {
    static const auto wait = reinterpret_cast<PEventGetData>(::dlsym(RTLD_NEXT, "EventGetData"));
    return wait(event, buffer, size, std::min<uint64_t>(timeout, 1));
}
