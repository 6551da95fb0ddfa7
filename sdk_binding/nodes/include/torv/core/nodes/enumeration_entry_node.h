#pragma once
// One entry of a GenICam enumeration.

#include "torv/core/nodes/node.h"

namespace torv::core::nodes {

class EnumerationEntryNode : public Node {
public:
    EnumerationEntryNode(TORV_ENUMERATION_ENTRY_NODE* handle, const std::weak_ptr<NodeMap>& parent);
    ~EnumerationEntryNode() override;

    int64_t Value() const;
    std::string SymbolicValue() const;

private:
    // SetCurrentEntry passes the entry's typed handle on.
    friend class EnumerationNode;

    TORV_ENUMERATION_ENTRY_NODE* const typedHandle_;
};

}  // namespace torv::core::nodes
