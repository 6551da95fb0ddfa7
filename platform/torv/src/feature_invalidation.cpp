#include "feature_invalidation.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>

#include "c_call.h"
#include "left_running.h"

namespace torv_impl {
namespace {

// Events kept for a caller's controller that nobody waits on.
constexpr size_t kMaxQueuedEvents = 256;
// Pause after a failed wait (a lost device, say), before the next try.
constexpr auto kRetryPause = std::chrono::milliseconds(200);
// Pause between tries for a node map lock that someone else holds.
constexpr auto kLockPause = std::chrono::milliseconds(5);
// Shortest time between two invalidations of the same feature: a producer that sends events
// without pause must not cost one change callback per event.
constexpr auto kNoticeInterval = std::chrono::milliseconds(250);
// Features gathered in one interval at most, by count and by the bytes of their names: more,
// and longer, than a device has; a producer that sends ever new long names holds no more.
constexpr size_t kMaxGathered = 65536;
constexpr size_t kMaxGatheredBytes = 1 << 20;
// How long Stop waits for the reading and notifying threads: one wait slice of a producer that
// keeps its time-outs, and more.
constexpr auto kLongestReaderWait = std::chrono::seconds(1);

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
        notifier_ = StartThread(&FeatureInvalidation::Notify);
        reader_ = StartThread(&FeatureInvalidation::Read);
    } catch (const std::system_error&) {
        // A thread that did start ends at once; the registration goes at Stop.
        stopping_ = true;
        registration_->Close();
        changed_.notify_all();
        return false;
    }
    return true;
}

std::thread FeatureInvalidation::StartThread(void (FeatureInvalidation::*body)()) {
    std::thread thread([self = shared_from_this(), body]() mutable {
        ((*self).*body)();
        bool leftRunning = false;
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            --self->running_;
            if (self->leftRunning_ > 0) {
                --self->leftRunning_;
                leftRunning = true;
            }
            self->changed_.notify_all();
        }
        self.reset();  // the registration, and the device's handle with it, may go now
        if (leftRunning) LeftRunningEnded();
    });
    ++running_;
    return thread;
}

bool FeatureInvalidation::Stop() noexcept {
    std::unique_ptr<EventController> registration;  // unregistered outside the lock: a producer call
    std::unique_lock<std::mutex> lock(mutex_);
    stopping_ = true;
    if (registration_) registration_->Close();
    for (const auto& weak : feeds_)
        if (auto feed = weak.lock()) feed->Close();
    changed_.notify_all();
    std::thread reader;
    std::thread notifier;
    reader.swap(reader_);
    notifier.swap(notifier_);
    if (!reader.joinable() && !notifier.joinable()) return running_ == 0;  // never started, or another Stop has them
    const auto self = std::this_thread::get_id();
    if (reader.get_id() == self || notifier.get_id() == self ||
        !changed_.wait_for(lock, kLongestReaderWait, [this] { return running_ == 0; })) {
        // Either one of them let go of the last reference, and both end by themselves, or one
        // is inside the producer (or a change callback) and is left running.
        for (; leftRunning_ < running_; ++leftRunning_) LeaveRunning();
        if (reader.joinable()) reader.detach();
        if (notifier.joinable()) notifier.detach();
        return false;
    }
    lock.unlock();
    if (reader.joinable()) reader.join();
    if (notifier.joinable()) notifier.join();
    lock.lock();
    registration.swap(registration_);
    return true;
}

void FeatureInvalidation::Read() {
    for (;;) {
        std::shared_ptr<Event> event;
        try {
            event = registration_->Wait(GENTL_INFINITE);
        } catch (const std::exception&) {
            std::unique_lock<std::mutex> lock(mutex_);
            if (stopping_) return;
            // A failed wait (the device lost for a while): try again, without spinning.
            changed_.wait_for(lock, kRetryPause, [this] { return stopping_; });
            if (stopping_) return;
            continue;
        }
        // The name is the event's identifier; producers that give none send it as the data.
        const std::vector<std::uint8_t>& data = event->Data();
        std::string feature =
            !event->IdText().empty()
                ? event->IdText()
                : std::string(reinterpret_cast<const char*>(data.data()),
                              strnlen(reinterpret_cast<const char*>(data.data()), data.size()));
        std::lock_guard<std::mutex> lock(mutex_);
        const size_t size = feature.size();
        if (size != 0 && pending_.size() < kMaxGathered && pendingBytes_ + size <= kMaxGatheredBytes &&
            pending_.insert(std::move(feature)).second) {
            pendingBytes_ += size;
            changed_.notify_all();
        }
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

void FeatureInvalidation::Notify() {
    auto lastNotice = std::chrono::steady_clock::now() - kNoticeInterval;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        // A first feature after a quiet spell is acted on at once, the ones after it at the end
        // of the interval, whether or not the producer's wait has returned meanwhile.
        changed_.wait_until(lock, lastNotice + kNoticeInterval, [this] { return stopping_; });
        if (stopping_) return;
        std::set<std::string> features;
        features.swap(pending_);
        pendingBytes_ = 0;
        lock.unlock();
        lastNotice = std::chrono::steady_clock::now();
        const bool stopped = !Invalidate(features);
        lock.lock();
        if (stopped) return;
    }
}

bool FeatureInvalidation::Invalidate(const std::set<std::string>& features) {
    std::vector<std::shared_ptr<genicam::NodeMap>> maps;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& weak : maps_)
            if (auto map = weak.lock()) maps.push_back(std::move(map));
    }
    for (const auto& map : maps) {
        if (!LockOrStop(*map)) return false;
        for (const std::string& feature : features) {
            try {
                if (genicam::Node* node = map->TryFindNode(feature)) node->InvalidateNode();
            } catch (const std::exception&) {
                // A node that cannot be worked out now is read anew by whoever asks for it next.
            }
        }
        map->Unlock();
    }
    return true;
}

bool FeatureInvalidation::LockOrStop(genicam::NodeMap& map) {
    // The thread closing the device may hold this lock while it waits for this thread to end.
    while (!map.TryLock()) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (changed_.wait_for(lock, kLockPause, [this] { return stopping_; })) return false;
    }
    return true;
}

}  // namespace torv_impl
