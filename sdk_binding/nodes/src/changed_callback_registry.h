#pragma once
// The changed-callback registrations of one node. Each registration is one shared container;
// the context the SDK hands back to Node::ChangedCallbackCWrapper is the address of a heap
// shared pointer to it, so every notification calls that one callable (its state lasts) and a
// callback that unregisters itself does not free the container under its own call.

#include <memory>
#include <mutex>
#include <unordered_map>

#include "torv/core/nodes/node.h"

namespace torv::core::nodes::detail {

class ChangedCallbackRegistry {
public:
    using Handle = Node::ChangedCallbackHandle;
    using Container = Node::NodeChangedCallbackContainer;

    explicit ChangedCallbackRegistry(TORV_NODE* node) : node_(node) {}

    // The context handed to the SDK: points at the registration's container.
    using Context = std::shared_ptr<Container>;

    // Registers a copy of container with the SDK; a refused registration keeps nothing.
    Handle RegisterCallback(const Container& container);
    // Tells the SDK first, then drops the container, so the SDK never calls into a freed one.
    // A refused unregistration keeps the entry; a node the SDK has let go of has no
    // registration left there, so its entry goes.
    void UnregisterCallback(Handle handle);
    // Unregisters every entry; the first refusal throws and keeps every entry.
    void UnregisterAllCallbacks();

private:
    // Ends one registration with the SDK; done too when the SDK no longer knows the node.
    void UnregisterWithSdk(Handle handle) const;

    TORV_NODE* const node_;
    std::unordered_map<Handle, std::unique_ptr<Context>> registrations_;
    // Guards the map only; the SDK is called outside it except in UnregisterAllCallbacks.
    std::mutex mutex_;
};

}  // namespace torv::core::nodes::detail
