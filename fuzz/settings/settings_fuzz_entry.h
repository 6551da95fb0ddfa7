#pragma once
// One fuzz input as a camera settings file, loaded into the settings tests' camera. Shared by the
// libFuzzer target and the test that replays its seed corpus in every normal test run.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvane::fuzz {

// Returns an empty text when everything behaved, else what broke: a refused file that still
// wrote to the camera, a refusal of the wrong kind, a report out of order, or a camera state
// that does not survive its own store and load. Other exceptions escape: they are faults too.
std::string FuzzSettingsOnce(const std::uint8_t* data, std::size_t size);

}  // namespace kelvane::fuzz
