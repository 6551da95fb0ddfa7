#include "torv/core/nodes/node.h"

#include <exception>

#include "changed_callback_registry.h"
#include "torv/core/node_map.h"
#include "torv/torv_node.h"
#include "torv_call_wrappers/call_wrappers.h"

namespace torv::core::nodes {

namespace {

std::shared_ptr<NodeMap> LockParent(const std::weak_ptr<NodeMap>& parent) {
    std::shared_ptr<NodeMap> locked = parent.lock();
    if (!locked) {
        throw InternalErrorException("Pointer has expired!");
    }
    return locked;
}

}  // namespace

std::string ToString(NodeType type) {
    switch (type) {
        case NodeType::Integer: return "Integer";
        case NodeType::Boolean: return "Boolean";
        case NodeType::Command: return "Command";
        case NodeType::Float: return "Float";
        case NodeType::String: return "String";
        case NodeType::Register: return "Register";
        case NodeType::Category: return "Category";
        case NodeType::Enumeration: return "Enumeration";
        case NodeType::EnumerationEntry: return "EnumerationEntry";
    }
    return "";
}

std::string GetNodeName(TORV_NODE* handle) {
    return QueryStringFromCInterfaceFunction(
        [handle](char* text, size_t* size) { return TORV_Node_GetName(handle, text, size); });
}

Node::Node(TORV_NODE* handle, const std::weak_ptr<NodeMap>& parent)
    : handle_(handle), parent_(parent), changedCallbacks_(std::make_unique<detail::ChangedCallbackRegistry>(handle)) {}

Node::~Node() {
    // Every registration holds the node, so by now the registry is normally empty.
    try {
        changedCallbacks_->UnregisterAllCallbacks();
    } catch (const std::exception&) {
    }
}

std::string Node::Name() const { return GetNodeName(handle_); }

std::string Node::DisplayName() const {
    return QueryStringFromCInterfaceFunction(
        [this](char* text, size_t* size) { return TORV_Node_GetDisplayName(handle_, text, size); });
}

std::string Node::Description() const {
    return QueryStringFromCInterfaceFunction(
        [this](char* text, size_t* size) { return TORV_Node_GetDescription(handle_, text, size); });
}

std::string Node::ToolTip() const {
    return QueryStringFromCInterfaceFunction(
        [this](char* text, size_t* size) { return TORV_Node_GetToolTip(handle_, text, size); });
}

NodeType Node::Type() const {
    return static_cast<NodeType>(
        QueryNumericFromCInterfaceFunction<int>([this](int* type) { return TORV_Node_GetType(handle_, type); }));
}

NodeAccessStatus Node::AccessStatus() const {
    return static_cast<NodeAccessStatus>(QueryNumericFromCInterfaceFunction<int>(
        [this](int* status) { return TORV_Node_GetAccessStatus(handle_, status); }));
}

NodeVisibility Node::Visibility() const {
    return static_cast<NodeVisibility>(QueryNumericFromCInterfaceFunction<int>(
        [this](int* visibility) { return TORV_Node_GetVisibility(handle_, visibility); }));
}

NodeCachingMode Node::CachingMode() const {
    return static_cast<NodeCachingMode>(
        QueryNumericFromCInterfaceFunction<int>([this](int* mode) { return TORV_Node_GetCachingMode(handle_, mode); }));
}

int64_t Node::PollingTime() const {
    return QueryNumericFromCInterfaceFunction<long long>(
        [this](long long* time) { return TORV_Node_GetPollingTime(handle_, time); });
}

bool Node::IsFeature() const {
    return QueryNumericFromCInterfaceFunction<TORV_BOOL8>(
               [this](TORV_BOOL8* flag) { return TORV_Node_GetIsFeature(handle_, flag); }) > 0;
}

bool Node::IsStreamable() const {
    return QueryNumericFromCInterfaceFunction<TORV_BOOL8>(
               [this](TORV_BOOL8* flag) { return TORV_Node_GetIsStreamable(handle_, flag); }) > 0;
}

std::vector<std::shared_ptr<Node>> Node::SelectedNodes() const {
    return RelatedNodes([this](size_t* count) { return TORV_Node_GetNumSelectedNodes(handle_, count); },
                        [this](size_t index, TORV_NODE** node) { return TORV_Node_GetSelectedNode(handle_, index, node); });
}

std::vector<std::shared_ptr<Node>> Node::SelectingNodes() const {
    return RelatedNodes(
        [this](size_t* count) { return TORV_Node_GetNumSelectingNodes(handle_, count); },
        [this](size_t index, TORV_NODE** node) { return TORV_Node_GetSelectingNode(handle_, index, node); });
}

Node::ChangedCallbackHandle Node::RegisterChangedCallback(const ChangedCallback& callback) {
    return changedCallbacks_->RegisterCallback(NodeChangedCallbackContainer{shared_from_this(), callback});
}

void Node::UnregisterChangedCallback(ChangedCallbackHandle handle) {
    // The registration may hold the last reference to this node; keep the node alive until
    // the registry is done with it.
    const std::shared_ptr<Node> self = weak_from_this().lock();
    changedCallbacks_->UnregisterCallback(handle);
}

void Node::ChangedCallbackCWrapper(TORV_NODE* /*node*/, void* context) {
    // This frame belongs to the SDK: nothing may leave it as an exception. The registered
    // callable itself is called (a counting or debouncing callback keeps its state); the shared
    // pointer held here keeps it alive should it unregister itself.
    try {
        const std::shared_ptr<NodeChangedCallbackContainer> registration =
            *static_cast<const detail::ChangedCallbackRegistry::Context*>(context);
        if (registration && registration->callback) {
            registration->callback(registration->node);
        }
    } catch (...) {
    }
}

std::shared_ptr<Node> Node::RelatedNode(TORV_NODE* handle) const {
    const std::string name = GetNodeName(handle);
    return LockParent(parent_)->FindNode(name);
}

std::vector<std::shared_ptr<Node>> Node::RelatedNodes(const std::function<int(size_t*)>& count,
                                                      const std::function<int(size_t, TORV_NODE**)>& byIndex) const {
    const size_t total = QueryNumericFromCInterfaceFunction<size_t>(count);
    std::vector<std::shared_ptr<Node>> related;
    related.reserve(total);
    for (size_t index = 0; index < total; ++index) {
        TORV_NODE* handle = QueryNumericFromCInterfaceFunction<TORV_NODE*>(
            [&byIndex, index](TORV_NODE** out) { return byIndex(index, out); });
        related.push_back(RelatedNode(handle));
    }
    return related;
}

}  // namespace torv::core::nodes
