#include "torv/core/nodes/boolean_node.h"

#include "torv/torv_node.h"
#include "torv_call_wrappers/call_wrappers.h"
#include "typed_handle.h"

namespace torv::core::nodes {

BooleanNode::BooleanNode(TORV_BOOLEAN_NODE* handle, const std::weak_ptr<NodeMap>& parent)
    : Node(detail::BaseHandleOf(handle, &TORV_BooleanNode_ToNode), parent), typedHandle_(handle) {}

BooleanNode::~BooleanNode() = default;

bool BooleanNode::Value(NodeCacheUsePolicy policy) const {
    return QueryNumericFromCInterfaceFunction<TORV_BOOL8>([this, policy](TORV_BOOL8* value) {
               return TORV_BooleanNode_GetValue(typedHandle_, static_cast<int>(policy), value);
           }) > 0;
}

void BooleanNode::SetValue(bool value) {
    const TORV_BOOL8 flag = value ? 1 : 0;
    ExecuteCInterfaceFunction([this, flag] { return TORV_BooleanNode_SetValue(typedHandle_, flag); });
}

}  // namespace torv::core::nodes
