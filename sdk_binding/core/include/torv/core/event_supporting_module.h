#pragma once
// A module that can deliver events.

#include <memory>

#include "torv/core/event_type.h"
#include "torv/core/module.h"

namespace torv::core {

class EventController;

class EventSupportingModule : public Module {
public:
    ~EventSupportingModule() override;

    // Turns on the reporting of events of type; the caller owns the controller and waits on it.
    std::unique_ptr<EventController> EnableEvents(EventType type);

    // The module's event-supporting SDK handle, asked again on every call.
    virtual TORV_EVENT_SUPPORTING_MODULE* EventSupportingModuleHandle() const = 0;

protected:
    EventSupportingModule();
};

}  // namespace torv::core
