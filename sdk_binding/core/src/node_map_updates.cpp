// The node map's chunk and event updates live with the buffer and event classes: the node
// library sits below this one and cannot see them.

#include "torv/core/buffer.h"
#include "torv/core/event.h"
#include "torv/core/node_map.h"

namespace torv::core {

void NodeMap::UpdateChunkNodes(const std::shared_ptr<Buffer>& buffer) {
    if (!buffer) {
        throw InvalidArgumentException("The given buffer is a nullptr!");
    }
    UpdateChunkNodesFromHandle(buffer->Handle());
}

void NodeMap::UpdateEventNodes(const std::unique_ptr<Event>& event) {
    if (!event) {
        throw InvalidArgumentException("The given event is a nullptr!");
    }
    UpdateEventNodesFromHandle(event->Handle());
}

}  // namespace torv::core
