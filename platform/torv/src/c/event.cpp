// TORV_EventSupportingModule_*, TORV_EventController_* and TORV_Event_* functions.
#include "c_call.h"
#include "event.h"
#include "torv/torv_event.h"

using namespace torv_impl;

namespace {

template <typename Body>
int OnEvent(const char* function, TORV_EVENT* event, Body&& body) {
    return CCallOn<Event>(function, event, "event", std::forward<Body>(body));
}

}  // namespace

extern "C" {

int TORV_EventSupportingModule_EnableEvents(TORV_EVENT_SUPPORTING_MODULE* module, int type,
                                            TORV_EVENT_CONTROLLER** controller) {
    return CCallOn<EventSupportingModule>(__func__, module, "module", [&](EventSupportingModule& object) {
        RequireArgument(controller, "controller");
        auto enabled = object.EnableEvents(type);
        *controller = static_cast<TORV_EVENT_CONTROLLER*>(HandleRegistry::Instance().Add(enabled));
    });
}

int TORV_EventController_Destruct(TORV_EVENT_CONTROLLER* controller) {
    return CCallOn<EventController>(__func__, controller, "controller", [&](EventController& object) {
        object.Close();  // a wait still under way ends instead of keeping the controller alive
        HandleRegistry::Instance().RemoveTree(&object);
    });
}

int TORV_EventController_WaitForEvent(TORV_EVENT_CONTROLLER* controller, TORV_TIMEOUT timeout, TORV_EVENT** event) {
    return CCallOn<EventController>(__func__, controller, "controller", [&](EventController& object) {
        RequireArgument(event, "event");
        *event = static_cast<TORV_EVENT*>(HandleRegistry::Instance().Add(object.Wait(timeout)));
    });
}

int TORV_EventController_KillWait(TORV_EVENT_CONTROLLER* controller) {
    return CCallOn<EventController>(__func__, controller, "controller",
                                    [&](EventController& object) { object.Kill(); });
}

int TORV_Event_Destruct(TORV_EVENT* event) {
    return OnEvent(__func__, event, [&](Event& object) { HandleRegistry::Instance().RemoveTree(&object); });
}

int TORV_Event_GetType(TORV_EVENT* event, int* type) {
    return OnEvent(__func__, event, [&](Event& object) { WriteOut(type, "type", object.Type()); });
}

int TORV_Event_GetID(TORV_EVENT* event, unsigned long long* id) {
    return OnEvent(__func__, event, [&](Event& object) { WriteOut(id, "id", object.Id()); });
}

int TORV_Event_GetData(TORV_EVENT* event, unsigned char* data, size_t* size) {
    return OnEvent(__func__, event,
                   [&](Event& object) { WriteBytes(object.Data().data(), object.Data().size(), data, size); });
}

int TORV_Event_GetRawData(TORV_EVENT* event, unsigned char* data, size_t* size) {
    return OnEvent(__func__, event,
                   [&](Event& object) { WriteBytes(object.RawData().data(), object.RawData().size(), data, size); });
}

}  // extern "C"
