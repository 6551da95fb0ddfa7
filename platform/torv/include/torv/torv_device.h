#ifndef TORV_DEVICE_H
#define TORV_DEVICE_H
/* Device descriptors (found by an interface's update), devices, remote devices and the
 * descriptors of a device's data streams. */

#include "torv/torv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* How a device is opened (the GenTL access flags). */
typedef enum TORV_DEVICE_ACCESS_TYPE {
    TORV_DEVICE_ACCESS_TYPE_UNKNOWN = 0,
    TORV_DEVICE_ACCESS_TYPE_NONE = 1,
    TORV_DEVICE_ACCESS_TYPE_READ_ONLY = 2,
    TORV_DEVICE_ACCESS_TYPE_CONTROL = 3,
    TORV_DEVICE_ACCESS_TYPE_EXCLUSIVE = 4
} TORV_DEVICE_ACCESS_TYPE;

/* Whether and how a device can be reached now (the GenTL access status). */
typedef enum TORV_DEVICE_ACCESS_STATUS {
    TORV_DEVICE_ACCESS_STATUS_UNKNOWN = 0,
    TORV_DEVICE_ACCESS_STATUS_READ_WRITE = 1,
    TORV_DEVICE_ACCESS_STATUS_READ_ONLY = 2,
    TORV_DEVICE_ACCESS_STATUS_NO_ACCESS = 3,
    TORV_DEVICE_ACCESS_STATUS_BUSY = 4,
    TORV_DEVICE_ACCESS_STATUS_OPEN_READ_WRITE = 5,
    TORV_DEVICE_ACCESS_STATUS_OPEN_READ_ONLY = 6
} TORV_DEVICE_ACCESS_STATUS;

/* The descriptor facts an information-changed report names. */
typedef enum TORV_DEVICE_INFORMATION_ROLE {
    TORV_DEVICE_INFORMATION_ROLE_ACCESS_STATUS = 0,
    TORV_DEVICE_INFORMATION_ROLE_USER_DEFINED_NAME = 1,
    TORV_DEVICE_INFORMATION_ROLE_DISPLAY_NAME = 2
} TORV_DEVICE_INFORMATION_ROLE;

/* ---- Device descriptors ---- */

/* Reads the descriptor's key: the interface's key and the device's ID; stable across losses
 * and re-finds, and equal to the key of every device opened from it. */
TORV_API int TORV_DeviceDescriptor_GetKey(TORV_DEVICE_DESCRIPTOR* descriptor, char* key, size_t* size);

/* Read the facts the producer reports for the device, without opening it, on every call. */
TORV_API int TORV_DeviceDescriptor_GetDisplayName(TORV_DEVICE_DESCRIPTOR* descriptor, char* text, size_t* size);
TORV_API int TORV_DeviceDescriptor_GetVendorName(TORV_DEVICE_DESCRIPTOR* descriptor, char* text, size_t* size);
TORV_API int TORV_DeviceDescriptor_GetModelName(TORV_DEVICE_DESCRIPTOR* descriptor, char* text, size_t* size);
TORV_API int TORV_DeviceDescriptor_GetSerialNumber(TORV_DEVICE_DESCRIPTOR* descriptor, char* text, size_t* size);
TORV_API int TORV_DeviceDescriptor_GetTLType(TORV_DEVICE_DESCRIPTOR* descriptor, char* text, size_t* size);
TORV_API int TORV_DeviceDescriptor_GetUserDefinedName(TORV_DEVICE_DESCRIPTOR* descriptor, char* text, size_t* size);
TORV_API int TORV_DeviceDescriptor_GetVersion(TORV_DEVICE_DESCRIPTOR* descriptor, char* text, size_t* size);

/* Writes the device's access status (TORV_DEVICE_ACCESS_STATUS). */
TORV_API int TORV_DeviceDescriptor_GetAccessStatus(TORV_DEVICE_DESCRIPTOR* descriptor, int* accessStatus);

/* Writes 1 when an open with accessType (TORV_DEVICE_ACCESS_TYPE) is expected to succeed now. */
TORV_API int TORV_DeviceDescriptor_GetIsOpenable(TORV_DEVICE_DESCRIPTOR* descriptor, int accessType,
                                                 TORV_BOOL8* isOpenable);

/* Writes the descriptor's generic handle (for TORV_ModuleDescriptor_GetID). */
TORV_API int TORV_DeviceDescriptor_ToModuleDescriptor(TORV_DEVICE_DESCRIPTOR* descriptor,
                                                      TORV_MODULE_DESCRIPTOR** moduleDescriptor);

