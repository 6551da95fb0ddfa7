#ifndef KELVANE_GENTL_API_H
#define KELVANE_GENTL_API_H
/*
 * The standard GenTL producer interface (version 1.5 plus the later additions the viewer can
 * use), declared by this project for both sides: the simulated producer implements it, the
 * camera SDK loads producers through it with dlopen/dlsym.
 *
 * Conventions of the standard:
 *  - every function returns a GC_ERROR; GC_ERR_SUCCESS is 0, failures are negative and
 *    GCGetLastError gives the text of the calling thread's last failure;
 *  - information queries take a command, report the data type, and use the two-call size
 *    protocol (a null buffer asks for the size; strings count their terminating zero);
 *  - identifiers (interface, device, stream) are zero-terminated UTF-8/ASCII strings;
 *  - time-outs are in milliseconds; GENTL_INFINITE waits without limit.
 */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(GENTL_BUILDING_PRODUCER)
#define GC_API_EXPORT __attribute__((visibility("default")))
#else
#define GC_API_EXPORT
#endif
#define GC_API GC_API_EXPORT GC_ERROR

#define GENTL_INFINITE 0xFFFFFFFFFFFFFFFFull
#define GENTL_VERSION_MAJOR 1
#define GENTL_VERSION_MINOR 5

/* ---- Basic types and handles ------------------------------------------------------------ */

typedef uint8_t bool8_t;
typedef int32_t GC_ERROR;

typedef void *TL_HANDLE;       /* system module */
typedef void *IF_HANDLE;       /* interface module */
typedef void *DEV_HANDLE;      /* local device module */
typedef void *DS_HANDLE;       /* data stream module */
typedef void *PORT_HANDLE;     /* any module's port, or the remote device's port */
typedef void *BUFFER_HANDLE;   /* an announced buffer of a data stream */
typedef void *EVENTSRC_HANDLE; /* a module that can fire events */
typedef void *EVENT_HANDLE;    /* a registered event of one type on one module */

#define GENTL_INVALID_HANDLE NULL

/* Transport-layer type names reported by the TLTYPE info commands. */
#define TLTypeMixedName "Mixed"
#define TLTypeCustomName "Custom"
#define TLTypeGEVName "GEV"
#define TLTypeCLName "CL"
#define TLTypeIIDCName "IIDC"
#define TLTypeUVCName "UVC"
#define TLTypeCXPName "CXP"
#define TLTypeCLHSName "CLHS"
#define TLTypeU3VName "U3V"
#define TLTypeETHERNETName "Ethernet"
#define TLTypePCIName "PCI"

/* ---- Error codes ------------------------------------------------------------------------- */

enum GC_ERROR_LIST {
    GC_ERR_SUCCESS = 0,
    GC_ERR_ERROR = -1001,
    GC_ERR_NOT_INITIALIZED = -1002,
    GC_ERR_NOT_IMPLEMENTED = -1003,
    GC_ERR_RESOURCE_IN_USE = -1004,
    GC_ERR_ACCESS_DENIED = -1005,
    GC_ERR_INVALID_HANDLE = -1006,
    GC_ERR_INVALID_ID = -1007,
    GC_ERR_NO_DATA = -1008,
    GC_ERR_INVALID_PARAMETER = -1009,
    GC_ERR_IO = -1010,
    GC_ERR_TIMEOUT = -1011,
    GC_ERR_ABORT = -1012,
    GC_ERR_INVALID_BUFFER = -1013,
    GC_ERR_NOT_AVAILABLE = -1014,
    GC_ERR_INVALID_ADDRESS = -1015,
    GC_ERR_BUFFER_TOO_SMALL = -1016,
    GC_ERR_INVALID_INDEX = -1017,
    GC_ERR_PARSING_CHUNK_DATA = -1018,
    GC_ERR_INVALID_VALUE = -1019,
    GC_ERR_RESOURCE_EXHAUSTED = -1020,
    GC_ERR_OUT_OF_MEMORY = -1021,
    GC_ERR_BUSY = -1022,
    GC_ERR_AMBIGUOUS = -1023,
    GC_ERR_CUSTOM_ID = -10000
};

