#pragma once
// The node map's lock: re-entrant for the thread that holds it, exclusive across threads.
// Built on a mutex and a condition variable so the owner is known and an unlock by another
// thread is refused instead of being undefined.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace genicam::detail {

class MapLock {
public:
    void Lock() {
        std::unique_lock<std::mutex> guard(mutex_);
        const auto self = std::this_thread::get_id();
        if (count_ > 0 && owner_ == self) {
            ++count_;
            return;
        }
        free_.wait(guard, [&] { return count_ == 0; });
        owner_ = self;
        count_ = 1;
    }
    bool TryLock() {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto self = std::this_thread::get_id();
        if (count_ > 0 && owner_ != self) return false;
        owner_ = self;
        ++count_;
        return true;
    }
    // False when the calling thread does not hold the lock.
    bool Unlock() {
        std::lock_guard<std::mutex> guard(mutex_);
        if (count_ == 0 || owner_ != std::this_thread::get_id()) return false;
        if (--count_ == 0) {
            owner_ = std::thread::id();
            free_.notify_one();
        }
        return true;
    }
    bool HeldByMe() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return count_ > 0 && owner_ == std::this_thread::get_id();
    }
    // Releases every level the calling thread holds and returns how many; Restore takes
    // them again. Used while waiting for a callback that may itself need the lock.
    std::size_t ReleaseAll() {
        std::lock_guard<std::mutex> guard(mutex_);
        if (count_ == 0 || owner_ != std::this_thread::get_id()) return 0;
        const std::size_t levels = count_;
        count_ = 0;
        owner_ = std::thread::id();
        free_.notify_one();
        return levels;
    }
    void Restore(std::size_t levels) {
        if (levels == 0) return;
        std::unique_lock<std::mutex> guard(mutex_);
        free_.wait(guard, [&] { return count_ == 0; });
        owner_ = std::this_thread::get_id();
        count_ = levels;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable free_;
    std::thread::id owner_;
    std::size_t count_ = 0;
};

// Holds the map lock for one public operation and posts the changes it recorded on the way out.
class Engine;
class OperationScope {
public:
    explicit OperationScope(Engine& engine);
    ~OperationScope();
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;

private:
    Engine& engine_;
};

}  // namespace genicam::detail
