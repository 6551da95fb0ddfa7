#pragma once
// What every GenICam node of a node map offers: its texts and facts, its selector links and
// its changed callbacks. Node objects are made only by their NodeMap, one per SDK node.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "torv/core/nodes/node_enums.h"
#include "torv/torv_types.h"

namespace torv::core {

class NodeMap;

namespace nodes {

namespace detail {
class ChangedCallbackRegistry;
}

// The node's name as the SDK reports it for handle.
std::string GetNodeName(TORV_NODE* handle);

class Node : public std::enable_shared_from_this<Node> {
public:
    using ChangedCallback = std::function<void(const std::shared_ptr<Node>&)>;
    using ChangedCallbackHandle = TORV_NODE_CHANGED_CALLBACK*;

    // What one changed-callback registration keeps: the registering node (held strongly, so it
    // lives as long as the registration) and the callback.
    struct NodeChangedCallbackContainer {
        std::shared_ptr<Node> node;
        ChangedCallback callback;
    };

    // Made by the node map only; makes no SDK call. The node never keeps its map alive.
    Node(TORV_NODE* handle, const std::weak_ptr<NodeMap>& parent);
    // Unregisters whatever is still registered; never throws.
    virtual ~Node();

    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // Every getter asks the SDK anew; nothing is cached.
    std::string Name() const;
    std::string DisplayName() const;
    std::string Description() const;
    std::string ToolTip() const;
    NodeType Type() const;
    NodeAccessStatus AccessStatus() const;
    NodeVisibility Visibility() const;
    NodeCachingMode CachingMode() const;
    // Milliseconds between reads of a polled node.
    int64_t PollingTime() const;
    bool IsFeature() const;
    bool IsStreamable() const;

    // The nodes this selector selects, and the selectors that select this node, in the SDK's
    // order: the node map's own objects. "Pointer has expired!" once the map is gone.
    std::vector<std::shared_ptr<Node>> SelectedNodes() const;
    std::vector<std::shared_ptr<Node>> SelectingNodes() const;

    // Calls callback on an SDK thread, with this node, whenever the node may have changed.
    // The node stays alive until the registration is removed. Throws std::bad_weak_ptr when the
    // node is not owned by a std::shared_ptr. An exception thrown by callback is dropped.
    ChangedCallbackHandle RegisterChangedCallback(const ChangedCallback& callback);
    // Once this returns, the callback is not called again. An unknown handle is refused by the SDK.
    void UnregisterChangedCallback(ChangedCallbackHandle handle);

    // The C function the SDK calls for every registration; context leads to its container.
    static void ChangedCallbackCWrapper(TORV_NODE* node, void* context);

protected:
    // The node map's own object of the node behind handle (found by name).
    std::shared_ptr<Node> RelatedNode(TORV_NODE* handle) const;
    // The related nodes that count and byIndex report, in index order.
    std::vector<std::shared_ptr<Node>> RelatedNodes(const std::function<int(size_t*)>& count,
                                                    const std::function<int(size_t, TORV_NODE**)>& byIndex) const;

private:
    TORV_NODE* const handle_;
    std::weak_ptr<NodeMap> parent_;
    std::unique_ptr<detail::ChangedCallbackRegistry> changedCallbacks_;
};

}  // namespace nodes
}  // namespace torv::core
