#include "node_map.h"

#include "c_call.h"

namespace torv_impl {

NodeObject::NodeObject(const NodeMapObject* owner, std::weak_ptr<NodeMapObject> map,
                       std::shared_ptr<genicam::NodeMap> engineMap, genicam::Node& node)
    : HandleObject(owner), map_(std::move(map)), engineMap_(std::move(engineMap)), node_(node) {}

NodeObject::~NodeObject() {
    // Registrations left behind would call into contexts their owners have given up.
    for (auto& entry : registrations_) {
        try {
            node_.UnregisterChangedCallback(entry.second->id);
        } catch (...) {
        }
    }
}

genicam::Node& NodeObject::As(genicam::InterfaceType type) const {
    if (node_.Type() != type) {
        throw Error(TORV_RETURN_CODE_INVALID_CAST, "the node '" + node_.Name() + "' is not of that kind");
    }
    return node_;
}

TORV_NODE* NodeObject::HandleOf(genicam::Node* node) const {
    const std::shared_ptr<NodeMapObject> map = map_.lock();
    if (!map) {
        throw Error(TORV_RETURN_CODE_INVALID_HANDLE, "the node's map is gone");
    }
    return map->HandleOf(node);
}

TORV_NODE_CHANGED_CALLBACK* NodeObject::RegisterChanged(TORV_NODE_CHANGED_CALLBACK callback, void* context) {
    RequireArgument(reinterpret_cast<const void*>(callback), "callback");
    auto registration = std::make_unique<Registration>();
    registration->function = callback;
    TORV_NODE* self = reinterpret_cast<TORV_NODE*>(static_cast<HandleObject*>(this));
    registration->id = node_.RegisterChangedCallback([callback, context, self](genicam::Node&) {
        try {
            callback(self, context);
        } catch (...) {
            // Exceptions thrown through a C callback stop here.
        }
    });
    TORV_NODE_CHANGED_CALLBACK* handle = &registration->function;
    std::lock_guard<std::mutex> lock(mutex_);
    registrations_.emplace(handle, std::move(registration));
    return handle;
}

void NodeObject::UnregisterChanged(TORV_NODE_CHANGED_CALLBACK* handle) {
    RequireArgument(handle, "callback handle");
    std::unique_ptr<Registration> registration;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = registrations_.find(handle);
        if (found == registrations_.end()) {
            throw Error(TORV_RETURN_CODE_INVALID_ARGUMENT, "the callback handle is not registered on this node");
        }
        registration = std::move(found->second);
        registrations_.erase(found);
    }
    // Waits for a delivery running on another thread; outside our lock, so that delivery may
    // itself use this node.
    node_.UnregisterChangedCallback(registration->id);
}

NodeMapObject::NodeMapObject(const HandleObject* owner, std::shared_ptr<genicam::NodeMap> map)
    : HandleObject(owner), map_(std::move(map)) {}

TORV_NODE* NodeMapObject::HandleOf(genicam::Node* node) {
    if (node == nullptr) {
        throw Error(TORV_RETURN_CODE_ERROR, "the engine answered no node");
    }
    std::shared_ptr<NodeObject> added;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::shared_ptr<NodeObject>& known = nodes_[node];
        if (known) {
            return reinterpret_cast<TORV_NODE*>(static_cast<HandleObject*>(known.get()));
        }
        known = std::make_shared<NodeObject>(this, weak_from_this(), map_, *node);
        added = known;
        HandleRegistry::Instance().Add(added);
    }
    return reinterpret_cast<TORV_NODE*>(static_cast<HandleObject*>(added.get()));
}

}  // namespace torv_impl
