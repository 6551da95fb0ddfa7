#include "event_wait.h"

#include <algorithm>
#include <chrono>

#include "c_call.h"

namespace torv_impl {
namespace {

constexpr std::uint64_t kSliceMs = 100;
// Calls of the producer's wait at most this often: one that says its time-out passed as soon as
// it is called must not keep a core busy, and one that caps its waits must lose no frame.
constexpr auto kShortestCall = std::chrono::milliseconds(2);
constexpr int kMaxStrayAborts = 8;

}  // namespace

std::vector<std::uint8_t> EventWait::Wait(std::uint64_t timeout, size_t maxSize, const std::function<bool()>& idle) {
    const GenTlFunctions& api = producer_.Api();
    auto getData = producer_.Require(api.EventGetData, "EventGetData");
    std::uint64_t interruptsAtStart = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        interruptsAtStart = interrupts_;
    }
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::uint8_t> bytes(maxSize);
    int strayAborts = 0;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (killed_) {
                throw Error(TORV_RETURN_CODE_ABORTED, "the wait was killed");
            }
            if (interrupts_ != interruptsAtStart) {
                throw Error(TORV_RETURN_CODE_ABORTED, "the acquisition was stopped");
            }
        }
        const auto waited = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
        const std::uint64_t remaining = timeout == GENTL_INFINITE ? kSliceMs : (timeout > waited ? timeout - waited : 0);
        size_t size = bytes.size();
        const std::uint64_t slice = std::min(remaining, kSliceMs);
        const auto called = std::chrono::steady_clock::now();
        const auto pauseEnd = std::min(called + kShortestCall, called + std::chrono::milliseconds(slice));
        const GC_ERROR result = getData(event_, bytes.data(), &size, slice);
        if (result == GC_ERR_SUCCESS) {
            bytes.resize(std::min(size, bytes.size()));
            return bytes;
        }
        if (result == GC_ERR_ABORT) {
            // A kill or stop shows at the top. Aborts left over from earlier kills are ignored;
            // a producer that keeps aborting ends the wait instead of spinning.
            if (++strayAborts > kMaxStrayAborts) {
                throw Error(TORV_RETURN_CODE_ABORTED, "the producer aborted the wait");
            }
            continue;
        }
        if (result != GC_ERR_TIMEOUT) {
            producer_.Check(result, "EventGetData");
        }
        {
            std::unique_lock<std::mutex> lock(mutex_);
            woken_.wait_until(lock, pauseEnd, [&] { return killed_ || interrupts_ != interruptsAtStart; });
        }
        if (idle && idle()) {
            throw Error(TORV_RETURN_CODE_ABORTED, "the acquisition has ended");
        }
        if (timeout != GENTL_INFINITE && remaining <= kSliceMs) {
            throw Error(TORV_RETURN_CODE_TIMEOUT, "nothing came within " + std::to_string(timeout) + " ms");
        }
    }
}

void EventWait::Kill() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        killed_ = true;
        woken_.notify_all();
    }
    if (producer_.Api().EventKill != nullptr) {
        producer_.Api().EventKill(event_);
    }
}

void EventWait::ClearKill() {
    std::lock_guard<std::mutex> lock(mutex_);
    killed_ = false;
}

void EventWait::Interrupt() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++interrupts_;
        woken_.notify_all();
    }
    if (producer_.Api().EventKill != nullptr) {
        producer_.Api().EventKill(event_);
    }
}

void EventWait::Flush() {
    if (producer_.Api().EventFlush != nullptr) {
        producer_.Check(producer_.Api().EventFlush(event_), "EventFlush");
    }
}

}  // namespace torv_impl
