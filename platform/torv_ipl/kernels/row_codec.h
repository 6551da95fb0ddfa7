#pragma once
// Whole-row decoding into 16-bit samples and encoding back, the common path of the fast
// converter for every pair without a dedicated kernel.
//
// Decoded rows hold one sample per pixel for Mono and Bayer formats, and four samples per
// pixel in the order R, G, B, A for colour formats (A is the format's maximum when it has no
// alpha), all at the source format's depth.

#include <cstdint>

#include "pixel_formats.h"
#include "simd.h"

namespace torv_ipl_impl {

inline unsigned DecodedChannels(const FormatInfo& f) { return IsColour(f) ? 4u : 1u; }

void DecodeRow(const FormatInfo& f, const std::uint8_t* row, std::uint32_t width, std::uint16_t* out,
               SimdLevel simd);

// Writes width pixels of format out from decoded samples (channels 1 or 4) of depth inBits,
// reducing the depth by truncation; colour to Mono uses the luma (77R + 150G + 29B + 128) >> 8.
void EncodeRow(const FormatInfo& out, const std::uint16_t* in, unsigned channels, unsigned inBits,
               std::uint32_t width, std::uint8_t* dst);

inline std::uint32_t Luma(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return (77 * r + 150 * g + 29 * b + 128) >> 8;
}

}  // namespace torv_ipl_impl
