#include "feature_invalidation.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>

#include "c_call.h"

namespace torv_impl {
namespace {

// Events kept for a caller's controller that nobody waits on.
constexpr size_t kMaxQueuedEvents = 256;
// Pause after a failed wait (a lost device, say), before the next try.
constexpr auto kRetryPause = std::chrono::milliseconds(200);
// Pause between tries for a node map lock that someone else holds.
constexpr auto kLockPause = std::chrono::milliseconds(5);

}  // namespace

void EventFeed::Push(std::shared_ptr<Event> event) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    if (queue_.size() >= kMaxQueuedEvents) queue_.pop_front();
    queue_.push_back(std::move(event));
    changed_.notify_all();
}

std::shared_ptr<Event> EventFeed::Wait(std::uint64_t timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto ready = [this] { return killed_ || closed_ || !queue_.empty(); };
    if (timeout == GENTL_INFINITE) {
        changed_.wait(lock, ready);
    } else {
        changed_.wait_for(lock, std::chrono::milliseconds(std::min<std::uint64_t>(timeout, 1ull << 40)), ready);
    }
    if (closed_) throw Error(TORV_RETURN_CODE_ABORTED, "the controller was given back");
    if (killed_) {
        killed_ = false;
        throw Error(TORV_RETURN_CODE_ABORTED, "the wait was killed");
    }
    if (queue_.empty()) throw Error(TORV_RETURN_CODE_TIMEOUT, "nothing came within " + std::to_string(timeout) + " ms");
    std::shared_ptr<Event> event = std::move(queue_.front());
    queue_.pop_front();
    return event;
}

void EventFeed::Kill() {
    std::lock_guard<std::mutex> lock(mutex_);
    killed_ = true;
    changed_.notify_all();
}

void EventFeed::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    changed_.notify_all();
}

void FeatureInvalidation::Watch(const std::shared_ptr<genicam::NodeMap>& map) {
    std::lock_guard<std::mutex> lock(mutex_);
    maps_.push_back(map);
    StartLocked();
}

std::shared_ptr<EventController> FeatureInvalidation::Controller() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!StartLocked()) {
        // No events of this kind here: the producer's own refusal tells the caller why.
        return std::make_shared<EventController>(source_, EVENT_FEATURE_INVALIDATE);
    }
    auto feed = std::make_shared<EventFeed>();
    feeds_.push_back(feed);
    return std::make_shared<EventController>(feed);
}

bool FeatureInvalidation::StartLocked() {
    if (registration_ || tried_ || stopping_) return registration_ != nullptr;
    tried_ = true;
    try {
        registration_ = std::make_unique<EventController>(source_, EVENT_FEATURE_INVALIDATE);
    } catch (const std::exception&) {
        // A transport layer without these events: values are then only as fresh as polling keeps them.
        return false;
    }
    try {
        thread_ = std::thread(&FeatureInvalidation::Run, this);
    } catch (const std::system_error&) {
        registration_.reset();
        return false;
    }
    return true;
}

void FeatureInvalidation::Stop() noexcept {
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        if (registration_) registration_->Close();
        for (const auto& weak : feeds_)
            if (auto feed = weak.lock()) feed->Close();
        stopped_.notify_all();
        thread.swap(thread_);
    }
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
    std::lock_guard<std::mutex> lock(mutex_);
    registration_.reset();
}

void FeatureInvalidation::Run() {
    for (;;) {
        std::shared_ptr<Event> event;
        try {
            event = registration_->Wait(GENTL_INFINITE);
        } catch (const std::exception&) {
            std::unique_lock<std::mutex> lock(mutex_);
            if (stopping_) return;
            // A failed wait (the device lost for a while): try again, without spinning.
            stopped_.wait_for(lock, kRetryPause, [this] { return stopping_; });
            if (stopping_) return;
            continue;
        }
        // The name is the event's identifier; producers that give none send it as the data.
        const std::vector<std::uint8_t>& data = event->Data();
        const std::string feature =
            !event->IdText().empty()
                ? event->IdText()
                : std::string(reinterpret_cast<const char*>(data.data()),
                              strnlen(reinterpret_cast<const char*>(data.data()), data.size()));
        if (!feature.empty()) Invalidate(feature);
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = feeds_.begin(); it != feeds_.end();) {
            if (auto feed = it->lock()) {
                feed->Push(event);
                ++it;
            } else {
                it = feeds_.erase(it);
            }
        }
    }
}

void FeatureInvalidation::Invalidate(const std::string& feature) {
    std::vector<std::shared_ptr<genicam::NodeMap>> maps;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& weak : maps_)
            if (auto map = weak.lock()) maps.push_back(std::move(map));
    }
    for (const auto& map : maps) {
        if (!LockOrStop(*map)) return;
        try {
            if (genicam::Node* node = map->TryFindNode(feature)) node->InvalidateNode();
        } catch (const std::exception&) {
            // A node that cannot be worked out now is read anew by whoever asks for it next.
        }
        map->Unlock();
    }
}

bool FeatureInvalidation::LockOrStop(genicam::NodeMap& map) {
    // The thread closing the device may hold this lock while it waits for this thread to end.
    while (!map.TryLock()) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (stopped_.wait_for(lock, kLockPause, [this] { return stopping_; })) return false;
    }
    return true;
}

}  // namespace torv_impl
