#pragma once
// The bytes of a description (plain XML or a zip archive with one .xml) as XML text.

#include <cstddef>
#include <string>

#include "genicam/types.h"

namespace genicam::detail {

bool LooksLikeZip(const void* data, std::size_t size);
// Throws Error(InvalidDescription) for anything beyond the limits or unreadable.
std::string DescriptionText(const void* data, std::size_t size, const LoadLimits& limits);

}  // namespace genicam::detail
