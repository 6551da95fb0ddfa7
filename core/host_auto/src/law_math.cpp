#include "law_math.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace host_auto {

namespace {

constexpr double kExposurePeriodShare = 950000.0;

std::optional<double> Finite(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

double ClampLowerFirst(double value, double lower, double upper) {
    if (value < lower) return lower;
    if (value > upper) return upper;
    return value;
}

double NonZero(double average) { return average == 0.0 ? 1.0 : average; }

}  // namespace

ClippedRegion ClipRegion(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                         std::uint32_t imageWidth, std::uint32_t imageHeight) {
    ClippedRegion region;
    if (x >= imageWidth || y >= imageHeight) return region;
    region.x = x;
    region.y = y;
    region.width = std::min(imageWidth - x, width);
    region.height = std::min(imageHeight - y, height);
    return region;
}

std::uint8_t MeasureBrightness(const std::uint8_t* mono8, std::uint32_t imageWidth, std::uint32_t imageHeight,
                               std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                               double percentile) {
    const ClippedRegion region = ClipRegion(x, y, width, height, imageWidth, imageHeight);
    std::array<std::uint64_t, 256> bins{};
    for (std::uint32_t row = region.y; row < region.y + region.height; ++row) {
        const std::uint8_t* pixel = mono8 + std::size_t{row} * imageWidth + region.x;
        for (std::uint32_t column = 0; column < region.width; ++column) {
            ++bins[pixel[column]];
        }
    }
    const auto threshold =
        static_cast<std::uint64_t>(((100.0 - percentile) / 100.0) * static_cast<double>(region.PixelCount()));
    if (threshold == 0) return 0;
    std::uint64_t sum = 0;
    for (std::size_t value = 0; value < bins.size(); ++value) {
        sum += bins[value];
        if (sum >= threshold) return static_cast<std::uint8_t>(value);
    }
    return 255;
}

bool NearlyEqual(double a, double b) {
    return std::fabs(a - b) <= 4.0 * DBL_EPSILON * std::max(std::fabs(a), std::fabs(b));
}

bool WithinTolerance(std::uint8_t target, std::uint8_t brightness, std::uint8_t tolerance) {
    return std::abs(int{target} - int{brightness}) <= int{tolerance};
}

double ExposureUpperLimit(double frameRate, double exposureTimeMax) {
    return std::min(kExposurePeriodShare / frameRate, exposureTimeMax);
}

std::optional<double> NextExposure(double exposure, double ratio, double lower, double upper) {
    double next = exposure * ratio;
    if (next > upper) {
        next = upper;
    } else if (next < lower) {
        next = lower;
    }
    return Finite(next);
}

std::optional<double> NextGain(double gain, double ratio, double lower, double upper) {
    const double next = ClampLowerFirst(gain * ratio, lower, upper);
    if (NearlyEqual(next, gain)) return std::nullopt;
    return Finite(next);
}

ChannelGains BalancedGains(const ChannelValues& averages, const ChannelValues& gains, const ChannelValues& minimum,
                           const ChannelValues& maximum) {
    const double red = NonZero(averages[0]);
    const double green = NonZero(averages[1]);
    const double blue = NonZero(averages[2]);
    const double mean = (green + red + blue) / 3.0;
    ChannelValues next = {mean / red * gains[0], mean / green * gains[1], mean / blue * gains[2]};
    double smallest = next[2];
    if (next[1] <= next[0] && next[1] <= next[2]) {
        smallest = next[1];
    } else if (next[0] <= next[1] && next[0] <= next[2]) {
        smallest = next[0];
    }
    ChannelGains result;
    for (std::size_t channel = 0; channel < 3; ++channel) {
        result[channel] = Finite(ClampLowerFirst(next[channel] / smallest, minimum[channel], maximum[channel]));
    }
    return result;
}

bool Balanced(const ChannelValues& averages) {
    const int red = static_cast<int>(NonZero(averages[0]));
    const int green = static_cast<int>(NonZero(averages[1]));
    const int blue = static_cast<int>(NonZero(averages[2]));
    return std::abs(red - green) <= 1 && std::abs(red - blue) <= 1 && std::abs(green - blue) <= 1;
}

}  // namespace host_auto
