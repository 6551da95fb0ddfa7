#include "torv/core/nodes/integer_node.h"

#include "torv/torv_node.h"
#include "torv_call_wrappers/call_wrappers.h"
#include "typed_handle.h"

namespace torv::core::nodes {

IntegerNode::IntegerNode(TORV_INTEGER_NODE* handle, const std::weak_ptr<NodeMap>& parent)
    : Node(detail::BaseHandleOf(handle, &TORV_IntegerNode_ToNode), parent), typedHandle_(handle) {}

IntegerNode::~IntegerNode() = default;

int64_t IntegerNode::Value(NodeCacheUsePolicy policy) const {
    return QueryNumericFromCInterfaceFunction<long long>([this, policy](long long* value) {
        return TORV_IntegerNode_GetValue(typedHandle_, static_cast<int>(policy), value);
    });
}

void IntegerNode::SetValue(int64_t value) {
    ExecuteCInterfaceFunction([this, value] { return TORV_IntegerNode_SetValue(typedHandle_, value); });
}

int64_t IntegerNode::Minimum() const {
    return QueryNumericFromCInterfaceFunction<long long>(
        [this](long long* value) { return TORV_IntegerNode_GetMinimum(typedHandle_, value); });
}

int64_t IntegerNode::Maximum() const {
    return QueryNumericFromCInterfaceFunction<long long>(
        [this](long long* value) { return TORV_IntegerNode_GetMaximum(typedHandle_, value); });
}

int64_t IntegerNode::Increment() const {
    return QueryNumericFromCInterfaceFunction<long long>(
        [this](long long* value) { return TORV_IntegerNode_GetIncrement(typedHandle_, value); });
}

NodeIncrementType IntegerNode::IncrementType() const {
    return static_cast<NodeIncrementType>(QueryNumericFromCInterfaceFunction<int>(
        [this](int* type) { return TORV_IntegerNode_GetIncrementType(typedHandle_, type); }));
}

NodeRepresentation IntegerNode::Representation() const {
    return static_cast<NodeRepresentation>(QueryNumericFromCInterfaceFunction<int>(
        [this](int* representation) { return TORV_IntegerNode_GetRepresentation(typedHandle_, representation); }));
}

std::string IntegerNode::Unit() const {
    return QueryStringFromCInterfaceFunction(
        [this](char* text, size_t* size) { return TORV_IntegerNode_GetUnit(typedHandle_, text, size); });
}

}  // namespace torv::core::nodes
