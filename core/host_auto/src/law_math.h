#pragma once
// The arithmetic of the host laws, apart from the camera: what is measured where, and which
// value a law writes. A value that is not a finite number is never written.

#include <array>
#include <cstdint>
#include <optional>

namespace host_auto {

// A region clipped to a width x height image: empty when it starts at or past an edge.
struct ClippedRegion {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    std::uint64_t PixelCount() const { return std::uint64_t{width} * height; }
};
ClippedRegion ClipRegion(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                         std::uint32_t imageWidth, std::uint32_t imageHeight);

// The brightness of a Mono8 image (rows without gaps) over a region: the smallest grey value at
// whose running count (100 - percentile) % of the clipped region's pixels are reached; 0 when
// that share is no whole pixel (an empty region, or a percentile of 100).
std::uint8_t MeasureBrightness(const std::uint8_t* mono8, std::uint32_t imageWidth, std::uint32_t imageHeight,
                               std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                               double percentile);

// Two gain values count as equal within four machine epsilons relative to the larger.
bool NearlyEqual(double a, double b);

bool WithinTolerance(std::uint8_t target, std::uint8_t brightness, std::uint8_t tolerance);

// The exposure time may fill 95 % of the frame period (microseconds over hertz), and never
// more than the camera's maximum.
double ExposureUpperLimit(double frameRate, double exposureTimeMax);

// exposure x ratio, above upper -> upper, else below lower -> lower (an infinite ratio from a
// black image so reaches the upper limit); nothing when the result is no finite number.
std::optional<double> NextExposure(double exposure, double ratio, double lower, double upper);

// gain x ratio, below lower -> lower, else above upper -> upper; nothing when the result is no
// finite number or nearly equals gain.
std::optional<double> NextGain(double gain, double ratio, double lower, double upper);

// Red, green and blue, in this order.
using ChannelValues = std::array<double, 3>;
using ChannelGains = std::array<std::optional<double>, 3>;

// The colour gains that move each channel's average to the mean of the three: the current
// gains times mean / average, divided by the smallest of them (ties go to green, then red),
// each clamped to [minimum, maximum] lower bound first. A black channel's average counts as
// 1.0. A gain that is no finite number comes back empty.
ChannelGains BalancedGains(const ChannelValues& averages, const ChannelValues& gains, const ChannelValues& minimum,
                           const ChannelValues& maximum);

// The three averages (truncated to whole grey levels) lie within one level of each other.
bool Balanced(const ChannelValues& averages);

}  // namespace host_auto