/* ---- Information data types -------------------------------------------------------------- */

enum INFO_DATATYPE_LIST {
    INFO_DATATYPE_UNKNOWN = 0,
    INFO_DATATYPE_STRING = 1,
    INFO_DATATYPE_STRINGLIST = 2, /* zero-separated strings ending with an empty one */
    INFO_DATATYPE_INT16 = 3,
    INFO_DATATYPE_UINT16 = 4,
    INFO_DATATYPE_INT32 = 5,
    INFO_DATATYPE_UINT32 = 6,
    INFO_DATATYPE_INT64 = 7,
    INFO_DATATYPE_UINT64 = 8,
    INFO_DATATYPE_FLOAT64 = 9,
    INFO_DATATYPE_PTR = 10,
    INFO_DATATYPE_BOOL8 = 11,
    INFO_DATATYPE_SIZET = 12,
    INFO_DATATYPE_BUFFER = 13,
    INFO_DATATYPE_PTRDIFF = 14,
    INFO_DATATYPE_CUSTOM_ID = 1000
};
typedef int32_t INFO_DATATYPE;

/* ---- System (transport layer) ------------------------------------------------------------ */

enum TL_CHAR_ENCODING_LIST {
    TL_CHAR_ENCODING_ASCII = 0,
    TL_CHAR_ENCODING_UTF8 = 1
};
typedef int32_t TL_CHAR_ENCODING;

enum TL_INFO_CMD_LIST {
    TL_INFO_ID = 0,                /* STRING */
    TL_INFO_VENDOR = 1,            /* STRING */
    TL_INFO_MODEL = 2,             /* STRING */
    TL_INFO_VERSION = 3,           /* STRING */
    TL_INFO_TLTYPE = 4,            /* STRING, one of the TLType...Name values */
    TL_INFO_NAME = 5,              /* STRING, file name of the producer */
    TL_INFO_PATHNAME = 6,          /* STRING, full path of the producer */
    TL_INFO_DISPLAYNAME = 7,       /* STRING */
    TL_INFO_CHAR_ENCODING = 8,     /* INT32, a TL_CHAR_ENCODING */
    TL_INFO_GENTL_VER_MAJOR = 9,   /* UINT32 */
    TL_INFO_GENTL_VER_MINOR = 10,  /* UINT32 */
    TL_INFO_CUSTOM_ID = 1000
};
typedef int32_t TL_INFO_CMD;

/* ---- Interface --------------------------------------------------------------------------- */

enum INTERFACE_INFO_CMD_LIST {
    INTERFACE_INFO_ID = 0,          /* STRING */
    INTERFACE_INFO_DISPLAYNAME = 1, /* STRING */
    INTERFACE_INFO_TLTYPE = 2,      /* STRING */
    INTERFACE_INFO_CUSTOM_ID = 1000
};
typedef int32_t INTERFACE_INFO_CMD;

/* ---- Device ------------------------------------------------------------------------------ */

enum DEVICE_ACCESS_FLAGS_LIST {
    DEVICE_ACCESS_UNKNOWN = 0,
    DEVICE_ACCESS_NONE = 1,
    DEVICE_ACCESS_READONLY = 2,
    DEVICE_ACCESS_CONTROL = 3,
    DEVICE_ACCESS_EXCLUSIVE = 4,
    DEVICE_ACCESS_CUSTOM_ID = 1000
};
typedef int32_t DEVICE_ACCESS_FLAGS;

enum DEVICE_ACCESS_STATUS_LIST {
    DEVICE_ACCESS_STATUS_UNKNOWN = 0,
    DEVICE_ACCESS_STATUS_READWRITE = 1,      /* available, may be opened with control */
    DEVICE_ACCESS_STATUS_READONLY = 2,       /* may only be opened read-only */
    DEVICE_ACCESS_STATUS_NOACCESS = 3,       /* not reachable, e.g. wrong subnet */
    DEVICE_ACCESS_STATUS_BUSY = 4,           /* opened by another host or process */
    DEVICE_ACCESS_STATUS_OPEN_READWRITE = 5, /* opened by this process with control */
    DEVICE_ACCESS_STATUS_OPEN_READONLY = 6,  /* opened by this process read-only */
    DEVICE_ACCESS_STATUS_CUSTOM_ID = 1000
};
typedef int32_t DEVICE_ACCESS_STATUS;

