#pragma once
// Carries one kind of SDK callback (a C function and a context pointer) to std::function
// callbacks. Each registration owns a heap container whose address is the context the SDK
// hands back to the owner's C wrapper.

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace torv::core {

// CallbackHandle: what the SDK's register call gives back (a pointer to the C function pointer).
// Container: what one registration keeps for the owner's C wrapper.
template <typename CallbackHandle, typename Container>
class TCallbackManager {
public:
    using RegisterFunction = std::function<CallbackHandle(void*)>;
    using UnregisterFunction = std::function<void(CallbackHandle)>;

    TCallbackManager(const RegisterFunction& registerFunction, const UnregisterFunction& unregisterFunction)
        : register_(registerFunction), unregister_(unregisterFunction) {}

    TCallbackManager(const TCallbackManager&) = delete;
    TCallbackManager& operator=(const TCallbackManager&) = delete;

    // Makes no SDK call: owners unregister everything first.
    ~TCallbackManager() = default;

    // Registers a copy of container with the SDK and returns the SDK's handle. A refused
    // registration throws and keeps nothing.
    CallbackHandle RegisterCallback(const Container& container) {
        auto copy = std::make_unique<Container>(container);
        if (!register_) {
            throw std::bad_function_call();
        }
        CallbackHandle handle = register_(copy.get());
        std::lock_guard<std::mutex> lock(mutex_);
        registrations_.emplace(handle, std::move(copy));
        return handle;
    }

    // Unregisters at the SDK first, then drops the container; a refused unregistration throws
    // and keeps the entry. An unknown handle is no error.
    void UnregisterCallback(CallbackHandle handle) {
        if (!unregister_) {
            throw std::bad_function_call();
        }
        unregister_(handle);
        std::unique_ptr<Container> removed;
        std::lock_guard<std::mutex> lock(mutex_);
        auto entry = registrations_.find(handle);
        if (entry != registrations_.end()) {
            removed = std::move(entry->second);
            registrations_.erase(entry);
        }
    }

    // Unregisters every registration; the first refusal throws and keeps every entry.
    void UnregisterAllCallbacks() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& entry : registrations_) {
            if (!unregister_) {
                throw std::bad_function_call();
            }
            unregister_(entry.first);
        }
        registrations_.clear();
    }

private:
    RegisterFunction register_;
    UnregisterFunction unregister_;
    std::unordered_map<CallbackHandle, std::unique_ptr<Container>> registrations_;
    std::mutex mutex_;
};

}  // namespace torv::core
