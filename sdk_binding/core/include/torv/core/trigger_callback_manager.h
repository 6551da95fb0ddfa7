#pragma once
// A registry of std::function callbacks that the binding fires itself.

#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace torv::core {

// Handle: a pointer to Callback, the address of the registry's own copy.
template <typename Handle, typename Callback>
class TTriggerCallbackManager {
public:
    TTriggerCallbackManager() = default;
    TTriggerCallbackManager(const TTriggerCallbackManager&) = delete;
    TTriggerCallbackManager& operator=(const TTriggerCallbackManager&) = delete;
    ~TTriggerCallbackManager() = default;

    Handle RegisterCallback(const Callback& callback) {
        auto copy = std::make_unique<Callback>(callback);
        Handle handle = copy.get();
        std::lock_guard<std::mutex> lock(mutex_);
        registrations_.emplace(handle, std::move(copy));
        return handle;
    }

    // Once this returns, the callback is neither running nor called again. Unknown handles are
    // no error.
    void UnregisterCallback(Handle handle) {
        std::unique_ptr<Callback> removed;
        std::lock_guard<std::mutex> lock(mutex_);
        auto entry = registrations_.find(handle);
        if (entry != registrations_.end()) {
            removed = std::move(entry->second);
            registrations_.erase(entry);
        }
    }

    // Calls every callback with arguments, holding the registry's mutex throughout: a callback
    // must not use this registry. The first exception ends the dispatch and reaches the caller.
    template <typename... Arguments>
    void TriggerCallbacks(Arguments&&... arguments) const {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& entry : registrations_) {
            (*entry.second)(arguments...);
        }
    }

private:
    std::unordered_map<Handle, std::unique_ptr<Callback>> registrations_;
    mutable std::mutex mutex_;
};

}  // namespace torv::core
