#ifndef TORV_SYSTEM_H
#define TORV_SYSTEM_H
/* Systems: the transport layer of one producer, and the discovery of its interfaces. */

#include "torv/torv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Closes this system object; the producer's system closes with the last object using it. */
TORV_API int TORV_System_Destruct(TORV_SYSTEM* system);

/* Reads the system's key: unique in the process, stable, contained in its interfaces' keys. */
TORV_API int TORV_System_GetKey(TORV_SYSTEM* system, char* key, size_t* size);

/* Read the facts the producer reports for its system, on every call. */
TORV_API int TORV_System_GetID(TORV_SYSTEM* system, char* id, size_t* size);
TORV_API int TORV_System_GetDisplayName(TORV_SYSTEM* system, char* displayName, size_t* size);
TORV_API int TORV_System_GetVendorName(TORV_SYSTEM* system, char* vendorName, size_t* size);
TORV_API int TORV_System_GetModelName(TORV_SYSTEM* system, char* modelName, size_t* size);
TORV_API int TORV_System_GetVersion(TORV_SYSTEM* system, char* version, size_t* size);
/* The transport-layer type: "GEV", "U3V", "Mixed" and the like. */
TORV_API int TORV_System_GetTLType(TORV_SYSTEM* system, char* tlType, size_t* size);

/* Reads the absolute path of the producer file. */
TORV_API int TORV_System_GetCTIFullPath(TORV_SYSTEM* system, char* path, size_t* size);

/* Write the GenTL version the producer implements; a producer that cannot tell gives code 1. */
TORV_API int TORV_System_GetGenTLVersionMajor(TORV_SYSTEM* system, unsigned int* major);
TORV_API int TORV_System_GetGenTLVersionMinor(TORV_SYSTEM* system, unsigned int* minor);

/* Write the system's generic handles (same object, other view). */
TORV_API int TORV_System_ToModule(TORV_SYSTEM* system, TORV_MODULE** module);
TORV_API int TORV_System_ToEventSupportingModule(TORV_SYSTEM* system, TORV_EVENT_SUPPORTING_MODULE** module);

/* Asks the producer for its interfaces, waiting at most timeout ms, and reports the changes
 * since the last update before returning: found for each interface new or back since it was
 * lost, lost (with its ID) for each one gone. Nothing is reported when nothing changed. */
TORV_API int TORV_System_UpdateInterfaces(TORV_SYSTEM* system, TORV_TIMEOUT timeout);

/* Register and unregister the found and lost reports of TORV_System_UpdateInterfaces. */
TORV_API int TORV_System_RegisterInterfaceFoundCallback(TORV_SYSTEM* system,
                                                        TORV_INTERFACE_FOUND_CALLBACK callback,
                                                        void* context,
                                                        TORV_INTERFACE_FOUND_CALLBACK** handle);
TORV_API int TORV_System_UnregisterInterfaceFoundCallback(TORV_SYSTEM* system,
                                                          TORV_INTERFACE_FOUND_CALLBACK* handle);
TORV_API int TORV_System_RegisterInterfaceLostCallback(TORV_SYSTEM* system,
                                                       TORV_MODULE_LOST_CALLBACK callback, void* context,
                                                       TORV_MODULE_LOST_CALLBACK** handle);
TORV_API int TORV_System_UnregisterInterfaceLostCallback(TORV_SYSTEM* system,
                                                         TORV_MODULE_LOST_CALLBACK* handle);

#ifdef __cplusplus
}
#endif

#endif /* TORV_SYSTEM_H */
