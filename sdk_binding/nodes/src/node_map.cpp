#include "torv/core/node_map.h"

#include <exception>

#include "torv/core/nodes.h"
#include "torv/torv_node.h"
#include "torv/torv_node_map.h"
#include "torv_call_wrappers/call_wrappers.h"

namespace torv::core {

using nodes::Node;
using nodes::NodeType;

namespace {

// Converts handle to the typed handle of NodeClass and makes the node object from it.
template <typename NodeClass, typename TypedHandle>
std::shared_ptr<Node> MakeTyped(TORV_NODE* handle, int (*toTyped)(TORV_NODE*, TypedHandle**),
                                const std::weak_ptr<NodeMap>& parent) {
    TypedHandle* typed =
        QueryNumericFromCInterfaceFunction<TypedHandle*>([handle, toTyped](TypedHandle** out) { return toTyped(handle, out); });
    return std::make_shared<NodeClass>(typed, parent);
}

}  // namespace

NodeMap::ScopedNodeMapLock::ScopedNodeMapLock(const std::shared_ptr<NodeMap>& nodeMap) : nodeMap_(nodeMap) {
    TORV_NODE_MAP* handle = nodeMap_->handle_;
    ExecuteCInterfaceFunction([handle] { return TORV_NodeMap_Lock(handle); });
}

NodeMap::ScopedNodeMapLock::~ScopedNodeMapLock() {
    TORV_NODE_MAP* handle = nodeMap_->handle_;
    try {
        ExecuteCInterfaceFunction([handle] { return TORV_NodeMap_Unlock(handle); });
    } catch (const std::exception&) {
        // The SDK decides what a failed unlock leaves; a destructor cannot report it.
    }
}

NodeMap::NodeMap(TORV_NODE_MAP* handle) : handle_(handle) {}

NodeMap::~NodeMap() = default;

void NodeMap::InitializeIfNecessary() const {
    if (initialized_.load(std::memory_order_acquire)) {
        return;
    }
    // Threads that arrive meanwhile wait for the one build.
    std::lock_guard<std::mutex> lock(initializeMutex_);
    if (!initialized_.load(std::memory_order_relaxed)) {
        Initialize();
        initialized_.store(true, std::memory_order_release);
    }
}

void NodeMap::Initialize() const {
    // A failure part-way leaves nothing behind, so the next demand starts from an empty map.
    nodes_.clear();
    nodesByName_.clear();
    try {
        const size_t count = QueryNumericFromCInterfaceFunction<size_t>(
            [this](size_t* total) { return TORV_NodeMap_GetNumNodes(handle_, total); });
        nodes_.reserve(count);
        for (size_t index = 0; index < count; ++index) {
            TORV_NODE* handle = QueryNumericFromCInterfaceFunction<TORV_NODE*>(
                [this, index](TORV_NODE** node) { return TORV_NodeMap_GetNode(handle_, index, node); });
            std::shared_ptr<Node> node = NodeFromHandle(handle);
            nodes_.push_back(node);
            // The first node of a name wins; later ones stay in the list only.
            nodesByName_.emplace(nodes::GetNodeName(handle), std::move(node));
        }
    } catch (...) {
        nodes_.clear();
        nodesByName_.clear();
        throw;
    }
}

std::shared_ptr<Node> NodeMap::NodeFromHandle(TORV_NODE* handle) const {
    const int type = QueryNumericFromCInterfaceFunction<int>([handle](int* out) { return TORV_Node_GetType(handle, out); });
    // Throws std::bad_weak_ptr when this map is not owned by a shared pointer.
    const std::weak_ptr<NodeMap> parent = std::const_pointer_cast<NodeMap>(shared_from_this());
    switch (static_cast<NodeType>(type)) {
        case NodeType::Integer: return MakeTyped<nodes::IntegerNode>(handle, &TORV_Node_ToIntegerNode, parent);
        case NodeType::Boolean: return MakeTyped<nodes::BooleanNode>(handle, &TORV_Node_ToBooleanNode, parent);
        case NodeType::Command: return MakeTyped<nodes::CommandNode>(handle, &TORV_Node_ToCommandNode, parent);
        case NodeType::Float: return MakeTyped<nodes::FloatNode>(handle, &TORV_Node_ToFloatNode, parent);
        case NodeType::String: return MakeTyped<nodes::StringNode>(handle, &TORV_Node_ToStringNode, parent);
        case NodeType::Register: return MakeTyped<nodes::RegisterNode>(handle, &TORV_Node_ToRegisterNode, parent);
        case NodeType::Category: return MakeTyped<nodes::CategoryNode>(handle, &TORV_Node_ToCategoryNode, parent);
        case NodeType::Enumeration:
            return MakeTyped<nodes::EnumerationNode>(handle, &TORV_Node_ToEnumerationNode, parent);
        case NodeType::EnumerationEntry:
            return MakeTyped<nodes::EnumerationEntryNode>(handle, &TORV_Node_ToEnumerationEntryNode, parent);
    }
    return std::make_shared<Node>(handle, parent);
}

std::shared_ptr<Node> NodeMap::FindNode(const std::string& name) const {
    InitializeIfNecessary();
    // The SDK judges the name; the handle it gives is not needed.
    QueryNumericFromCInterfaceFunction<TORV_NODE*>([this, &name](TORV_NODE** node) {
        return TORV_NodeMap_FindNode(handle_, name.c_str(), name.size() + 1, node);
    });
    return nodesByName_.at(name);
}

std::vector<std::shared_ptr<Node>> NodeMap::Nodes() const {
    InitializeIfNecessary();
    return nodes_;
}

std::unique_ptr<NodeMap::ScopedNodeMapLock> NodeMap::Lock() {
    return std::make_unique<ScopedNodeMapLock>(shared_from_this());
}

void NodeMap::UpdateChunkNodesFromHandle(TORV_BUFFER* buffer) {
    ExecuteCInterfaceFunction([this, buffer] { return TORV_NodeMap_UpdateChunkNodes(handle_, buffer); });
}

void NodeMap::UpdateEventNodesFromHandle(TORV_EVENT* event) {
    ExecuteCInterfaceFunction([this, event] { return TORV_NodeMap_UpdateEventNodes(handle_, event); });
}

void NodeMap::PollNodes(int64_t elapsedTime) {
    ExecuteCInterfaceFunction([this, elapsedTime] { return TORV_NodeMap_PollNodes(handle_, elapsedTime); });
}

void NodeMap::LoadFromFile(const std::string& path) {
    InitializeIfNecessary();
    ExecuteCInterfaceFunction(
        [this, &path] { return TORV_NodeMap_LoadFromFile(handle_, path.c_str(), path.size() + 1); });
}

void NodeMap::StoreToFile(const std::string& path) const {
    ExecuteCInterfaceFunction(
        [this, &path] { return TORV_NodeMap_StoreToFile(handle_, path.c_str(), path.size() + 1); });
}

}  // namespace torv::core
