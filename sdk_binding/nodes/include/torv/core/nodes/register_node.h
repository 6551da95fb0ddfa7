#pragma once
// A GenICam register node: raw bytes at an address of the module's port.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "torv/core/nodes/node.h"

namespace torv::core::nodes {

class RegisterNode : public Node {
public:
    RegisterNode(TORV_REGISTER_NODE* handle, const std::weak_ptr<NodeMap>& parent);
    ~RegisterNode() override;

    uint64_t Address() const;
    size_t Length() const;
    // The first length bytes of the register (length at most Length()).
    std::vector<uint8_t> Read(size_t length, NodeCacheUsePolicy policy = NodeCacheUsePolicy::UseCache) const;
    void Write(const std::vector<uint8_t>& data);

private:
    TORV_REGISTER_NODE* const typedHandle_;
};

}  // namespace torv::core::nodes
