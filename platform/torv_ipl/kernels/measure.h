#pragma once
// Gamma correction, histograms and pixel lines.

#include <cstdint>
#include <memory>
#include <vector>

#include "image_view.h"

namespace torv_ipl_impl {

// Lookup tables of one gamma value for every depth: out = round(max * (in / max) ^ (1 / gamma)),
// so values above 1 brighten the mid-tones.
struct GammaTables {
    float value = 1.0f;
    std::vector<std::uint8_t> table8;
    std::vector<std::uint16_t> table10;
    std::vector<std::uint16_t> table12;
};

std::shared_ptr<const GammaTables> MakeGammaTables(float value);

// Whether ApplyGamma accepts the image's format (every unpacked format).
bool GammaSupports(const FormatInfo& format);

// Corrects every colour, grey or mosaic sample in place; alpha stays as it is.
void ApplyGamma(const ImageView& image, const GammaTables& tables, const Exec& exec);

struct ChannelHistogram {
    std::uint64_t pixelSum = 0;
    std::uint64_t pixelCount = 0;
    std::vector<std::uint64_t> bins;  // one per value, 2^bits
};

// Channels in memory order: one for Mono and Bayer (the whole mosaic), three for colour
// formats (alpha is left out).
std::vector<ChannelHistogram> ComputeHistogram(const ImageView& image, const Exec& exec);

// Number of channels histograms and lines report for a format.
unsigned MeasuredChannels(const FormatInfo& format);

// Values of row offset (horizontal) or column offset (vertical), per channel in memory order.
std::vector<std::vector<std::uint32_t>> ExtractLine(const ImageView& image, bool vertical, std::uint32_t offset);

}  // namespace torv_ipl_impl