enum DEVICE_INFO_CMD_LIST {
    DEVICE_INFO_ID = 0,                  /* STRING */
    DEVICE_INFO_VENDOR = 1,              /* STRING */
    DEVICE_INFO_MODEL = 2,               /* STRING */
    DEVICE_INFO_TLTYPE = 3,              /* STRING */
    DEVICE_INFO_DISPLAYNAME = 4,         /* STRING */
    DEVICE_INFO_ACCESS_STATUS = 5,       /* INT32, a DEVICE_ACCESS_STATUS */
    DEVICE_INFO_USER_DEFINED_NAME = 6,   /* STRING */
    DEVICE_INFO_SERIAL_NUMBER = 7,       /* STRING */
    DEVICE_INFO_VERSION = 8,             /* STRING */
    DEVICE_INFO_TIMESTAMP_FREQUENCY = 9, /* UINT64, ticks per second */
    DEVICE_INFO_CUSTOM_ID = 1000
};
typedef int32_t DEVICE_INFO_CMD;

/* ---- Data stream ------------------------------------------------------------------------- */

enum STREAM_INFO_CMD_LIST {
    STREAM_INFO_ID = 0,                  /* STRING */
    STREAM_INFO_NUM_DELIVERED = 1,       /* UINT64 */
    STREAM_INFO_NUM_UNDERRUN = 2,        /* UINT64, frames lost for want of a queued buffer */
    STREAM_INFO_NUM_ANNOUNCED = 3,       /* SIZET */
    STREAM_INFO_NUM_QUEUED = 4,          /* SIZET, buffers in the input pool */
    STREAM_INFO_NUM_AWAIT_DELIVERY = 5,  /* SIZET, buffers in the output queue */
    STREAM_INFO_NUM_STARTED = 6,         /* UINT64 */
    STREAM_INFO_PAYLOAD_SIZE = 7,        /* SIZET */
    STREAM_INFO_IS_GRABBING = 8,         /* BOOL8 */
    STREAM_INFO_DEFINES_PAYLOADSIZE = 9, /* BOOL8 */
    STREAM_INFO_TLTYPE = 10,             /* STRING */
    STREAM_INFO_NUM_CHUNKS_MAX = 11,     /* SIZET */
    STREAM_INFO_BUF_ANNOUNCE_MIN = 12,   /* SIZET */
    STREAM_INFO_BUF_ALIGNMENT = 13,      /* SIZET */
    STREAM_INFO_FLOW_TABLE = 14,         /* BUFFER */
    STREAM_INFO_GENDC_PREFETCH_DESCRIPTOR = 15, /* BUFFER */
    STREAM_INFO_CUSTOM_ID = 1000
};
typedef int32_t STREAM_INFO_CMD;

enum ACQ_START_FLAGS_LIST {
    ACQ_START_FLAGS_DEFAULT = 0,
    ACQ_START_FLAGS_CUSTOM_ID = 1000
};
typedef int32_t ACQ_START_FLAGS;

enum ACQ_STOP_FLAGS_LIST {
    ACQ_STOP_FLAGS_DEFAULT = 0,
    ACQ_STOP_FLAGS_KILL = 1, /* abort the frame being filled */
    ACQ_STOP_FLAGS_CUSTOM_ID = 1000
};
typedef int32_t ACQ_STOP_FLAGS;

