#ifndef TORV_TYPES_H
#define TORV_TYPES_H
/*
 * Common types of the camera SDK's C interface.
 *
 * Conventions shared by every function:
 *  - each function returns an int status: 0 is success; on any other value the calling
 *    thread's last error (TORV_Library_GetLastError) holds a code from 1 to 16 and a text
 *    naming what failed;
 *  - results are written through out-parameters placed after the inputs;
 *  - texts are read in two calls: a null buffer first to learn the size (which counts the
 *    terminating zero and is always at least 1), then a buffer of that size; texts are passed
 *    as pointer and length plus one, and a zero byte before that end is refused with code 8;
 *  - counts, indices and sizes are size_t; 64-bit values are long long / unsigned long long;
 *    booleans are signed char (true when greater than zero, passed as 0 or 1);
 *  - time-outs are unsigned milliseconds; TORV_INFINITE waits without limit.
 */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(TORV_BUILDING_LIBRARY)
#define TORV_API __attribute__((visibility("default")))
#else
#define TORV_API
#endif

typedef signed char TORV_BOOL8;
typedef unsigned long long TORV_TIMEOUT;
#define TORV_INFINITE 0xFFFFFFFFFFFFFFFFull

/* Status and last-error codes. */
typedef enum TORV_RETURN_CODE {
    TORV_RETURN_CODE_SUCCESS = 0,
    TORV_RETURN_CODE_ERROR = 1,
    TORV_RETURN_CODE_NOT_INITIALIZED = 2,
    TORV_RETURN_CODE_ABORTED = 3,
    TORV_RETURN_CODE_BAD_ACCESS = 4,
    TORV_RETURN_CODE_BAD_ALLOC = 5,
    TORV_RETURN_CODE_BUFFER_TOO_SMALL = 6,
    TORV_RETURN_CODE_INVALID_ADDRESS = 7,
    TORV_RETURN_CODE_INVALID_ARGUMENT = 8,
    TORV_RETURN_CODE_INVALID_CAST = 9,
    TORV_RETURN_CODE_INVALID_HANDLE = 10,
    TORV_RETURN_CODE_NOT_FOUND = 11,
    TORV_RETURN_CODE_OUT_OF_RANGE = 12,
    TORV_RETURN_CODE_TIMEOUT = 13,
    TORV_RETURN_CODE_NOT_AVAILABLE = 14,
    TORV_RETURN_CODE_NOT_IMPLEMENTED = 15,
    TORV_RETURN_CODE_CTI_LOADING_ERROR = 16
} TORV_RETURN_CODE;

/* Opaque handles, one kind per class. */
typedef struct TORV_PRODUCER_LIBRARY TORV_PRODUCER_LIBRARY;
typedef struct TORV_SYSTEM_DESCRIPTOR TORV_SYSTEM_DESCRIPTOR;
typedef struct TORV_SYSTEM TORV_SYSTEM;
typedef struct TORV_INTERFACE_DESCRIPTOR TORV_INTERFACE_DESCRIPTOR;
typedef struct TORV_INTERFACE TORV_INTERFACE;
typedef struct TORV_DEVICE_DESCRIPTOR TORV_DEVICE_DESCRIPTOR;
typedef struct TORV_DEVICE TORV_DEVICE;
typedef struct TORV_REMOTE_DEVICE TORV_REMOTE_DEVICE;
typedef struct TORV_DATA_STREAM_DESCRIPTOR TORV_DATA_STREAM_DESCRIPTOR;
typedef struct TORV_DATA_STREAM TORV_DATA_STREAM;
typedef struct TORV_BUFFER TORV_BUFFER;
typedef struct TORV_BUFFER_CHUNK TORV_BUFFER_CHUNK;
typedef struct TORV_MODULE_DESCRIPTOR TORV_MODULE_DESCRIPTOR;
typedef struct TORV_MODULE TORV_MODULE;
typedef struct TORV_EVENT_SUPPORTING_MODULE TORV_EVENT_SUPPORTING_MODULE;
typedef struct TORV_EVENT_CONTROLLER TORV_EVENT_CONTROLLER;
typedef struct TORV_EVENT TORV_EVENT;
typedef struct TORV_PORT TORV_PORT;
typedef struct TORV_PORT_URL TORV_PORT_URL;
typedef struct TORV_NODE_MAP TORV_NODE_MAP;
typedef struct TORV_NODE TORV_NODE;
typedef struct TORV_INTEGER_NODE TORV_INTEGER_NODE;
typedef struct TORV_FLOAT_NODE TORV_FLOAT_NODE;
typedef struct TORV_BOOLEAN_NODE TORV_BOOLEAN_NODE;
typedef struct TORV_COMMAND_NODE TORV_COMMAND_NODE;
typedef struct TORV_STRING_NODE TORV_STRING_NODE;
typedef struct TORV_REGISTER_NODE TORV_REGISTER_NODE;
typedef struct TORV_CATEGORY_NODE TORV_CATEGORY_NODE;
typedef struct TORV_ENUMERATION_NODE TORV_ENUMERATION_NODE;
typedef struct TORV_ENUMERATION_ENTRY_NODE TORV_ENUMERATION_ENTRY_NODE;

/* Callbacks. The library calls them on its own threads, the event's data first and the
 * registration's context last. A registration's handle is the address of a function pointer
 * of the callback's type, unique among live registrations; once the unregister call has
 * returned, the callback is neither running on another thread nor called again. */

/* A module (interface or device) reported lost: its ID and the ID's size counting the zero. */
typedef void (*TORV_MODULE_LOST_CALLBACK)(const char* id, size_t idSize, void* context);
typedef void (*TORV_INTERFACE_FOUND_CALLBACK)(TORV_INTERFACE_DESCRIPTOR* descriptor, void* context);
typedef void (*TORV_DEVICE_FOUND_CALLBACK)(TORV_DEVICE_DESCRIPTOR* descriptor, void* context);
/* The information roles (TORV_DEVICE_INFORMATION_ROLE) that changed, and their count. */
typedef void (*TORV_DEVICE_INFORMATION_CHANGED_CALLBACK)(const int* roles, size_t count, void* context);
typedef void (*TORV_NODE_CHANGED_CALLBACK)(TORV_NODE* node, void* context);

#ifdef __cplusplus
}
#endif

#endif /* TORV_TYPES_H */
