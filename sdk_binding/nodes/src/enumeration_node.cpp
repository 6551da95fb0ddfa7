#include "torv/core/nodes/enumeration_node.h"

#include "torv/torv_node.h"
#include "torv_call_wrappers/call_wrappers.h"
#include "typed_handle.h"

namespace torv::core::nodes {

EnumerationNode::EnumerationNode(TORV_ENUMERATION_NODE* handle, const std::weak_ptr<NodeMap>& parent)
    : Node(detail::BaseHandleOf(handle, &TORV_EnumerationNode_ToNode), parent), typedHandle_(handle) {}

EnumerationNode::~EnumerationNode() = default;

std::vector<std::shared_ptr<EnumerationEntryNode>> EnumerationNode::Entries() const {
    const std::vector<std::shared_ptr<Node>> related = RelatedNodes(
        [this](size_t* count) { return TORV_EnumerationNode_GetNumEntries(typedHandle_, count); },
        [this](size_t index, TORV_NODE** node) {
            TORV_ENUMERATION_ENTRY_NODE* entry = nullptr;
            const int status = TORV_EnumerationNode_GetEntry(typedHandle_, index, &entry);
            if (status != 0) {
                return status;
            }
            return TORV_EnumerationEntryNode_ToNode(entry, node);
        });
    std::vector<std::shared_ptr<EnumerationEntryNode>> entries;
    entries.reserve(related.size());
    for (const auto& node : related) {
        entries.push_back(std::dynamic_pointer_cast<EnumerationEntryNode>(node));
    }
    return entries;
}

std::shared_ptr<EnumerationEntryNode> EnumerationNode::CurrentEntry(NodeCacheUsePolicy policy) const {
    TORV_ENUMERATION_ENTRY_NODE* entry =
        QueryNumericFromCInterfaceFunction<TORV_ENUMERATION_ENTRY_NODE*>([this, policy](TORV_ENUMERATION_ENTRY_NODE** out) {
            return TORV_EnumerationNode_GetCurrentEntry(typedHandle_, static_cast<int>(policy), out);
        });
    TORV_NODE* node = detail::BaseHandleOf(entry, &TORV_EnumerationEntryNode_ToNode);
    return std::dynamic_pointer_cast<EnumerationEntryNode>(RelatedNode(node));
}

void EnumerationNode::SetCurrentEntry(int64_t value) {
    ExecuteCInterfaceFunction([this, value] { return TORV_EnumerationNode_SetCurrentEntryByValue(typedHandle_, value); });
}

void EnumerationNode::SetCurrentEntry(const std::string& symbolicValue) {
    ExecuteCInterfaceFunction([this, &symbolicValue] {
        return TORV_EnumerationNode_SetCurrentEntryBySymbolicValue(typedHandle_, symbolicValue.c_str(),
                                                                   symbolicValue.size() + 1);
    });
}

void EnumerationNode::SetCurrentEntry(const std::shared_ptr<EnumerationEntryNode>& entry) {
    if (!entry) {
        throw InvalidArgumentException("The given entry is a nullptr!");
    }
    TORV_ENUMERATION_ENTRY_NODE* entryHandle = entry->typedHandle_;
    ExecuteCInterfaceFunction([this, entryHandle] { return TORV_EnumerationNode_SetCurrentEntry(typedHandle_, entryHandle); });
}

}  // namespace torv::core::nodes
