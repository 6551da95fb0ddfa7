#include "changed_callback_registry.h"

#include "torv/torv_node.h"
#include "torv_call_wrappers/exceptions.h"
#include "torv_call_wrappers/numeric_query.h"
#include "torv_call_wrappers/status_call.h"

namespace torv::core::nodes::detail {

ChangedCallbackRegistry::Handle ChangedCallbackRegistry::RegisterCallback(const Container& container) {
    auto copy = std::make_unique<Context>(std::make_shared<Container>(container));
    void* context = copy.get();
    const Handle handle = QueryNumericFromCInterfaceFunction<Handle>([this, context](Handle* out) {
        return TORV_Node_RegisterChangedCallback(node_, &Node::ChangedCallbackCWrapper, context, out);
    });
    std::lock_guard<std::mutex> lock(mutex_);
    registrations_.emplace(handle, std::move(copy));
    return handle;
}

void ChangedCallbackRegistry::UnregisterWithSdk(Handle handle) const {
    try {
        ExecuteCInterfaceFunction([this, handle] { return TORV_Node_UnregisterChangedCallback(node_, handle); });
    } catch (const InvalidInstanceException&) {
        // The SDK no longer knows the node: its module closed (a link that dropped) and ended
        // the node's registrations with it. Keeping the entry would keep its container, and so
        // the node that holds this registry, for the rest of the process.
    }
}

void ChangedCallbackRegistry::UnregisterCallback(Handle handle) {
    UnregisterWithSdk(handle);
    std::unique_ptr<Context> removed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto entry = registrations_.find(handle);
        if (entry != registrations_.end()) {
            removed = std::move(entry->second);
            registrations_.erase(entry);
        }
    }
    // The container (and its reference to the node) goes only after the mutex is released.
}

void ChangedCallbackRegistry::UnregisterAllCallbacks() {
    std::unordered_map<Handle, std::unique_ptr<Context>> removed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& entry : registrations_) {
            const Handle handle = entry.first;
            UnregisterWithSdk(handle);
        }
        removed.swap(registrations_);
    }
}

}  // namespace torv::core::nodes::detail
