#pragma once
// Mirrors and quarter turns of unpacked images, and the Bayer phase each of them leaves.

#include <cstdint>

#include "image_view.h"

namespace torv_ipl_impl {

enum class Turn { MirrorLeftRight, MirrorUpDown, Rotate90, Rotate180, Rotate270 };

// The phase of a mosaic of width x height (before the operation) after op. Rotate90 turns
// counter-clockwise: new (x, y) = old (width - 1 - y, x).
BayerPhase PhaseAfter(Turn op, BayerPhase phase, std::uint32_t width, std::uint32_t height);

// In place; image must be unpacked.
void MirrorLeftRight(const ImageView& image, const Exec& exec);
void MirrorUpDown(const ImageView& image, const Exec& exec);

// Quarter turns into dst, which has width and height exchanged and its own memory; with
// thenMirrorLeftRight the result comes out mirrored left to right (a 90 degree turn then is a
// transpose about the anti-diagonal, a 270 degree turn a plain transpose).
void RotateQuarter(const ImageView& src, const ImageView& dst, bool counterClockwise, const Exec& exec,
                   bool thenMirrorLeftRight = false);

}  // namespace torv_ipl_impl
