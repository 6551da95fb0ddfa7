/*
 * Turns on events of one type for a module and returns the EventController that owns the resulting
 * C handle. The module handle comes from EventSupportingModuleHandle, which Interface, for one,
 * implements by converting its own handle.
 */
#include "torv/core/event_supporting_module.h"

#include "sdk_calls.h"
#include "torv/core/event_controller.h"
#include "torv/torv_event.h"

namespace torv::core {

EventSupportingModule::EventSupportingModule() = default;
EventSupportingModule::~EventSupportingModule() = default;

std::unique_ptr<EventController> EventSupportingModule::EnableEvents(EventType type) {
    TORV_EVENT_SUPPORTING_MODULE* const module = EventSupportingModuleHandle();
    TORV_EVENT_CONTROLLER* const controller = detail::ReadNewHandle<TORV_EVENT_CONTROLLER>(
        [module, type](TORV_EVENT_CONTROLLER** value) {
            // The C interface takes the event type as a plain int, hence the explicit cast from
            // the enum.
            return TORV_EventSupportingModule_EnableEvents(module, static_cast<int>(type), value);
        },
        "the event controller");
    return std::make_unique<EventController>(controller);
}

}  // namespace torv::core
