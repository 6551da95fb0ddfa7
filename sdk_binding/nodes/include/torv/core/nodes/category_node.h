#pragma once
// A GenICam category: a group of features.

#include "torv/core/nodes/node.h"

namespace torv::core::nodes {

class CategoryNode : public Node {
public:
    CategoryNode(TORV_CATEGORY_NODE* handle, const std::weak_ptr<NodeMap>& parent);
    ~CategoryNode() override;

    // The category's features in the SDK's order: the node map's own objects.
    std::vector<std::shared_ptr<Node>> SubNodes() const;

private:
    TORV_CATEGORY_NODE* const typedHandle_;
};

}  // namespace torv::core::nodes
