#ifndef TORV_EVENT_H
#define TORV_EVENT_H
/* Events of event-supporting modules (systems, interfaces, devices, data streams, buffers). */

#include "torv/torv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The kinds of events (the GenTL event types). */
typedef enum TORV_EVENT_TYPE {
    TORV_EVENT_TYPE_ERROR = 0,
    TORV_EVENT_TYPE_FEATURE_INVALIDATE = 2,
    TORV_EVENT_TYPE_FEATURE_CHANGE = 3,
    TORV_EVENT_TYPE_REMOTE_DEVICE = 4,
    TORV_EVENT_TYPE_MODULE = 5,
    TORV_EVENT_TYPE_CUSTOM = 1000
} TORV_EVENT_TYPE;

/* Writes a new controller for events of type (TORV_EVENT_TYPE), owned by the caller. A type the
 * module does not deliver (remote-device events of a device without them, or of any module
 * but a device; an unknown type) gives code 14; a transport layer that delivers no events at
 * all gives code 15. A device's feature-invalidate events are read by the library itself, which
 * invalidates the named feature in the device's node maps (its change callbacks run); every
 * controller of that type on the device receives them as well. */
TORV_API int TORV_EventSupportingModule_EnableEvents(TORV_EVENT_SUPPORTING_MODULE* module, int type,
                                                     TORV_EVENT_CONTROLLER** controller);

/* Gives the controller back; call it after the waiting thread has ended. */
TORV_API int TORV_EventController_Destruct(TORV_EVENT_CONTROLLER* controller);
/* Waits at most timeout ms and writes a new event, owned by the caller; code 13 on time-out,
 * 3 when the wait was killed. */
TORV_API int TORV_EventController_WaitForEvent(TORV_EVENT_CONTROLLER* controller, TORV_TIMEOUT timeout,
                                               TORV_EVENT** event);
/* Ends the pending wait (or the next one) with code 3. */
TORV_API int TORV_EventController_KillWait(TORV_EVENT_CONTROLLER* controller);

/* Gives the event back; it does not depend on its controller. */
TORV_API int TORV_Event_Destruct(TORV_EVENT* event);
TORV_API int TORV_Event_GetType(TORV_EVENT* event, int* type);
TORV_API int TORV_Event_GetID(TORV_EVENT* event, unsigned long long* id);
/* The event's data and the bytes as delivered (text protocol; a size of 0 is possible). The data
 * of a remote-device event is the whole event with its transport header (16 bytes for GigE Vision,
 * 12 for USB3 Vision); of other events, the payload the producer reports. */
TORV_API int TORV_Event_GetData(TORV_EVENT* event, unsigned char* data, size_t* size);
TORV_API int TORV_Event_GetRawData(TORV_EVENT* event, unsigned char* data, size_t* size);

#ifdef __cplusplus
}
#endif

#endif /* TORV_EVENT_H */
