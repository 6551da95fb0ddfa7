#pragma once
// A GenICam boolean node.

#include "torv/core/nodes/node.h"

namespace torv::core::nodes {

class BooleanNode : public Node {
public:
    BooleanNode(TORV_BOOLEAN_NODE* handle, const std::weak_ptr<NodeMap>& parent);
    ~BooleanNode() override;

    // True when the SDK's 8-bit value is greater than zero.
    bool Value(NodeCacheUsePolicy policy = NodeCacheUsePolicy::UseCache) const;
    void SetValue(bool value);

private:
    TORV_BOOLEAN_NODE* const typedHandle_;
};

}  // namespace torv::core::nodes
