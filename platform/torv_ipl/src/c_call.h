#pragma once
// The one way every TORV_IPL_ function runs its body: failures become the thread's last error.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "c_boundary/last_error.h"
#include "torv_ipl/torv_ipl_types.h"

namespace torv_ipl_impl {

using c_boundary::Error;

// Runs body for the exported function named function; returns its status.
template <typename Body>
TORV_IPL_RETURN_CODE_t CCall(const char* function, Body&& body) noexcept {
    static constexpr c_boundary::GuardCodes kCodes{TORV_IPL_RETURN_CODE_ERROR, TORV_IPL_RETURN_CODE_ERROR};
    return c_boundary::Guard(function, kCodes, std::forward<Body>(body));
}

// Fails with INVALID_ARGUMENT naming the argument when pointer is null.
inline void RequireArgument(const void* pointer, const char* name) {
    if (pointer == nullptr) {
        throw Error(TORV_IPL_RETURN_CODE_INVALID_ARGUMENT, std::string("argument '") + name + "' is null");
    }
}

// The second half of the two-call list protocol: a null list asks for the count only.
template <typename T>
void WriteList(const std::vector<T>& items, T* list, size_t* count) {
    RequireArgument(count, "count");
    const size_t needed = items.size();
    if (list == nullptr) {
        *count = needed;
        return;
    }
    if (*count < needed) {
        const size_t given = *count;
        *count = needed;
        throw Error(TORV_IPL_RETURN_CODE_BUFFER_TOO_SMALL,
                    "the list holds " + std::to_string(given) + " entries, " + std::to_string(needed) + " are needed");
    }
    std::copy(items.begin(), items.end(), list);
    *count = needed;
}

std::string FormatText(std::uint32_t format);

}  // namespace torv_ipl_impl
