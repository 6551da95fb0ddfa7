#pragma once
// A node map: one loaded GenICam description, evaluated over register ports.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "genicam/error.h"
#include "genicam/node.h"
#include "genicam/port.h"
#include "genicam/types.h"

namespace genicam {

namespace detail {
class Engine;
}

class NodeMap {
public:
    // Loads a description: plain XML, or a zip archive holding exactly one .xml file.
    // Throws Error(InvalidDescription) with a clear text for anything it refuses.
    static std::shared_ptr<NodeMap> FromDescription(const void* data, std::size_t size,
                                                    const LoadLimits& limits = {});
    static std::shared_ptr<NodeMap> FromXml(std::string_view xml, const LoadLimits& limits = {});
    // Convenience for tests and tools: loads and connects port to every plain Port node.
    static std::shared_ptr<NodeMap> FromXml(std::string_view xml, std::shared_ptr<Port> port,
                                            const LoadLimits& limits = {});

    ~NodeMap();
    NodeMap(const NodeMap&) = delete;
    NodeMap& operator=(const NodeMap&) = delete;

    // Schema version and model facts from the root element.
    std::string ModelName() const;
    std::string VendorName() const;
    std::string SchemaVersion() const;  // "major.minor.subminor"

    // Every node of the description, in document order; indices and addresses are stable.
    std::size_t NodeCount() const;
    Node* GetNode(std::size_t index) const;  // Error(OutOfRange) past the end
    Node* FindNode(std::string_view name) const;     // Error(NotFound) when unknown
    Node* TryFindNode(std::string_view name) const;  // null when unknown

    // Connects a register port to the Port node of that name (Error(NotFound) / WrongKind),
    // or to every Port node without ChunkID and EventID. Null disconnects.
    void ConnectPort(std::string_view port_node_name, std::shared_ptr<Port> port);
    void ConnectPort(std::shared_ptr<Port> port);

    // Re-entrant for the holding thread, exclusive across threads. Every node operation takes
    // it internally; hold it to make a sequence of operations undisturbed.
    void Lock();
    void Unlock();  // Error(Generic) when the calling thread does not hold it
    bool TryLock();

    // Attaches the Port nodes whose ChunkID matches a chunk to that chunk's bytes and detaches
    // all other chunk ports (their nodes then read NotAvailable); notifies the changed nodes.
    void UpdateChunks(const std::vector<ChunkData>& chunks);
    // Attaches the Port nodes whose EventID equals event_id to the event's data bytes.
    void UpdateEvent(std::uint64_t event_id, const void* data, std::size_t size);

    // Advances every polled node's timer by elapsed_ms; expired ones are invalidated and
    // notified when their value changed.
    void PollNodes(std::int64_t elapsed_ms);

    // Drops every cached value.
    void InvalidateAll();

    // Waits until every change notification posted so far has been delivered. Must not be
    // called from a change callback. Meant for tests and orderly shut-down.
    void FlushCallbacks();

private:
    friend class Node;
    friend class detail::Engine;
    NodeMap();
    std::unique_ptr<detail::Engine> engine_;
};

}  // namespace genicam
