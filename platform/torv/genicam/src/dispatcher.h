#pragma once
// Delivers change notifications on a thread of the engine's own, never under the node-map
// lock, and only to registrations that were live when the change happened.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "genicam/types.h"
#include "map_lock.h"

namespace genicam::detail {

class Dispatcher {
public:
    Dispatcher();
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    CallbackId Register(Node* node, ChangedCallback callback);
    // Waits for a running invocation of this registration on another thread; while waiting it
    // lets go of the map lock the caller may hold, since the callback may be waiting for it.
    void Unregister(CallbackId id, MapLock& map_lock);
    // Queues one delivery per live registration of each node, in the given order.
    void Post(const std::vector<Node*>& changed);
    void Flush();
    bool HasRegistrations(const Node* node) const;

private:
    struct Registration {
        CallbackId id;
        Node* node;
        ChangedCallback callback;
        bool live = true;
    };
    struct State {
        mutable std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::shared_ptr<Registration>> queue;
        std::unordered_map<const Node*, std::vector<std::shared_ptr<Registration>>> by_node;
        std::unordered_map<CallbackId, std::shared_ptr<Registration>> by_id;
        std::shared_ptr<Registration> running;
        std::thread::id thread_id;
        CallbackId next_id = 1;
        bool stop = false;
    };
    static void Run(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace genicam::detail
