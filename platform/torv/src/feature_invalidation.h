#pragma once
// Values a device changes by itself (an automatic exposure, a white balance) reach the node
// maps: the device module's feature-invalidate events are read on a thread of their own, and
// the features they name are invalidated in the device's node maps by another, so their change
// callbacks run. A feature named again and again is invalidated once per short interval, not
// once per event, and at the interval's end even while the producer's wait has not returned.
// A module takes one registration per event type, so a caller's own controller for these
// events is fed copies from here.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "event.h"
#include "genicam/node_map.h"

namespace torv_impl {

// Events handed from one registration to a controller of the caller's; bounded, the oldest
// dropped first when nobody takes them.
class EventFeed {
public:
    void Push(std::shared_ptr<Event> event);
    // Code 13 when nothing came in time; code 3 when killed (the kill is used up) or closed.
    std::shared_ptr<Event> Wait(std::uint64_t timeout);
    void Kill();
    void Close();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Event>> queue_;
    bool killed_ = false;
    bool closed_ = false;
};

class FeatureInvalidation : public std::enable_shared_from_this<FeatureInvalidation> {
public:
    explicit FeatureInvalidation(EventSource source) : source_(std::move(source)) {}
    ~FeatureInvalidation() { Stop(); }
    FeatureInvalidation(const FeatureInvalidation&) = delete;
    FeatureInvalidation& operator=(const FeatureInvalidation&) = delete;

    // A node map whose features the events may name; listening starts with the first.
    void Watch(const std::shared_ptr<genicam::NodeMap>& map);
    // A controller of the caller's for these events; the producer's refusal when it has none.
    std::shared_ptr<EventController> Controller();
    // Ends the listening for good (the device goes or the library closes). A thread that has
    // not ended within a short wait (a producer whose event wait ignores its time-out and its
    // kill) is left running: it holds this object, its registration and through that the
    // device's handle, so the device is closed only once the producer's call returns. False
    // while a thread is left running.
    bool Stop() noexcept;

private:
    bool StartLocked();
    // A thread running body that holds this object until it ends; counted in running_.
    std::thread StartThread(void (FeatureInvalidation::*body)());
    // Waits for the events and gathers the features they name.
    void Read();
    // Invalidates the gathered features, at most once per interval.
    void Notify();
    // False once Stop has begun.
    bool Invalidate(const std::set<std::string>& features);
    // Takes the map's lock, or gives up with false once Stop begins.
    bool LockOrStop(genicam::NodeMap& map);

    EventSource source_;
    std::mutex mutex_;
    std::condition_variable changed_;  // a stop, a gathered feature, or a thread's end
    bool tried_ = false;
    bool stopping_ = false;
    int running_ = 0;      // threads started and not ended
    int leftRunning_ = 0;  // of those, the ones Stop has left running
    std::set<std::string> pending_;  // features to be invalidated at the interval's end
    size_t pendingBytes_ = 0;
    std::unique_ptr<EventController> registration_;
    std::thread reader_;
    std::thread notifier_;
    std::vector<std::weak_ptr<genicam::NodeMap>> maps_;
    std::vector<std::weak_ptr<EventFeed>> feeds_;
};

}  // namespace torv_impl
