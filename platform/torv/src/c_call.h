#pragma once
// The one way every TORV_ function runs its body: failures become the thread's last error.

#include "c_boundary/last_error.h"
#include "torv/torv_types.h"

namespace torv_impl {

using c_boundary::Error;

// Runs body for the exported function named function; returns its status.
template <typename Body>
int CCall(const char* function, Body&& body) noexcept {
    static constexpr c_boundary::GuardCodes kCodes{TORV_RETURN_CODE_BAD_ALLOC, TORV_RETURN_CODE_ERROR};
    return c_boundary::Guard(function, kCodes, std::forward<Body>(body));
}

// Throws code 8 naming the argument when pointer is null.
inline void RequireArgument(const void* pointer, const char* name) {
    if (pointer == nullptr) {
        throw Error(TORV_RETURN_CODE_INVALID_ARGUMENT, std::string("argument '") + name + "' is null");
    }
}

}  // namespace torv_impl
