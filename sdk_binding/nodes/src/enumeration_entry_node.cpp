#include "torv/core/nodes/enumeration_entry_node.h"

#include "torv/torv_node.h"
#include "torv_call_wrappers/call_wrappers.h"
#include "typed_handle.h"

namespace torv::core::nodes {

EnumerationEntryNode::EnumerationEntryNode(TORV_ENUMERATION_ENTRY_NODE* handle, const std::weak_ptr<NodeMap>& parent)
    : Node(detail::BaseHandleOf(handle, &TORV_EnumerationEntryNode_ToNode), parent), typedHandle_(handle) {}

EnumerationEntryNode::~EnumerationEntryNode() = default;

int64_t EnumerationEntryNode::Value() const {
    return QueryNumericFromCInterfaceFunction<long long>(
        [this](long long* value) { return TORV_EnumerationEntryNode_GetValue(typedHandle_, value); });
}

std::string EnumerationEntryNode::SymbolicValue() const {
    return QueryStringFromCInterfaceFunction(
        [this](char* text, size_t* size) { return TORV_EnumerationEntryNode_GetSymbolicValue(typedHandle_, text, size); });
}

}  // namespace torv::core::nodes
