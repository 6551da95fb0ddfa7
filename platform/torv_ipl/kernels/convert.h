#pragma once
// The converter: which outputs each input offers, and the conversion itself.

#include <cstdint>
#include <vector>

#include "image_view.h"

namespace torv_ipl_impl {

// The output formats offered for input, in the library's order; empty for an unknown input.
// Mono inputs offer Mono outputs only; no output is deeper than the input.
std::vector<std::uint32_t> SupportedOutputs(std::uint32_t input);

bool IsOffered(std::uint32_t input, std::uint32_t output);

// Writes in's pixels into out (same width and height, own memory, an offered pair).
void ConvertPixels(const ImageView& in, const ImageView& out, const Exec& exec);

}  // namespace torv_ipl_impl
