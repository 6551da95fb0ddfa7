#pragma once
// The frame of every exported function: the guard that turns failures into the thread's last
// error, injected failures, the state lock and argument checks.

#include "producer.h"

namespace ksim::exports {

inline constexpr c_boundary::GuardCodes kGuardCodes{GC_ERR_OUT_OF_MEMORY, GC_ERR_ERROR};

// Runs body for the exported function; an injected failure wins over the body.
template <typename Body>
GC_ERROR Call(const char* function, Body&& body) {
    return c_boundary::Guard(function, kGuardCodes, [&] {
        if (const GC_ERROR injected = TakeFault(function); injected != GC_ERR_SUCCESS) {
            throw Error(injected, "failure injected by the test control");
        }
        body();
    });
}

// Runs body under the producer's state lock.
template <typename Body>
GC_ERROR Locked(const char* function, Body&& body) {
    return Call(function, [&] {
        std::lock_guard<std::recursive_mutex> lock(StateMutex());
        body();
    });
}

inline void Require(const void* pointer, const char* what) {
    if (pointer == nullptr) throw Error(GC_ERR_INVALID_PARAMETER, std::string(what) + " is null");
}

inline std::string RequireText(const char* text, const char* what) {
    Require(text, what);
    return text;
}

// Throws a failure injected for the next call of the information function asking for command.
inline void ThrowInjectedInfoFault(const char* function, int32_t command) {
    if (const GC_ERROR injected = TakeInfoFault(function, command); injected != GC_ERR_SUCCESS) {
        throw Error(injected, "failure injected by the test control");
    }
}

// Answers to the module information commands.
InfoValue TransportInfo(TL_INFO_CMD command);
InfoValue InterfaceInfo(const PluggedInterface& itf, INTERFACE_INFO_CMD command);
InfoValue DeviceInfo(const PluggedDevice& device, const Camera& camera, DEVICE_INFO_CMD command);

}  // namespace ksim::exports