/* Flush modes of DSFlushQueue. */
enum ACQ_QUEUE_TYPE_LIST {
    ACQ_QUEUE_INPUT_TO_OUTPUT = 0,     /* input pool -> output queue (delivered as empty) */
    ACQ_QUEUE_OUTPUT_DISCARD = 1,      /* drop the output queue; buffers become unqueued */
    ACQ_QUEUE_ALL_TO_INPUT = 2,        /* every announced buffer -> input pool */
    ACQ_QUEUE_UNQUEUED_TO_INPUT = 3,   /* unqueued buffers -> input pool */
    ACQ_QUEUE_ALL_DISCARD = 4,         /* input pool and output queue emptied */
    ACQ_QUEUE_CUSTOM_ID = 1000
};
typedef int32_t ACQ_QUEUE_TYPE;

/* ---- Buffers ----------------------------------------------------------------------------- */

enum BUFFER_INFO_CMD_LIST {
    BUFFER_INFO_BASE = 0,                       /* PTR */
    BUFFER_INFO_SIZE = 1,                       /* SIZET */
    BUFFER_INFO_USER_PTR = 2,                   /* PTR, the announcer's private pointer */
    BUFFER_INFO_TIMESTAMP = 3,                  /* UINT64, device ticks */
    BUFFER_INFO_NEW_DATA = 4,                   /* BOOL8 */
    BUFFER_INFO_IS_QUEUED = 5,                  /* BOOL8 */
    BUFFER_INFO_IS_ACQUIRING = 6,               /* BOOL8 */
    BUFFER_INFO_IS_INCOMPLETE = 7,              /* BOOL8 */
    BUFFER_INFO_TLTYPE = 8,                     /* STRING */
    BUFFER_INFO_SIZE_FILLED = 9,                /* SIZET */
    BUFFER_INFO_WIDTH = 10,                     /* SIZET */
    BUFFER_INFO_HEIGHT = 11,                    /* SIZET */
    BUFFER_INFO_XOFFSET = 12,                   /* SIZET */
    BUFFER_INFO_YOFFSET = 13,                   /* SIZET */
    BUFFER_INFO_XPADDING = 14,                  /* SIZET */
    BUFFER_INFO_YPADDING = 15,                  /* SIZET */
    BUFFER_INFO_FRAMEID = 16,                   /* UINT64 */
    BUFFER_INFO_IMAGEPRESENT = 17,              /* BOOL8 */
    BUFFER_INFO_IMAGEOFFSET = 18,               /* SIZET, bytes from BASE to the first pixel */
    BUFFER_INFO_PAYLOADTYPE = 19,               /* SIZET, a PAYLOADTYPE_INFO_IDS */
    BUFFER_INFO_PIXELFORMAT = 20,               /* UINT64 */
    BUFFER_INFO_PIXELFORMAT_NAMESPACE = 21,     /* UINT64, a PIXELFORMAT_NAMESPACE_IDS */
    BUFFER_INFO_DELIVERED_IMAGEHEIGHT = 22,     /* SIZET */
    BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE = 23,/* SIZET */
    BUFFER_INFO_CHUNKLAYOUTID = 24,             /* UINT64, changes when the chunk layout does */
    BUFFER_INFO_FILENAME = 25,                  /* STRING */
    BUFFER_INFO_PIXEL_ENDIANNESS = 26,          /* INT32, a PIXELENDIANNESS_IDS */
    BUFFER_INFO_DATA_SIZE = 27,                 /* SIZET */
    BUFFER_INFO_TIMESTAMP_NS = 28,              /* UINT64 */
    BUFFER_INFO_DATA_LARGER_THAN_BUFFER = 29,   /* BOOL8 */
    BUFFER_INFO_CONTAINS_CHUNKDATA = 30,        /* BOOL8 */
    BUFFER_INFO_CUSTOM_ID = 1000
};
typedef int32_t BUFFER_INFO_CMD;

