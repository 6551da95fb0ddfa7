#pragma once
// A GenICam string node.

#include "torv/core/nodes/node.h"

namespace torv::core::nodes {

class StringNode : public Node {
public:
    StringNode(TORV_STRING_NODE* handle, const std::weak_ptr<NodeMap>& parent);
    ~StringNode() override;

    std::string Value(NodeCacheUsePolicy policy = NodeCacheUsePolicy::UseCache) const;
    void SetValue(const std::string& value);
    int64_t MaximumLength() const;

private:
    TORV_STRING_NODE* const typedHandle_;
};

}  // namespace torv::core::nodes
