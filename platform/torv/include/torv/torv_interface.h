#ifndef TORV_INTERFACE_H
#define TORV_INTERFACE_H
/* Interface descriptors (found by a system's update) and interfaces with their device discovery. */

#include "torv/torv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the descriptor's key: the system's key and the interface's ID; equal for every report
 * of the same interface and to the key of every interface opened from it. */
TORV_API int TORV_InterfaceDescriptor_GetKey(TORV_INTERFACE_DESCRIPTOR* descriptor, char* key, size_t* size);

/* Writes the descriptor's generic handle (for TORV_ModuleDescriptor_GetID). */
TORV_API int TORV_InterfaceDescriptor_ToModuleDescriptor(TORV_INTERFACE_DESCRIPTOR* descriptor,
                                                         TORV_MODULE_DESCRIPTOR** moduleDescriptor);

/* Opens a new interface object; a lost interface gives code 14. */
TORV_API int TORV_InterfaceDescriptor_OpenInterface(TORV_INTERFACE_DESCRIPTOR* descriptor,
                                                    TORV_INTERFACE** interfaceHandle);

/* Closes this interface object; devices opened through it stay open. */
TORV_API int TORV_Interface_Destruct(TORV_INTERFACE* interfaceHandle);

/* Reads the interface's key (see TORV_InterfaceDescriptor_GetKey). */
TORV_API int TORV_Interface_GetKey(TORV_INTERFACE* interfaceHandle, char* key, size_t* size);

/* Read the facts the producer reports for the interface, on every call. */
TORV_API int TORV_Interface_GetID(TORV_INTERFACE* interfaceHandle, char* id, size_t* size);
TORV_API int TORV_Interface_GetDisplayName(TORV_INTERFACE* interfaceHandle, char* displayName, size_t* size);
TORV_API int TORV_Interface_GetTLType(TORV_INTERFACE* interfaceHandle, char* tlType, size_t* size);

/* Write the interface's generic handles (same object, other view). */
TORV_API int TORV_Interface_ToModule(TORV_INTERFACE* interfaceHandle, TORV_MODULE** module);
TORV_API int TORV_Interface_ToEventSupportingModule(TORV_INTERFACE* interfaceHandle,
                                                    TORV_EVENT_SUPPORTING_MODULE** module);

/* Asks the producer for the interface's devices, waiting at most timeout ms, and reports the
 * changes since the last update before returning (as TORV_System_UpdateInterfaces). */
TORV_API int TORV_Interface_UpdateDevices(TORV_INTERFACE* interfaceHandle, TORV_TIMEOUT timeout);

/* Register and unregister the found and lost reports of TORV_Interface_UpdateDevices. */
TORV_API int TORV_Interface_RegisterDeviceFoundCallback(TORV_INTERFACE* interfaceHandle,
                                                        TORV_DEVICE_FOUND_CALLBACK callback, void* context,
                                                        TORV_DEVICE_FOUND_CALLBACK** handle);
TORV_API int TORV_Interface_UnregisterDeviceFoundCallback(TORV_INTERFACE* interfaceHandle,
                                                          TORV_DEVICE_FOUND_CALLBACK* handle);
TORV_API int TORV_Interface_RegisterDeviceLostCallback(TORV_INTERFACE* interfaceHandle,
                                                       TORV_MODULE_LOST_CALLBACK callback, void* context,
                                                       TORV_MODULE_LOST_CALLBACK** handle);
TORV_API int TORV_Interface_UnregisterDeviceLostCallback(TORV_INTERFACE* interfaceHandle,
                                                         TORV_MODULE_LOST_CALLBACK* handle);

#ifdef __cplusplus
}
#endif

#endif /* TORV_INTERFACE_H */