enum BUFFER_PART_INFO_CMD_LIST {
    BUFFER_PART_INFO_BASE = 0,
    BUFFER_PART_INFO_DATA_SIZE = 1,
    BUFFER_PART_INFO_DATA_TYPE = 2,
    BUFFER_PART_INFO_DATA_FORMAT = 3,
    BUFFER_PART_INFO_DATA_FORMAT_NAMESPACE = 4,
    BUFFER_PART_INFO_WIDTH = 5,
    BUFFER_PART_INFO_HEIGHT = 6,
    BUFFER_PART_INFO_XOFFSET = 7,
    BUFFER_PART_INFO_YOFFSET = 8,
    BUFFER_PART_INFO_XPADDING = 9,
    BUFFER_PART_INFO_SOURCE_ID = 10,
    BUFFER_PART_INFO_DELIVERED_IMAGEHEIGHT = 11,
    BUFFER_PART_INFO_REGION_ID = 12,
    BUFFER_PART_INFO_DATA_PURPOSE_ID = 13,
    BUFFER_PART_INFO_CUSTOM_ID = 1000
};
typedef int32_t BUFFER_PART_INFO_CMD;

enum PAYLOADTYPE_INFO_IDS_LIST {
    PAYLOAD_TYPE_UNKNOWN = 0,
    PAYLOAD_TYPE_IMAGE = 1,
    PAYLOAD_TYPE_RAW_DATA = 2,
    PAYLOAD_TYPE_FILE = 3,
    PAYLOAD_TYPE_CHUNK_DATA = 4, /* image followed by chunk data */
    PAYLOAD_TYPE_JPEG = 5,
    PAYLOAD_TYPE_JPEG2000 = 6,
    PAYLOAD_TYPE_H264 = 7,
    PAYLOAD_TYPE_CHUNK_ONLY = 8,
    PAYLOAD_TYPE_DEVICE_SPECIFIC = 9,
    PAYLOAD_TYPE_MULTI_PART = 10,
    PAYLOAD_TYPE_GENDC = 11,
    PAYLOAD_TYPE_CUSTOM_ID = 1000
};
typedef int32_t PAYLOADTYPE_INFO_IDS;

enum PIXELFORMAT_NAMESPACE_IDS_LIST {
    PIXELFORMAT_NAMESPACE_UNKNOWN = 0,
    PIXELFORMAT_NAMESPACE_GEV = 1,
    PIXELFORMAT_NAMESPACE_IIDC = 2,
    PIXELFORMAT_NAMESPACE_PFNC_16BIT = 3,
    PIXELFORMAT_NAMESPACE_PFNC_32BIT = 4,
    PIXELFORMAT_NAMESPACE_CUSTOM_ID = 1000
};
typedef int32_t PIXELFORMAT_NAMESPACE_IDS;

enum PIXELENDIANNESS_IDS_LIST {
    PIXELENDIANNESS_UNKNOWN = 0,
    PIXELENDIANNESS_LITTLE = 1,
    PIXELENDIANNESS_BIG = 2
};
typedef int32_t PIXELENDIANNESS_IDS;

/* One chunk found in a buffer by DSGetBufferChunkData; the offset is from the buffer base. */
typedef struct S_SINGLE_CHUNK_DATA {
    uint64_t ChunkID;
    ptrdiff_t ChunkOffset;
    size_t ChunkLength;
} SINGLE_CHUNK_DATA;

/* ---- Ports and description URLs ---------------------------------------------------------- */

enum PORT_INFO_CMD_LIST {
    PORT_INFO_ID = 0,            /* STRING */
    PORT_INFO_VENDOR = 1,        /* STRING */
    PORT_INFO_MODEL = 2,         /* STRING */
    PORT_INFO_TLTYPE = 3,        /* STRING */
    PORT_INFO_MODULE = 4,        /* STRING: "TLSystem", "TLInterface", "TLDevice", "TLDataStream", "TLBuffer", "Device" */
    PORT_INFO_LITTLE_ENDIAN = 5, /* BOOL8 */
    PORT_INFO_BIG_ENDIAN = 6,    /* BOOL8 */
    PORT_INFO_ACCESS_READ = 7,   /* BOOL8 */
    PORT_INFO_ACCESS_WRITE = 8,  /* BOOL8 */
    PORT_INFO_ACCESS_NA = 9,     /* BOOL8 */
    PORT_INFO_ACCESS_NI = 10,    /* BOOL8 */
    PORT_INFO_VERSION = 11,      /* STRING */
    PORT_INFO_PORTNAME = 12,     /* STRING */
    PORT_INFO_CUSTOM_ID = 1000
};
typedef int32_t PORT_INFO_CMD;

