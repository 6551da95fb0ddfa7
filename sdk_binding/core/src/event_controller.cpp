/*
 * Waits for events on a C controller handle that it owns and destroys. Each successful wait passes
 * a new event handle to an Event, which from then on is responsible for destroying it.
 */
#include "torv/core/event_controller.h"

#include "sdk_calls.h"
#include "torv/core/event.h"
#include "torv/torv_event.h"

namespace torv::core {

EventController::EventController(TORV_EVENT_CONTROLLER* handle) : handle_(handle) {}

EventController::~EventController() {
    TORV_EventController_Destruct(handle_);
}

std::unique_ptr<Event> EventController::WaitForEvent(Timeout timeout) {
    // Copying the handle lets the lambda capture the pointer by value instead of capturing this.
    TORV_EVENT_CONTROLLER* const controller = handle_;
    TORV_EVENT* const event = detail::ReadNewHandle<TORV_EVENT>(
        [controller, timeout](TORV_EVENT** value) { return TORV_EventController_WaitForEvent(controller, timeout, value); },
        "the event");
    return std::make_unique<Event>(event);
}

// Acts on the same controller handle as WaitForEvent, so the controller must still exist when this
// is called.
void EventController::KillWait() {
    TORV_EVENT_CONTROLLER* const controller = handle_;
    ExecuteCInterfaceFunction([controller] { return TORV_EventController_KillWait(controller); });
}

}  // namespace torv::core
