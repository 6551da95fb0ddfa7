#pragma once
// Waiting for the events of one type of one module.

#include <memory>

#include "torv/core/timeout.h"
#include "torv/torv_types.h"

namespace torv::core {

class Event;

class EventController {
public:
    explicit EventController(TORV_EVENT_CONTROLLER* handle);
    // Gives the handle back; destroy it only after the waiting thread has ended.
    ~EventController();

    EventController(const EventController&) = delete;
    EventController& operator=(const EventController&) = delete;

    // Blocks until an event comes (the caller owns it), timeout passes or KillWait is called;
    // the last two raise an exception of the torv::core family.
    std::unique_ptr<Event> WaitForEvent(Timeout timeout);
    // Ends the pending wait on another thread.
    void KillWait();

private:
    TORV_EVENT_CONTROLLER* handle_;
};

}  // namespace torv::core