/* Descriptions are named by URLs such as "Local:name.xml;1000;2a4f" (address and length in
 * hexadecimal, in the module's register space), "File:///path/name.zip" or "http://...". */
enum URL_INFO_CMD_LIST {
    URL_INFO_URL = 0,                   /* STRING */
    URL_INFO_SCHEMA_VER_MAJOR = 1,      /* INT32 */
    URL_INFO_SCHEMA_VER_MINOR = 2,      /* INT32 */
    URL_INFO_FILE_VER_MAJOR = 3,        /* INT32 */
    URL_INFO_FILE_VER_MINOR = 4,        /* INT32 */
    URL_INFO_FILE_VER_SUBMINOR = 5,     /* INT32 */
    URL_INFO_FILE_SHA1_HASH = 6,        /* BUFFER, 20 bytes */
    URL_INFO_FILE_REGISTER_ADDRESS = 7, /* UINT64 */
    URL_INFO_FILE_SIZE = 8,             /* UINT64 */
    URL_INFO_SCHEME = 9,                /* INT32, a URL_SCHEME_IDS */
    URL_INFO_FILENAME = 10,             /* STRING */
    URL_INFO_CUSTOM_ID = 1000
};
typedef int32_t URL_INFO_CMD;

enum URL_SCHEME_IDS_LIST {
    URL_SCHEME_LOCAL = 0,
    URL_SCHEME_HTTP = 1,
    URL_SCHEME_FILE = 2,
    URL_SCHEME_CUSTOM_ID = 1000
};
typedef int32_t URL_SCHEME_IDS;

/* One entry of a stacked register access. */
typedef struct S_PORT_REGISTER_STACK_ENTRY {
    uint64_t Address;
    void *pBuffer;
    size_t Size;
} PORT_REGISTER_STACK_ENTRY;

/* ---- Events ------------------------------------------------------------------------------ */

enum EVENT_TYPE_LIST {
    EVENT_ERROR = 0,
    EVENT_NEW_BUFFER = 1,         /* data: EVENT_NEW_BUFFER_DATA */
    EVENT_FEATURE_INVALIDATE = 2, /* data: the feature name */
    EVENT_FEATURE_CHANGE = 3,     /* data: feature name and new value */
    EVENT_REMOTE_DEVICE = 4,      /* data: the device's raw event packet */
    EVENT_MODULE = 5,             /* data: a module event of the producer's own description */
    EVENT_CUSTOM_ID = 1000
};
typedef int32_t EVENT_TYPE;

enum EVENT_INFO_CMD_LIST {
    EVENT_EVENT_TYPE = 0,          /* INT32 */
    EVENT_NUM_IN_QUEUE = 1,        /* SIZET */
    EVENT_NUM_FIRED = 2,           /* UINT64 */
    EVENT_SIZE_MAX = 3,            /* SIZET */
    EVENT_INFO_DATA_SIZE_MAX = 4,  /* SIZET */
    EVENT_INFO_CUSTOM_ID = 1000
};
typedef int32_t EVENT_INFO_CMD;

enum EVENT_DATA_INFO_CMD_LIST {
    EVENT_DATA_ID = 0,    /* event identifier (e.g. the remote device's event ID) */
    EVENT_DATA_VALUE = 1, /* the event's payload */
    EVENT_DATA_NUMID = 2, /* the identifier as a number */
    EVENT_DATA_CUSTOM_ID = 1000
};
typedef int32_t EVENT_DATA_INFO_CMD;

typedef struct S_EVENT_NEW_BUFFER {
    BUFFER_HANDLE BufferHandle;
    void *pUserPointer;
} EVENT_NEW_BUFFER_DATA;

/* ---- Functions --------------------------------------------------------------------------- */
/* Each function is declared once, and its pointer type (P + name) is declared beside it so a
 * consumer can resolve the whole table with dlsym. */

