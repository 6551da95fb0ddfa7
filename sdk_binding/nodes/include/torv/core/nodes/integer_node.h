#pragma once
// A GenICam integer node.

#include "torv/core/nodes/node.h"

namespace torv::core::nodes {

class IntegerNode : public Node {
public:
    IntegerNode(TORV_INTEGER_NODE* handle, const std::weak_ptr<NodeMap>& parent);
    ~IntegerNode() override;

    int64_t Value(NodeCacheUsePolicy policy = NodeCacheUsePolicy::UseCache) const;
    // A value outside the limits or off the increment is refused (OutOfRangeException).
    void SetValue(int64_t value);
    int64_t Minimum() const;
    int64_t Maximum() const;
    // Meaningful when IncrementType() is Fixed.
    int64_t Increment() const;
    NodeIncrementType IncrementType() const;
    NodeRepresentation Representation() const;
    std::string Unit() const;

private:
    TORV_INTEGER_NODE* const typedHandle_;
};

}  // namespace torv::core::nodes
