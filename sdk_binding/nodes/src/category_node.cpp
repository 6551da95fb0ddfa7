#include "torv/core/nodes/category_node.h"

#include "torv/torv_node.h"
#include "typed_handle.h"

namespace torv::core::nodes {

CategoryNode::CategoryNode(TORV_CATEGORY_NODE* handle, const std::weak_ptr<NodeMap>& parent)
    : Node(detail::BaseHandleOf(handle, &TORV_CategoryNode_ToNode), parent), typedHandle_(handle) {}

CategoryNode::~CategoryNode() = default;

std::vector<std::shared_ptr<Node>> CategoryNode::SubNodes() const {
    return RelatedNodes(
        [this](size_t* count) { return TORV_CategoryNode_GetNumSubNodes(typedHandle_, count); },
        [this](size_t index, TORV_NODE** node) { return TORV_CategoryNode_GetSubNode(typedHandle_, index, node); });
}

}  // namespace torv::core::nodes