#define GENTL_DECLARE(name, params) \
    GC_API name params;             \
    typedef GC_ERROR(*P##name) params

/* Library */
GENTL_DECLARE(GCInitLib, (void));
GENTL_DECLARE(GCCloseLib, (void));
GENTL_DECLARE(GCGetInfo, (TL_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pBuffer, size_t *piSize));
GENTL_DECLARE(GCGetLastError, (GC_ERROR *piErrorCode, char *sErrText, size_t *piSize));

/* Ports: register access and description URLs of every module */
GENTL_DECLARE(GCReadPort, (PORT_HANDLE hPort, uint64_t iAddress, void *pBuffer, size_t *piSize));
GENTL_DECLARE(GCWritePort, (PORT_HANDLE hPort, uint64_t iAddress, const void *pBuffer, size_t *piSize));
GENTL_DECLARE(GCGetPortURL, (PORT_HANDLE hPort, char *sURL, size_t *piSize));
GENTL_DECLARE(GCGetPortInfo, (PORT_HANDLE hPort, PORT_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pBuffer, size_t *piSize));
GENTL_DECLARE(GCGetNumPortURLs, (PORT_HANDLE hPort, uint32_t *piNumURLs));
GENTL_DECLARE(GCGetPortURLInfo, (PORT_HANDLE hPort, uint32_t iURLIndex, URL_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pBuffer, size_t *piSize));
GENTL_DECLARE(GCReadPortStacked, (PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY *pEntries, size_t *piNumEntries));
GENTL_DECLARE(GCWritePortStacked, (PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY *pEntries, size_t *piNumEntries));

/* Events of any module */
GENTL_DECLARE(GCRegisterEvent, (EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID, EVENT_HANDLE *phEvent));
GENTL_DECLARE(GCUnregisterEvent, (EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID));
GENTL_DECLARE(EventGetData, (EVENT_HANDLE hEvent, void *pBuffer, size_t *piSize, uint64_t iTimeout));
GENTL_DECLARE(EventGetDataInfo, (EVENT_HANDLE hEvent, const void *pInBuffer, size_t iInSize, EVENT_DATA_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pOutBuffer, size_t *piOutSize));
GENTL_DECLARE(EventGetInfo, (EVENT_HANDLE hEvent, EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pBuffer, size_t *piSize));
GENTL_DECLARE(EventFlush, (EVENT_HANDLE hEvent));
GENTL_DECLARE(EventKill, (EVENT_HANDLE hEvent)); /* ends one pending (or the next) EventGetData with GC_ERR_ABORT */

/* System */
GENTL_DECLARE(TLOpen, (TL_HANDLE *phSystem));
GENTL_DECLARE(TLClose, (TL_HANDLE hSystem));
GENTL_DECLARE(TLGetInfo, (TL_HANDLE hSystem, TL_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pBuffer, size_t *piSize));
GENTL_DECLARE(TLGetNumInterfaces, (TL_HANDLE hSystem, uint32_t *piNumIfaces));
GENTL_DECLARE(TLGetInterfaceID, (TL_HANDLE hSystem, uint32_t iIndex, char *sID, size_t *piSize));
GENTL_DECLARE(TLGetInterfaceInfo, (TL_HANDLE hSystem, const char *sIfaceID, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pBuffer, size_t *piSize));
GENTL_DECLARE(TLOpenInterface, (TL_HANDLE hSystem, const char *sIfaceID, IF_HANDLE *phIface));
GENTL_DECLARE(TLUpdateInterfaceList, (TL_HANDLE hSystem, bool8_t *pbChanged, uint64_t iTimeout));

/* Interface */
GENTL_DECLARE(IFClose, (IF_HANDLE hIface));
GENTL_DECLARE(IFGetInfo, (IF_HANDLE hIface, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pBuffer, size_t *piSize));
GENTL_DECLARE(IFGetNumDevices, (IF_HANDLE hIface, uint32_t *piNumDevices));
GENTL_DECLARE(IFGetDeviceID, (IF_HANDLE hIface, uint32_t iIndex, char *sIDeviceID, size_t *piSize));
GENTL_DECLARE(IFUpdateDeviceList, (IF_HANDLE hIface, bool8_t *pbChanged, uint64_t iTimeout));
GENTL_DECLARE(IFGetDeviceInfo, (IF_HANDLE hIface, const char *sDeviceID, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pBuffer, size_t *piSize));
GENTL_DECLARE(IFOpenDevice, (IF_HANDLE hIface, const char *sDeviceID, DEVICE_ACCESS_FLAGS iOpenFlag, DEV_HANDLE *phDevice));
GENTL_DECLARE(IFGetParentTL, (IF_HANDLE hIface, TL_HANDLE *phSystem));

/* Device */
GENTL_DECLARE(DevGetPort, (DEV_HANDLE hDevice, PORT_HANDLE *phRemoteDevice)); /* the remote device's port */
GENTL_DECLARE(DevGetNumDataStreams, (DEV_HANDLE hDevice, uint32_t *piNumDataStreams));
GENTL_DECLARE(DevGetDataStreamID, (DEV_HANDLE hDevice, uint32_t iIndex, char *sDataStreamID, size_t *piSize));
GENTL_DECLARE(DevOpenDataStream, (DEV_HANDLE hDevice, const char *sDataStreamID, DS_HANDLE *phDataStream));
GENTL_DECLARE(DevGetInfo, (DEV_HANDLE hDevice, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pBuffer, size_t *piSize));
GENTL_DECLARE(DevClose, (DEV_HANDLE hDevice));
GENTL_DECLARE(DevGetParentIF, (DEV_HANDLE hDevice, IF_HANDLE *phIface));

/* Data stream */
GENTL_DECLARE(DSAnnounceBuffer, (DS_HANDLE hDataStream, void *pBuffer, size_t iSize, void *pPrivate, BUFFER_HANDLE *phBuffer));
GENTL_DECLARE(DSAllocAndAnnounceBuffer, (DS_HANDLE hDataStream, size_t iSize, void *pPrivate, BUFFER_HANDLE *phBuffer));
GENTL_DECLARE(DSFlushQueue, (DS_HANDLE hDataStream, ACQ_QUEUE_TYPE iOperation));
GENTL_DECLARE(DSStartAcquisition, (DS_HANDLE hDataStream, ACQ_START_FLAGS iStartFlags, uint64_t iNumToAcquire)); /* GENTL_INFINITE: until stopped */
GENTL_DECLARE(DSStopAcquisition, (DS_HANDLE hDataStream, ACQ_STOP_FLAGS iStopFlags));
GENTL_DECLARE(DSGetInfo, (DS_HANDLE hDataStream, STREAM_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pBuffer, size_t *piSize));
GENTL_DECLARE(DSGetBufferID, (DS_HANDLE hDataStream, uint32_t iIndex, BUFFER_HANDLE *phBuffer));
GENTL_DECLARE(DSClose, (DS_HANDLE hDataStream));
GENTL_DECLARE(DSRevokeBuffer, (DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, void **pBuffer, void **pPrivate));
GENTL_DECLARE(DSQueueBuffer, (DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer));
GENTL_DECLARE(DSGetParentDev, (DS_HANDLE hDataStream, DEV_HANDLE *phDevice));
GENTL_DECLARE(DSGetBufferInfo, (DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, BUFFER_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pBuffer, size_t *piSize));
GENTL_DECLARE(DSGetBufferChunkData, (DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, SINGLE_CHUNK_DATA *pChunkData, size_t *piNumChunks));
GENTL_DECLARE(DSGetNumBufferParts, (DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t *piNumParts));
GENTL_DECLARE(DSGetBufferPartInfo, (DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t iPartIndex, BUFFER_PART_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pBuffer, size_t *piSize));

#undef GENTL_DECLARE

#ifdef __cplusplus
}
#endif

#endif /* KELVANE_GENTL_API_H */
