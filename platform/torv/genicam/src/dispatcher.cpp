/*
 * Passes change notifications from the posting threads to one worker thread through a queue of
 * registrations. Register starts the worker on first use, Post queues the registrations of the
 * changed nodes, and Run takes them off one by one and calls them with the mutex released. One
 * mutex guards the shared state, and one condition variable serves the worker as well as the
 * callers waiting in Flush and Unregister, so wake-ups go to all of them. The worker holds its own
 * reference to that state and can therefore outlast the dispatcher.
 */
#include "dispatcher.h"

#include <algorithm>

#include "genicam/error.h"

namespace genicam::detail {

Dispatcher::Dispatcher() : state_(std::make_shared<State>()) {}

Dispatcher::~Dispatcher() {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stop = true;
        // Deliveries still queued are dropped; only a callback already running gets to finish.
        state_->queue.clear();
    }
    state_->wake.notify_all();
    if (!thread_.joinable()) return;
    // The last owner of a node map may let go inside one of its callbacks; the thread then
    // finishes on its own, holding the shared state.
    if (std::this_thread::get_id() == thread_.get_id())
        thread_.detach();
    else
        thread_.join();
}

CallbackId Dispatcher::Register(Node* node, ChangedCallback callback) {
    if (!callback) throw Error(ErrorKind::InvalidArgument, "empty change callback");
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!thread_.joinable()) {
        thread_ = std::thread(&Dispatcher::Run, state_);
        // Run begins by taking the mutex held here, so the id is set before any callback can run.
        state_->thread_id = thread_.get_id();
    }
    auto registration = std::make_shared<Registration>(Registration{state_->next_id++, node, std::move(callback)});
    state_->by_id.emplace(registration->id, registration);
    state_->by_node[node].push_back(registration);
    return registration->id;
}

void Dispatcher::Unregister(CallbackId id, MapLock& map_lock) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    auto it = state_->by_id.find(id);
    if (it == state_->by_id.end())
        throw Error(ErrorKind::InvalidArgument, "no change callback with id " + std::to_string(id));
    std::shared_ptr<Registration> registration = it->second;
    // Deliveries already queued keep the registration alive, but Run skips them once this is
    // false.
    registration->live = false;
    state_->by_id.erase(it);
    auto& list = state_->by_node[registration->node];
    list.erase(std::remove(list.begin(), list.end(), registration), list.end());
    if (list.empty()) state_->by_node.erase(registration->node);

    // A callback that unregisters itself returns here, since waiting for its own end would never
    // finish.
    if (state_->running != registration || std::this_thread::get_id() == state_->thread_id) return;
    lock.unlock();
    const std::size_t levels = map_lock.ReleaseAll();
    lock.lock();
    state_->wake.wait(lock, [&] { return state_->running != registration; });
    // Released before the map lock is taken back: Post runs with the map lock held and then takes
    // this mutex, so the opposite order could deadlock.
    lock.unlock();
    map_lock.Restore(levels);
}

void Dispatcher::Post(const std::vector<Node*>& changed) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->by_id.empty() || state_->stop) return;
    bool any = false;
    for (Node* node : changed) {
        auto it = state_->by_node.find(node);
        if (it == state_->by_node.end()) continue;
        for (const auto& registration : it->second) {
            state_->queue.push_back(registration);
            any = true;
        }
    }
    if (any) state_->wake.notify_all();
}

void Dispatcher::Flush() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    // Called from a callback, the wait could not end, because running stays set until that
    // callback returns.
    if (std::this_thread::get_id() == state_->thread_id) return;
    state_->wake.wait(lock, [&] { return state_->stop || (state_->queue.empty() && !state_->running); });
}

bool Dispatcher::HasRegistrations(const Node* node) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->by_node.count(node) != 0;
}

void Dispatcher::Run(std::shared_ptr<State> state) {
    std::unique_lock<std::mutex> lock(state->mutex);
    for (;;) {
        state->wake.wait(lock, [&] { return state->stop || !state->queue.empty(); });
        if (state->stop) break;
        std::shared_ptr<Registration> registration = std::move(state->queue.front());
        state->queue.pop_front();
        if (!registration->live) {
            // No callback follows a skipped entry, so a waiting Flush has to be told here that the
            // queue is empty.
            if (state->queue.empty()) state->wake.notify_all();
            continue;
        }
        state->running = registration;
        lock.unlock();
        try {
            registration->callback(*registration->node);
        } catch (...) {
            // A failing callback must not end delivery for everyone else.
        }
        lock.lock();
        state->running.reset();
        state->wake.notify_all();
    }
    state->running.reset();
    state->wake.notify_all();
}

}  // namespace genicam::detail