/* Opens the device with accessType; a device held elsewhere gives code 4, a lost one 14.
 * Works after the interface it was found on has been closed. */
TORV_API int TORV_DeviceDescriptor_OpenDevice(TORV_DEVICE_DESCRIPTOR* descriptor, int accessType,
                                              TORV_DEVICE** device);

/* Register and unregister reports of changed descriptor facts, seen by an interface update. */
TORV_API int TORV_DeviceDescriptor_RegisterInformationChangedCallback(
    TORV_DEVICE_DESCRIPTOR* descriptor, TORV_DEVICE_INFORMATION_CHANGED_CALLBACK callback, void* context,
    TORV_DEVICE_INFORMATION_CHANGED_CALLBACK** handle);
TORV_API int TORV_DeviceDescriptor_UnregisterInformationChangedCallback(
    TORV_DEVICE_DESCRIPTOR* descriptor, TORV_DEVICE_INFORMATION_CHANGED_CALLBACK* handle);

/* ---- Devices (the producer's local view of a camera) ---- */

/* Closes the device; its remote device, descriptors, node maps and nodes go with it. */
TORV_API int TORV_Device_Destruct(TORV_DEVICE* device);

/* Reads the device's key (equal to its descriptor's key). */
TORV_API int TORV_Device_GetKey(TORV_DEVICE* device, char* key, size_t* size);

/* Read the facts the producer reports for the opened device, on every call. */
TORV_API int TORV_Device_GetID(TORV_DEVICE* device, char* text, size_t* size);
TORV_API int TORV_Device_GetDisplayName(TORV_DEVICE* device, char* text, size_t* size);
TORV_API int TORV_Device_GetVendorName(TORV_DEVICE* device, char* text, size_t* size);
TORV_API int TORV_Device_GetModelName(TORV_DEVICE* device, char* text, size_t* size);
TORV_API int TORV_Device_GetSerialNumber(TORV_DEVICE* device, char* text, size_t* size);
TORV_API int TORV_Device_GetTLType(TORV_DEVICE* device, char* text, size_t* size);
TORV_API int TORV_Device_GetUserDefinedName(TORV_DEVICE* device, char* text, size_t* size);
TORV_API int TORV_Device_GetVersion(TORV_DEVICE* device, char* text, size_t* size);

/* Writes the device's access status (TORV_DEVICE_ACCESS_STATUS). */
TORV_API int TORV_Device_GetAccessStatus(TORV_DEVICE* device, int* accessStatus);

/* Write the device's generic handles (same object, other view). */
TORV_API int TORV_Device_ToModule(TORV_DEVICE* device, TORV_MODULE** module);
TORV_API int TORV_Device_ToEventSupportingModule(TORV_DEVICE* device, TORV_EVENT_SUPPORTING_MODULE** module);

/* Writes the number of data streams (0 is possible). */
TORV_API int TORV_Device_GetNumDataStreams(TORV_DEVICE* device, size_t* count);

/* Writes the descriptor of data stream index, owned by the device; past the end gives 12. */
TORV_API int TORV_Device_GetDataStream(TORV_DEVICE* device, size_t index,
                                       TORV_DATA_STREAM_DESCRIPTOR** descriptor);

/* Writes the device's remote device (the camera itself), owned by the device. */
TORV_API int TORV_Device_GetRemoteDevice(TORV_DEVICE* device, TORV_REMOTE_DEVICE** remoteDevice);

/* ---- Remote devices ---- */

/* Writes the remote device's module handle (node maps and the camera's register port). */
TORV_API int TORV_RemoteDevice_ToModule(TORV_REMOTE_DEVICE* remoteDevice, TORV_MODULE** module);

/* ---- Data-stream descriptors ---- */

/* Reads the descriptor's key: the device's key and the stream's ID. */
TORV_API int TORV_DataStreamDescriptor_GetKey(TORV_DATA_STREAM_DESCRIPTOR* descriptor, char* key, size_t* size);

/* Writes the descriptor's generic handle (for TORV_ModuleDescriptor_GetID). */
TORV_API int TORV_DataStreamDescriptor_ToModuleDescriptor(TORV_DATA_STREAM_DESCRIPTOR* descriptor,
                                                          TORV_MODULE_DESCRIPTOR** moduleDescriptor);

/* Opens the data stream; a producer without data-stream functions gives code 14. */
TORV_API int TORV_DataStreamDescriptor_OpenDataStream(TORV_DATA_STREAM_DESCRIPTOR* descriptor,
                                                      TORV_DATA_STREAM** dataStream);

#ifdef __cplusplus
}
#endif

#endif /* TORV_DEVICE_H */
