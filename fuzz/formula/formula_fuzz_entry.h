#pragma once
// One fuzz input through the formula parser and both evaluations. Shared by the libFuzzer
// target and the test that replays the seed corpus in every normal test run.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvane::fuzz {

// Parses data as a formula text and evaluates it in integer and float arithmetic with
// made-up variable values. Returns an empty text when everything behaved, else what broke
// (a wrong error kind, a position outside the text, a result that changed between two
// runs). Exceptions other than the formula errors escape: they are faults too.
std::string FuzzFormulaOnce(const std::uint8_t* data, std::size_t size);

}  // namespace kelvane::fuzz
