#pragma once
// Calls registered callbacks with a value.

#include <functional>
#include <mutex>
#include <vector>

namespace torv_common {

// Calls each callback of callbacks with value, on a copy taken under mutex so that a callback
// may register another; one that throws is logged through Module and the others still run.
template <typename Module>
void CallEach(std::mutex& mutex, const std::vector<std::function<void(bool)>>& callbacks, bool value,
              const char* location) {
    std::vector<std::function<void(bool)>> copy;
    {
        std::lock_guard<std::mutex> lock(mutex);
        copy = callbacks;
    }
    for (const auto& callback : copy) {
        try {
            callback(value);
        } catch (...) {
            Module::HandleException(location);
        }
    }
}

}  // namespace torv_common
