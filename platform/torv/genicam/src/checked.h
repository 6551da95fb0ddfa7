#pragma once
// Arithmetic on the numbers that descriptions and devices give: lengths, addresses, bit numbers,
// offsets. They come from hardware we do not trust, so every sum and product that can leave its
// type is checked, and the caller refuses the description or the access with a clear error
// instead of running into undefined behaviour or a wrapped value.

#include <cmath>
#include <cstdint>
#include <optional>

namespace genicam::detail {

// Wide enough for the exact sum of a few products of two 64-bit numbers.
__extension__ using WideInt = __int128;

template <typename T>
std::optional<T> CheckedAdd(T a, T b) {
    T result;
    if (__builtin_add_overflow(a, b, &result)) return std::nullopt;
    return result;
}

template <typename T>
std::optional<T> CheckedMul(T a, T b) {
    T result;
    if (__builtin_mul_overflow(a, b, &result)) return std::nullopt;
    return result;
}

// A 64-bit address when the exact value lies in the 64-bit address space.
inline std::optional<std::uint64_t> ToAddress(WideInt value) {
    if (value < 0 || value > WideInt(UINT64_MAX)) return std::nullopt;
    return static_cast<std::uint64_t>(value);
}

// The nearest 64-bit integer, or nothing for NaN, infinities and values beyond the type.
inline std::optional<std::int64_t> RoundToInt64(double value) {
    constexpr double kTwoPow63 = 9223372036854775808.0;
    if (!(value >= -kTwoPow63 && value < kTwoPow63)) return std::nullopt;
    return std::llround(value);
}

}  // namespace genicam::detail
