#include "torv/core/nodes/command_node.h"

#include "torv/torv_node.h"
#include "torv_call_wrappers/call_wrappers.h"
#include "typed_handle.h"

namespace torv::core::nodes {

CommandNode::CommandNode(TORV_COMMAND_NODE* handle, const std::weak_ptr<NodeMap>& parent)
    : Node(detail::BaseHandleOf(handle, &TORV_CommandNode_ToNode), parent), typedHandle_(handle) {}

CommandNode::~CommandNode() = default;

void CommandNode::Execute() {
    ExecuteCInterfaceFunction([this] { return TORV_CommandNode_Execute(typedHandle_); });
}

void CommandNode::WaitUntilDone(Timeout timeout) {
    ExecuteCInterfaceFunction([this, timeout] { return TORV_CommandNode_WaitUntilDone(typedHandle_, timeout); });
}

}  // namespace torv::core::nodes
