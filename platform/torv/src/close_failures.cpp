#include "close_failures.h"

#include <deque>
#include <mutex>
#include <utility>

namespace torv_impl {
namespace {

// Enough for every camera a program opens at once to fail a few times.
constexpr size_t kMostKept = 64;

struct Kept {
    std::mutex mutex;
    std::deque<std::pair<std::string, std::string>> failures;  // device ID, reason
};

// Never destroyed: closes may be refused while the process exits.
Kept& State() {
    static Kept* kept = new Kept();
    return *kept;
}

}  // namespace

void KeepCloseFailure(const std::string& deviceId, const std::string& reason) noexcept {
    try {
        Kept& kept = State();
        std::lock_guard<std::mutex> lock(kept.mutex);
        if (kept.failures.size() >= kMostKept) {
            kept.failures.pop_front();
        }
        kept.failures.emplace_back(deviceId, reason);
    } catch (...) {
        // Out of memory: the refusal is still on standard error.
    }
}

bool TakeCloseFailure(const std::string& deviceId, std::string* reason) {
    Kept& kept = State();
    std::lock_guard<std::mutex> lock(kept.mutex);
    for (auto it = kept.failures.begin(); it != kept.failures.end(); ++it) {
        if (it->first == deviceId) {
            *reason = std::move(it->second);
            kept.failures.erase(it);
            return true;
        }
    }
    return false;
}

size_t CloseFailureSize(const std::string& deviceId) {
    Kept& kept = State();
    std::lock_guard<std::mutex> lock(kept.mutex);
    for (const auto& failure : kept.failures) {
        if (failure.first == deviceId) {
            return failure.second.size() + 1;
        }
    }
    return 0;
}

}  // namespace torv_impl
