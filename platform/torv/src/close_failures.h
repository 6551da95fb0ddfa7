#pragma once
// Device closes the producer refused, kept for the program to collect: the SDK has no log of its
// own, and a refusal named only on standard error never reaches the user.

#include <string>

namespace torv_impl {

// Keeps the producer's reason for a refused close of the device with that ID; the oldest go
// first once many are kept and nobody collects them.
void KeepCloseFailure(const std::string& deviceId, const std::string& reason) noexcept;

// The oldest kept reason of that device, removed; false when there is none.
bool TakeCloseFailure(const std::string& deviceId, std::string* reason);
// The size of that reason, counting the terminating zero, without removing it; 0 when none.
size_t CloseFailureSize(const std::string& deviceId);

}  // namespace torv_impl
