#pragma once
// A GenICam enumeration.

#include "torv/core/nodes/enumeration_entry_node.h"
#include "torv/core/nodes/node.h"

namespace torv::core::nodes {

class EnumerationNode : public Node {
public:
    EnumerationNode(TORV_ENUMERATION_NODE* handle, const std::weak_ptr<NodeMap>& parent);
    ~EnumerationNode() override;

    // Every entry, unavailable ones included, in the SDK's order: the node map's own objects.
    std::vector<std::shared_ptr<EnumerationEntryNode>> Entries() const;
    // The node map's own object of the current entry.
    std::shared_ptr<EnumerationEntryNode> CurrentEntry(NodeCacheUsePolicy policy = NodeCacheUsePolicy::UseCache) const;

    // Sets the current entry by its value, by its symbolic value, or by the entry itself; an
    // unknown entry is refused (InvalidArgumentException), an unavailable one too
    // (BadAccessException).
    void SetCurrentEntry(int64_t value);
    void SetCurrentEntry(const std::string& symbolicValue);
    // An empty entry throws InvalidArgumentException "The given entry is a nullptr!" and leaves
    // the camera untouched.
    void SetCurrentEntry(const std::shared_ptr<EnumerationEntryNode>& entry);

private:
    TORV_ENUMERATION_NODE* const typedHandle_;
};

}  // namespace torv::core::nodes
