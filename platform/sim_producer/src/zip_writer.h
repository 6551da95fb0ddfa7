#pragma once
// Packs one file into a zip archive held in memory (deflated), the way producers ship
// compressed GenICam descriptions.

#include <cstdint>
#include <string>
#include <vector>

namespace ksim {

std::vector<uint8_t> ZipSingleFile(const std::string& fileName, const std::string& content);

}  // namespace ksim
