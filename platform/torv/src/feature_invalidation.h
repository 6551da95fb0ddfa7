#pragma once
// Values a device changes by itself (an automatic exposure, a white balance) reach the node
// maps: the device module's feature-invalidate events are read on a thread of their own, and
// each event's feature is invalidated in the device's node maps, so its change callbacks run.
// A module takes one registration per event type, so a caller's own controller for these
// events is fed copies from here.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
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

class FeatureInvalidation {
public:
    explicit FeatureInvalidation(EventSource source) : source_(std::move(source)) {}
    ~FeatureInvalidation() { Stop(); }
    FeatureInvalidation(const FeatureInvalidation&) = delete;
    FeatureInvalidation& operator=(const FeatureInvalidation&) = delete;

    // A node map whose features the events may name; listening starts with the first.
    void Watch(const std::shared_ptr<genicam::NodeMap>& map);
    // A controller of the caller's for these events; the producer's refusal when it has none.
    std::shared_ptr<EventController> Controller();
    // Ends the listening for good (the device goes or the library closes).
    void Stop() noexcept;

private:
    bool StartLocked();
    void Run();
    void Invalidate(const std::string& feature);
    // Takes the map's lock, or gives up with false once Stop begins.
    bool LockOrStop(genicam::NodeMap& map);

    EventSource source_;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool tried_ = false;
    bool stopping_ = false;
    std::unique_ptr<EventController> registration_;
    std::thread thread_;
    std::vector<std::weak_ptr<genicam::NodeMap>> maps_;
    std::vector<std::weak_ptr<EventFeed>> feeds_;
};

}  // namespace torv_impl
