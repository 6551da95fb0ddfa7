#pragma once
// A GenICam command node.

#include <cstdint>

#include "torv/core/nodes/node.h"

namespace torv::core {

// Milliseconds, handed unchanged to the SDK; all 64 bits set waits without limit.
using Timeout = std::uint64_t;

namespace nodes {

class CommandNode : public Node {
public:
    CommandNode(TORV_COMMAND_NODE* handle, const std::weak_ptr<NodeMap>& parent);
    ~CommandNode() override;

    // Starts the command; does not wait for it to finish.
    void Execute();
    // Returns when the command reports done; TimeoutException when it does not within timeout.
    void WaitUntilDone(Timeout timeout);

private:
    TORV_COMMAND_NODE* const typedHandle_;
};

}  // namespace nodes
}  // namespace torv::core
