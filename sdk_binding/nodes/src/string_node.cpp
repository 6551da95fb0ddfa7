#include "torv/core/nodes/string_node.h"

#include "torv/torv_node.h"
#include "torv_call_wrappers/call_wrappers.h"
#include "typed_handle.h"

namespace torv::core::nodes {

StringNode::StringNode(TORV_STRING_NODE* handle, const std::weak_ptr<NodeMap>& parent)
    : Node(detail::BaseHandleOf(handle, &TORV_StringNode_ToNode), parent), typedHandle_(handle) {}

StringNode::~StringNode() = default;

std::string StringNode::Value(NodeCacheUsePolicy policy) const {
    return QueryStringFromCInterfaceFunction([this, policy](char* text, size_t* size) {
        return TORV_StringNode_GetValue(typedHandle_, static_cast<int>(policy), text, size);
    });
}

void StringNode::SetValue(const std::string& value) {
    ExecuteCInterfaceFunction(
        [this, &value] { return TORV_StringNode_SetValue(typedHandle_, value.c_str(), value.size() + 1); });
}

int64_t StringNode::MaximumLength() const {
    return QueryNumericFromCInterfaceFunction<long long>(
        [this](long long* length) { return TORV_StringNode_GetMaximumLength(typedHandle_, length); });
}

}  // namespace torv::core::nodes
