#pragma once
// One GenICam node map of an SDK module: the map's nodes as objects, built once on first
// demand, and the whole-map operations (lock, chunk and event updates, polling, settings files).

#include <cstdint>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "torv/torv_types.h"
#include "torv_call_wrappers/exceptions.h"

namespace torv::core {

namespace nodes {
class Node;
}
class Buffer;
class Event;

class NodeMap : public std::enable_shared_from_this<NodeMap> {
public:
    // Holds the SDK's lock of one node map for its own lifetime, and keeps the map alive.
    class ScopedNodeMapLock {
    public:
        // Takes the SDK lock; a refusal throws and holds nothing.
        explicit ScopedNodeMapLock(const std::shared_ptr<NodeMap>& nodeMap);
        // Gives the SDK lock back; never throws.
        ~ScopedNodeMapLock();

        ScopedNodeMapLock(const ScopedNodeMapLock&) = delete;
        ScopedNodeMapLock& operator=(const ScopedNodeMapLock&) = delete;

    private:
        std::shared_ptr<NodeMap> nodeMap_;
    };

    // The map does not own handle and never gives it back. A node map must be owned by a
    // std::shared_ptr: building the nodes and Lock need a shared reference to it.
    explicit NodeMap(TORV_NODE_MAP* handle);
    virtual ~NodeMap();

    NodeMap(const NodeMap&) = delete;
    NodeMap& operator=(const NodeMap&) = delete;

    // The map's own object of the node called name; every call for one name gives the same
    // object. The SDK judges the name first: an unknown name throws the exception of the SDK's
    // last error (NotFoundException). Builds the node objects on first use.
    std::shared_ptr<nodes::Node> FindNode(const std::string& name) const;

    // FindNode, cast to the node class T; InvalidCastException "Invalid node cast!" when the
    // node is of another class.
    template <typename T>
    std::shared_ptr<T> FindNode(const std::string& name) const {
        std::shared_ptr<T> typed = std::dynamic_pointer_cast<T>(FindNode(name));
        if (!typed) {
            throw InvalidCastException("Invalid node cast!");
        }
        return typed;
    }

    // Every node of the map in the SDK's index order: a new list of the same objects.
    std::vector<std::shared_ptr<nodes::Node>> Nodes() const;

    // Holds the SDK's lock of this map until the returned object is destroyed. The holding
    // thread may lock again; other threads' node calls on this map wait meanwhile.
    std::unique_ptr<ScopedNodeMapLock> Lock();

    // Makes the map's chunk nodes read the chunks of buffer. An empty pointer throws
    // InvalidArgumentException "The given buffer is a nullptr!" before any SDK call. (Defined
    // with the buffer class, in torv_core.)
    void UpdateChunkNodes(const std::shared_ptr<Buffer>& buffer);

    // Makes the map's event nodes read the data of event. An empty pointer throws
    // InvalidArgumentException "The given event is a nullptr!" before any SDK call. (Defined
    // with the event class, in torv_core.)
    void UpdateEventNodes(const std::unique_ptr<Event>& event);

    // Advances the SDK's polling of this map by elapsedTime milliseconds; nodes whose polling
    // time runs out are read again and report a change.
    void PollNodes(int64_t elapsedTime);

    // Writes the settings stored in the file at path into the map's nodes (builds the node
    // objects first). Callers hold Lock() around it.
    void LoadFromFile(const std::string& path);

    // Writes the map's settings into the file at path in the SDK's own format. Callers hold
    // Lock() around it.
    void StoreToFile(const std::string& path) const;

private:
    void InitializeIfNecessary() const;
    void Initialize() const;
    std::shared_ptr<nodes::Node> NodeFromHandle(TORV_NODE* handle) const;
    void UpdateChunkNodesFromHandle(TORV_BUFFER* buffer);
    void UpdateEventNodesFromHandle(TORV_EVENT* event);

    TORV_NODE_MAP* const handle_;
    mutable std::vector<std::shared_ptr<nodes::Node>> nodes_;
    mutable std::unordered_map<std::string, std::shared_ptr<nodes::Node>> nodesByName_;
    // Set once the nodes are built; a failed build leaves it clear, so the next demand builds
    // them anew. (A std::once_flag whose function throws is not reliably reusable.)
    mutable std::atomic<bool> initialized_{false};
    mutable std::mutex initializeMutex_;
};

}  // namespace torv::core
