#pragma once
// The registrations of one kind of C callback on one object. A registration's handle is the
// address of its stored function pointer. Callbacks run outside the list's lock; once
// Unregister has returned, the callback is neither running on another thread nor called again.

#include <algorithm>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "c_call.h"

namespace torv_impl {

template <typename Function>
class CallbackList {
public:
    ~CallbackList() = default;

    Function* Register(Function function, void* context) {
        RequireArgument(reinterpret_cast<const void*>(function), "callback");
        auto slot = std::make_shared<Slot>();
        slot->function = function;
        slot->context = context;
        std::lock_guard<std::mutex> lock(mutex_);
        slots_.push_back(slot);
        return &slot->function;
    }

    // Throws code 8 for a handle that names no registration of this list.
    void Unregister(Function* handle) {
        RequireArgument(handle, "callback handle");
        std::unique_lock<std::mutex> lock(mutex_);
        const auto found = std::find_if(slots_.begin(), slots_.end(),
                                        [&](const std::shared_ptr<Slot>& slot) { return &slot->function == handle; });
        if (found == slots_.end()) {
            throw Error(TORV_RETURN_CODE_INVALID_ARGUMENT, "the callback handle is not registered here");
        }
        const std::shared_ptr<Slot> slot = *found;
        slots_.erase(found);
        slot->live = false;
        // A callback unregistering itself must not wait for itself.
        const std::thread::id self = std::this_thread::get_id();
        idle_.wait(lock, [&] {
            return std::all_of(slot->runners.begin(), slot->runners.end(),
                               [&](const std::thread::id& runner) { return runner == self; });
        });
    }

    // Calls every live registration with args and its context, on the calling thread. A
    // callback that throws ends only its own call.
    template <typename... Args>
    void Invoke(Args... args) {
        std::vector<std::shared_ptr<Slot>> snapshot;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            snapshot.assign(slots_.begin(), slots_.end());
        }
        const std::thread::id self = std::this_thread::get_id();
        for (const std::shared_ptr<Slot>& slot : snapshot) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!slot->live) {
                    continue;
                }
                slot->runners.push_back(self);
            }
            try {
                slot->function(args..., slot->context);
            } catch (...) {
                // Exceptions thrown through a C callback stop here.
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                slot->runners.erase(std::find(slot->runners.begin(), slot->runners.end(), self));
            }
            idle_.notify_all();
        }
    }

    bool Empty() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return slots_.empty();
    }

private:
    struct Slot {
        Function function = nullptr;
        void* context = nullptr;
        bool live = true;
        std::vector<std::thread::id> runners;
    };

    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::list<std::shared_ptr<Slot>> slots_;
};

}  // namespace torv_impl
