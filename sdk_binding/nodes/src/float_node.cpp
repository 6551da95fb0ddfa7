#include "torv/core/nodes/float_node.h"

#include "torv/torv_node.h"
#include "torv_call_wrappers/call_wrappers.h"
#include "typed_handle.h"

namespace torv::core::nodes {

FloatNode::FloatNode(TORV_FLOAT_NODE* handle, const std::weak_ptr<NodeMap>& parent)
    : Node(detail::BaseHandleOf(handle, &TORV_FloatNode_ToNode), parent), typedHandle_(handle) {}

FloatNode::~FloatNode() = default;

double FloatNode::Value(NodeCacheUsePolicy policy) const {
    return QueryNumericFromCInterfaceFunction<double>([this, policy](double* value) {
        return TORV_FloatNode_GetValue(typedHandle_, static_cast<int>(policy), value);
    });
}

void FloatNode::SetValue(double value) {
    ExecuteCInterfaceFunction([this, value] { return TORV_FloatNode_SetValue(typedHandle_, value); });
}

double FloatNode::Minimum() const {
    return QueryNumericFromCInterfaceFunction<double>(
        [this](double* value) { return TORV_FloatNode_GetMinimum(typedHandle_, value); });
}

double FloatNode::Maximum() const {
    return QueryNumericFromCInterfaceFunction<double>(
        [this](double* value) { return TORV_FloatNode_GetMaximum(typedHandle_, value); });
}

double FloatNode::Increment() const {
    return QueryNumericFromCInterfaceFunction<double>(
        [this](double* value) { return TORV_FloatNode_GetIncrement(typedHandle_, value); });
}

NodeIncrementType FloatNode::IncrementType() const {
    return static_cast<NodeIncrementType>(QueryNumericFromCInterfaceFunction<int>(
        [this](int* type) { return TORV_FloatNode_GetIncrementType(typedHandle_, type); }));
}

NodeRepresentation FloatNode::Representation() const {
    return static_cast<NodeRepresentation>(QueryNumericFromCInterfaceFunction<int>(
        [this](int* representation) { return TORV_FloatNode_GetRepresentation(typedHandle_, representation); }));
}

NodeDisplayNotation FloatNode::DisplayNotation() const {
    return static_cast<NodeDisplayNotation>(QueryNumericFromCInterfaceFunction<int>(
        [this](int* notation) { return TORV_FloatNode_GetDisplayNotation(typedHandle_, notation); }));
}

int64_t FloatNode::DisplayPrecision() const {
    return QueryNumericFromCInterfaceFunction<long long>(
        [this](long long* precision) { return TORV_FloatNode_GetDisplayPrecision(typedHandle_, precision); });
}

std::string FloatNode::Unit() const {
    return QueryStringFromCInterfaceFunction(
        [this](char* text, size_t* size) { return TORV_FloatNode_GetUnit(typedHandle_, text, size); });
}

}  // namespace torv::core::nodes
