#pragma once
// One fuzz input through the description loader (plain XML or zip archive) and, when it loads,
// through a read of every node, a write of every integer and a settings file stored and loaded.
// Shared by the libFuzzer targets and the test that replays their seed corpora in every normal
// test run.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvane::fuzz {

// Returns an empty text when everything behaved, else what broke. Exceptions other than
// genicam::Error escape: they are faults too.
std::string FuzzDescriptionOnce(const std::uint8_t* data, std::size_t size);

// The same for zip archives only: inputs that do not start like one are skipped, so the fuzzer
// spends its time in the archive reader.
std::string FuzzZippedDescriptionOnce(const std::uint8_t* data, std::size_t size);

}  // namespace kelvane::fuzz
