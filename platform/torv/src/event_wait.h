#pragma once
// Waiting for one registered GenTL event, in slices, so that a kill, a stop or the end of the
// acquisition can end the wait even with producers that ignore EventKill. A producer whose wait
// says it timed out at once is called again only after a short pause, not without pause.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "producer.h"

namespace torv_impl {

class EventWait {
public:
    EventWait(Producer& producer, EVENT_HANDLE event) : producer_(producer), event_(event) {}

    // Waits at most timeout ms (GENTL_INFINITE: without limit) for the next event and returns
    // its bytes (at most maxSize). Code 13 when nothing came in time, 3 once killed (until
    // ClearKill), when Interrupt is called during the wait, or when idle returns true after
    // a slice without data.
    std::vector<std::uint8_t> Wait(std::uint64_t timeout, size_t maxSize, const std::function<bool()>& idle);

    // Ends the pending wait and every later one with code 3, until ClearKill.
    void Kill();
    void ClearKill();
    // Ends only the waits pending now with code 3.
    void Interrupt();
    // Drops the events waiting to be taken.
    void Flush();

private:
    Producer& producer_;
    EVENT_HANDLE event_;
    std::mutex mutex_;
    std::condition_variable woken_;  // by a kill or an interrupt
    bool killed_ = false;
    std::uint64_t interrupts_ = 0;
};

}  // namespace torv_impl
