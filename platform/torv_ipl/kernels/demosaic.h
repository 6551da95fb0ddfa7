#pragma once
// Bilinear demosaicing. At a red or blue site the missing green is the rounded mean of the four
// direct neighbours and the opposite colour the rounded mean of the four diagonals; at a green
// site each missing colour is the rounded mean of its two neighbours along the row or the
// column. Borders reflect (index -1 reads 1, index n reads n - 2), so a uniform mosaic gives a
// uniform image up to the edges.

#include <cstdint>

#include "image_view.h"

namespace torv_ipl_impl {

// Reference: the colour of pixel (x, y) of a Bayer image, at the image's depth.
void DemosaicPixelReference(const ImageView& in, std::uint32_t x, std::uint32_t y, std::uint32_t rgb[3]);

// Fast path over decoded rows: up, cur and down each hold width samples; rgba receives four
// samples per pixel (alpha = alpha). redRow tells whether row cur holds red samples.
void DemosaicRow16(const std::uint16_t* up, const std::uint16_t* cur, const std::uint16_t* down,
                   std::uint32_t width, BayerPhase phase, bool redRow, std::uint16_t alpha, std::uint16_t* rgba);

// The 8-bit rows the fast paths write; RGBa and BGRa get an opaque alpha.
enum class Demosaic8Output { RGB, BGR, Mono, RGBa, BGRa };

// Fast path from decoded 16-bit rows straight into 8-bit colour rows (shift = depth - 8;
// output is not Mono).
void DemosaicRow16To8(const std::uint16_t* up, const std::uint16_t* cur, const std::uint16_t* down,
                      std::uint32_t width, BayerPhase phase, bool redRow, unsigned shift, Demosaic8Output output,
                      SimdLevel simd, std::uint8_t* dst);

// Fast path from decoded 16-bit rows straight into colour rows of little-endian 16-bit words at
// the samples' depth: channels 3 or 4 (alpha = alpha), red or blue first.
void DemosaicRow16ToWords(const std::uint16_t* up, const std::uint16_t* cur, const std::uint16_t* down,
                          std::uint32_t width, BayerPhase phase, bool redRow, unsigned channels, bool blueFirst,
                          std::uint16_t alpha, SimdLevel simd, std::uint8_t* dst);

// Fast path for 8-bit mosaics written straight into 8-bit colour or luma rows.
void DemosaicRow8(const std::uint8_t* up, const std::uint8_t* cur, const std::uint8_t* down, std::uint32_t width,
                  BayerPhase phase, bool redRow, Demosaic8Output output, SimdLevel simd, std::uint8_t* dst);

}  // namespace torv_ipl_impl
