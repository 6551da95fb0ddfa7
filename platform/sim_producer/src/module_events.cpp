/*
 * Queues event data for waiting consumers and routes firings to the right queue. FireEvent
 * searches the weak references added by ListenForFiring for a live event with the given source and
 * type; Push then appends the data and wakes the waits, and Wait takes one entry from the front.
 * The firing mutex guards the list and each event's own mutex guards its queue and flags, and
 * FireEvent releases the first before Push takes the second. An event must be listed before a
 * firing can reach it.
 */
#include "module_events.h"
#include "never_destroyed.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace ksim {

void EventObject::Wait(void* buffer, size_t* size, uint64_t timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto ready = [this] { return killPending || closed_ || !queue_.empty(); };
    if (timeoutMs == GENTL_INFINITE) {
        changed_.wait(lock, ready);
    } else {
        // The cap of 2^40 ms, about 35 years, keeps the deadline in range: in nanoseconds it is
        // about 1.1e18, while a signed 64-bit count ends near 9.2e18.
        changed_.wait_for(lock, std::chrono::milliseconds(std::min<uint64_t>(timeoutMs, 1ull << 40)), ready);
    }
    if (killPending) {
        // The kill is a latch that one wait consumes. Set with nobody waiting, it ends the next
        // wait; with several waiting, one ends and the rest go on. Queued data stays for later.
        killPending = false;
        throw Error(GC_ERR_ABORT, "the wait was ended by EventKill");
    }
    if (!queue_.empty()) {
        const std::vector<uint8_t>& data = queue_.front();
        if (*size < data.size()) {
            *size = data.size();
            throw Error(GC_ERR_BUFFER_TOO_SMALL, "the buffer cannot hold the event data");
        }
        if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
        *size = data.size();
        queue_.pop_front();
        return;
    }
    // Tested after the queue, so data pushed before the close is still delivered.
    if (closed_) throw Error(GC_ERR_ABORT, "the event's module was closed while waiting");
    throw Error(GC_ERR_TIMEOUT, "no event arrived in time");
}

void EventObject::Push(std::vector<uint8_t> data) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    queue_.push_back(std::move(data));
    ++fired_;
    changed_.notify_all();
}

namespace {
// Never destroyed: the camera's threads and calls of the consumer may fire while the process exits.
std::mutex& FiringMutex() {
    static std::mutex& mutex = NeverDestroyed<std::mutex>();
    return mutex;
}
std::vector<std::weak_ptr<EventObject>>& Listening() {
    static auto& events = NeverDestroyed<std::vector<std::weak_ptr<EventObject>>>();
    return events;
}
}  // namespace

void ListenForFiring(const std::shared_ptr<EventObject>& event) {
    std::lock_guard<std::mutex> lock(FiringMutex());
    auto& events = Listening();
    // Entries of destroyed events are dropped only here, which keeps the list from growing with
    // each registration.
    events.erase(std::remove_if(events.begin(), events.end(), [](const auto& e) { return e.expired(); }), events.end());
    events.push_back(event);
}

void FireEvent(const void* source, EVENT_TYPE type, std::vector<uint8_t> data) {
    std::shared_ptr<EventObject> target;
    {
        std::lock_guard<std::mutex> lock(FiringMutex());
        for (const auto& weak : Listening()) {
            auto event = weak.lock();
            if (event && event->source == source && event->type == type) target = event;
        }
    }
    // Runs outside the firing mutex; target keeps the event alive meanwhile.
    if (target) target->Push(std::move(data));
}

void EventObject::Kill() {
    std::lock_guard<std::mutex> lock(mutex_);
    killPending = true;
    changed_.notify_all();
}

void EventObject::Flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Leaves the fired count and a pending kill as they are.
    queue_.clear();
}

void EventObject::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    changed_.notify_all();
}

size_t EventObject::Queued() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

uint64_t EventObject::Fired() {
    std::lock_guard<std::mutex> lock(mutex_);
    return fired_;
}

bool ModuleFiresEvent(Kind kind, EVENT_TYPE type) {
    switch (type) {
        case EVENT_ERROR:
        case EVENT_FEATURE_INVALIDATE:
        case EVENT_FEATURE_CHANGE:
        case EVENT_MODULE:
            return kind == Kind::System || kind == Kind::Interface || kind == Kind::Device || kind == Kind::Stream;
        case EVENT_REMOTE_DEVICE:
        case kReconnectEvent:
            return kind == Kind::Device;
        case EVENT_NEW_BUFFER:
            return kind == Kind::Stream;
        default:
            return false;
    }
}

}  // namespace ksim
