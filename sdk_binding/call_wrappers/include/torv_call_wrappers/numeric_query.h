#pragma once
// Reading one value through a C function of the camera SDK that reports its result through
// one out-parameter.

#include <functional>
#include <type_traits>

#include "torv_call_wrappers/return_code_mapping.h"

namespace torv::core {

// Calls query once with the address of a zero-initialised T (null for handles, +0.0 for
// double) and returns that value. T is the out-parameter's type exactly as the SDK declares it:
// size_t for counts and sizes, int for enumeration values, TORV_BOOL8 (signed char) for the
// SDK's booleans (returned as the raw number, never turned into a truth value), long long /
// unsigned long long for 64-bit values, double, or a handle pointer. Pass T explicitly:
//   QueryNumericFromCInterfaceFunction<size_t>([&](size_t* count) { return TORV_..(h, count); })
// A non-zero status goes through MapLastError; when that raises nothing (last-error code 0) the
// value is returned as the call left it. An empty query raises std::bad_function_call before any
// SDK call. Allocates nothing and reads no last error when the call succeeds.
template <typename T>
T QueryNumericFromCInterfaceFunction(const std::function<int(T*)>& query) {
    static_assert(std::is_scalar_v<T>, "the SDK reports numbers and handles only");
    T value{};
    if (!query) {
        throw std::bad_function_call();
    }
    if (query(&value) != 0) {
        MapLastError();
    }
    return value;
}

}  // namespace torv::core
