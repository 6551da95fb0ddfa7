#include "torv/core/nodes/register_node.h"

#include "torv/torv_node.h"
#include "torv_call_wrappers/call_wrappers.h"
#include "typed_handle.h"

namespace torv::core::nodes {

RegisterNode::RegisterNode(TORV_REGISTER_NODE* handle, const std::weak_ptr<NodeMap>& parent)
    : Node(detail::BaseHandleOf(handle, &TORV_RegisterNode_ToNode), parent), typedHandle_(handle) {}

RegisterNode::~RegisterNode() = default;

uint64_t RegisterNode::Address() const {
    return QueryNumericFromCInterfaceFunction<unsigned long long>(
        [this](unsigned long long* address) { return TORV_RegisterNode_GetAddress(typedHandle_, address); });
}

size_t RegisterNode::Length() const {
    return QueryNumericFromCInterfaceFunction<size_t>(
        [this](size_t* length) { return TORV_RegisterNode_GetLength(typedHandle_, length); });
}

std::vector<uint8_t> RegisterNode::Read(size_t length, NodeCacheUsePolicy policy) const {
    std::vector<uint8_t> data(length);
    ExecuteAndMapReturnCodes([&] {
        return TORV_RegisterNode_Read(typedHandle_, static_cast<int>(policy), data.data(), data.size());
    });
    return data;
}

void RegisterNode::Write(const std::vector<uint8_t>& data) {
    ExecuteAndMapReturnCodes([&] { return TORV_RegisterNode_Write(typedHandle_, data.data(), data.size()); });
}

}  // namespace torv::core::nodes
