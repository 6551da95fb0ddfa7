#pragma once
// Node maps and nodes as handles over the GenICam engine. A node's handle and its typed
// handles are one object; the engine's nodes keep their addresses for the map's lifetime.

#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "genicam/node_map.h"
#include "handle_registry.h"
#include "torv/torv_types.h"

namespace torv_impl {

class NodeMapObject;

class NodeObject : public HandleObject {
public:
    NodeObject(const NodeMapObject* owner, std::weak_ptr<NodeMapObject> map, std::shared_ptr<genicam::NodeMap> engineMap,
               genicam::Node& node);
    ~NodeObject() override;

    genicam::Node& Get() const { return node_; }
    // Throws code 9 unless the node offers type.
    genicam::Node& As(genicam::InterfaceType type) const;
    // The handle of another node of the same map.
    TORV_NODE* HandleOf(genicam::Node* node) const;

    TORV_NODE_CHANGED_CALLBACK* RegisterChanged(TORV_NODE_CHANGED_CALLBACK callback, void* context);
    void UnregisterChanged(TORV_NODE_CHANGED_CALLBACK* handle);

private:
    struct Registration {
        TORV_NODE_CHANGED_CALLBACK function;  // first: its address is the handle
        genicam::CallbackId id;
    };

    std::weak_ptr<NodeMapObject> map_;
    std::shared_ptr<genicam::NodeMap> engineMap_;  // keeps node_ alive
    genicam::Node& node_;
    std::mutex mutex_;
    std::map<const void*, std::unique_ptr<Registration>> registrations_;
};

class NodeMapObject : public HandleObject, public std::enable_shared_from_this<NodeMapObject> {
public:
    NodeMapObject(const HandleObject* owner, std::shared_ptr<genicam::NodeMap> map);

    genicam::NodeMap& Get() const { return *map_; }
    // The handle of node, registered on first use.
    TORV_NODE* HandleOf(genicam::Node* node);

private:
    std::shared_ptr<genicam::NodeMap> map_;
    std::mutex mutex_;
    std::unordered_map<const genicam::Node*, std::shared_ptr<NodeObject>> nodes_;
};

}  // namespace torv_impl
