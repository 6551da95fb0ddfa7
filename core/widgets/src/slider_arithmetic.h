#pragma once
// Turning a feature's numbers into the integer positions of a control: nearest integer for
// values, floor and ceiling for range bounds that forgive the last bits of a product like
// 0.3 * 100, and every result within int whatever the feature reports.

#include <cmath>
#include <limits>

namespace libkelvane::widgets_detail {

inline int ClampToInt(double x) {
    if (std::isnan(x)) {
        return 0;
    }
    constexpr double kLowest = std::numeric_limits<int>::min();
    constexpr double kHighest = std::numeric_limits<int>::max();
    if (x <= kLowest) {
        return std::numeric_limits<int>::min();
    }
    if (x >= kHighest) {
        return std::numeric_limits<int>::max();
    }
    return static_cast<int>(x);
}

// A product meant to be an integer that missed it by rounding noise counts as that integer.
inline double SnapToInteger(double x) {
    const double nearest = std::round(x);
    return std::fabs(x - nearest) <= 1e-9 * std::fmax(1.0, std::fabs(x)) ? nearest : x;
}

inline int RoundToInt(double x) {
    return ClampToInt(std::round(x));
}

inline int FloorToInt(double x) {
    return ClampToInt(std::floor(SnapToInteger(x)));
}

inline int CeilToInt(double x) {
    return ClampToInt(std::ceil(SnapToInteger(x)));
}

}  // namespace libkelvane::widgets_detail
