#pragma once
// Lazy, one-time reading of what an object takes from the SDK on first use.

#include <atomic>
#include <mutex>

namespace torv::core {

// Runs a function once with success. Unlike std::call_once it stays correct when the function
// throws (the next Run tries again): the C library's once primitive, which std::call_once uses
// on some platforms and under ThreadSanitizer, deadlocks the next caller after a throw.
class RetryingOnce {
public:
    template <typename Function>
    void Run(Function&& function) {
        if (done_.load(std::memory_order_acquire)) {
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (!done_.load(std::memory_order_relaxed)) {
            function();
            done_.store(true, std::memory_order_release);
        }
    }

private:
    std::mutex mutex_;
    std::atomic<bool> done_{false};
};

class InitOnce {
public:
    virtual ~InitOnce();

    InitOnce(const InitOnce&) = delete;
    InitOnce& operator=(const InitOnce&) = delete;

protected:
    InitOnce();

    // Reads the object's lazily kept data; runs only through InitializeIfNecessary.
    virtual void Initialize() const = 0;

    // Runs Initialize once. A throwing Initialize leaves the object uninitialised, so the next
    // call runs it again; callers arriving meanwhile wait for the running one.
    void InitializeIfNecessary() const;

private:
    mutable RetryingOnce initialized_;
};

}  // namespace torv::core
