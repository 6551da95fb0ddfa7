#pragma once
// The node map's lock: re-entrant for the thread that holds it, exclusive across threads.
// The owner is recorded so that an unlock by another thread is refused instead of being
// undefined. A mutex is held for as long as any level is; re-entry by the owner and the
// owner check touch only the owner field, so an uncontended operation costs one mutex
// lock and unlock.

#include <atomic>
#include <cstddef>
#include <mutex>
#include <thread>

namespace genicam::detail {

class MapLock {
public:
    void Lock() {
        const auto self = std::this_thread::get_id();
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++count_;
            return;
        }
        mutex_.lock();
        Own(self, 1);
    }
    bool TryLock() {
        const auto self = std::this_thread::get_id();
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++count_;
            return true;
        }
        if (!mutex_.try_lock()) return false;
        Own(self, 1);
        return true;
    }
    // False when the calling thread does not hold the lock.
    bool Unlock() {
        if (!HeldByMe()) return false;
        if (--count_ == 0) Disown();
        return true;
    }
    // Only the owner itself can see its own id here: others never store it, and the owner
    // clears the field before it lets go of the mutex.
    bool HeldByMe() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
    // Releases every level the calling thread holds and returns how many; Restore takes
    // them again. Used while waiting for a callback that may itself need the lock.
    std::size_t ReleaseAll() {
        if (!HeldByMe()) return 0;
        const std::size_t levels = count_;
        Disown();
        return levels;
    }
    void Restore(std::size_t levels) {
        if (levels == 0) return;
        mutex_.lock();
        Own(std::this_thread::get_id(), levels);
    }

private:
    void Own(std::thread::id self, std::size_t levels) {
        count_ = levels;
        owner_.store(self, std::memory_order_relaxed);
    }
    void Disown() {
        count_ = 0;
        owner_.store(std::thread::id(), std::memory_order_relaxed);
        mutex_.unlock();
    }

    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    std::size_t count_ = 0;  // touched only by the owner, under mutex_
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
