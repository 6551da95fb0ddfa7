#pragma once
// A GenICam float node.

#include "torv/core/nodes/node.h"

namespace torv::core::nodes {

class FloatNode : public Node {
public:
    FloatNode(TORV_FLOAT_NODE* handle, const std::weak_ptr<NodeMap>& parent);
    ~FloatNode() override;

    double Value(NodeCacheUsePolicy policy = NodeCacheUsePolicy::UseCache) const;
    void SetValue(double value);
    double Minimum() const;
    double Maximum() const;
    // Meaningful when IncrementType() is Fixed.
    double Increment() const;
    NodeIncrementType IncrementType() const;
    NodeRepresentation Representation() const;
    NodeDisplayNotation DisplayNotation() const;
    int64_t DisplayPrecision() const;
    std::string Unit() const;

private:
    TORV_FLOAT_NODE* const typedHandle_;
};

}  // namespace torv::core::nodes
