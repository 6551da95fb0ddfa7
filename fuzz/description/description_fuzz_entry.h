#pragma once
// One fuzz input through the description loader (plain XML or zip archive) and, when it loads,
// through every public node and node-map operation (bounded per input) and a settings file stored
// and loaded.
// Shared by the libFuzzer targets and the test that replays their seed corpora in every normal
// test run.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvane::fuzz {

// Returns an empty text when everything behaved, else what broke. Exceptions other than
// genicam::Error escape: they are faults too.
std::string FuzzDescriptionOnce(const std::uint8_t* data, std::size_t size);

// Zipped descriptions: an input that starts like a zip archive is loaded as one; any other input
// is a mode byte (bit 0 deflate, bit 1 upper-case ".XML", bit 2 a second, non-description file)
// and a text, zipped here and required to load exactly as the plain text does.
std::string FuzzZippedDescriptionOnce(const std::uint8_t* data, std::size_t size);

}  // namespace kelvane::fuzz
