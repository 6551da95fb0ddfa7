#pragma once
// The time-out of every waiting SDK call.

#include <cstdint>

namespace torv::core {

// Milliseconds, handed unchanged to the SDK; all 64 bits set waits without limit.
using Timeout = std::uint64_t;

inline constexpr Timeout kInfiniteTimeout = ~Timeout{0};

}  // namespace torv::core
