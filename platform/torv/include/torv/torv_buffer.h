#ifndef TORV_BUFFER_H
#define TORV_BUFFER_H
/* Buffers (owned by their data stream until revoked) and the chunks of their payload. */

#include "torv/torv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What a buffer's payload holds (the GenTL payload types). */
typedef enum TORV_PAYLOAD_TYPE {
    TORV_PAYLOAD_TYPE_UNKNOWN = 0,
    TORV_PAYLOAD_TYPE_IMAGE = 1,
    TORV_PAYLOAD_TYPE_RAW_DATA = 2,
    TORV_PAYLOAD_TYPE_FILE = 3,
    TORV_PAYLOAD_TYPE_CHUNK_DATA = 4
} TORV_PAYLOAD_TYPE;

/* Write the facts of the buffer's last payload. */
TORV_API int TORV_Buffer_GetHasImage(TORV_BUFFER* buffer, TORV_BOOL8* hasImage);
TORV_API int TORV_Buffer_GetHasChunks(TORV_BUFFER* buffer, TORV_BOOL8* hasChunks);
TORV_API int TORV_Buffer_GetIsIncomplete(TORV_BUFFER* buffer, TORV_BOOL8* isIncomplete);
TORV_API int TORV_Buffer_GetIsQueued(TORV_BUFFER* buffer, TORV_BOOL8* isQueued);
TORV_API int TORV_Buffer_GetWidth(TORV_BUFFER* buffer, size_t* width);
TORV_API int TORV_Buffer_GetHeight(TORV_BUFFER* buffer, size_t* height);
/* The size of the buffer's memory in bytes, and the offset of the image in it. */
TORV_API int TORV_Buffer_GetSize(TORV_BUFFER* buffer, size_t* size);
TORV_API int TORV_Buffer_GetImageOffset(TORV_BUFFER* buffer, size_t* imageOffset);
/* The start of the buffer's memory, valid until the buffer is revoked. */
TORV_API int TORV_Buffer_GetBasePtr(TORV_BUFFER* buffer, void** basePtr);
/* The pixel format's number. */
TORV_API int TORV_Buffer_GetPixelFormat(TORV_BUFFER* buffer, unsigned long long* pixelFormat);
TORV_API int TORV_Buffer_GetFrameID(TORV_BUFFER* buffer, unsigned long long* frameId);
/* TORV_PAYLOAD_TYPE. */
TORV_API int TORV_Buffer_GetPayloadType(TORV_BUFFER* buffer, int* payloadType);

/* Reads one raw buffer fact of the producer by its GenTL command, with its GenTL data type
 * (text protocol for the bytes); a command the producer does not know gives code 14. */
TORV_API int TORV_Buffer_GetInfo(TORV_BUFFER* buffer, int command, int* dataType, void* data, size_t* size);

/* Reads the chunk list of the current payload again. */
TORV_API int TORV_Buffer_UpdateChunks(TORV_BUFFER* buffer);
/* The chunks found by the last update, in payload order. */
TORV_API int TORV_Buffer_GetNumChunks(TORV_BUFFER* buffer, size_t* count);
/* Writes a new chunk handle, owned by the caller (TORV_BufferChunk_Destruct). */
TORV_API int TORV_Buffer_GetChunk(TORV_BUFFER* buffer, size_t index, TORV_BUFFER_CHUNK** chunk);

/* Write the buffer's generic handles (same object, other view). */
TORV_API int TORV_Buffer_ToModule(TORV_BUFFER* buffer, TORV_MODULE** module);
TORV_API int TORV_Buffer_ToEventSupportingModule(TORV_BUFFER* buffer, TORV_EVENT_SUPPORTING_MODULE** module);

/* Gives a chunk handle back; allowed after its buffer or stream is gone. The other chunk
 * functions fail with code 10 once the chunk's buffer has been revoked or queued again (its
 * payload is then no longer the one the chunk came from). */
TORV_API int TORV_BufferChunk_Destruct(TORV_BUFFER_CHUNK* chunk);
TORV_API int TORV_BufferChunk_GetID(TORV_BUFFER_CHUNK* chunk, unsigned long long* id);
/* Points into the buffer's memory. */
TORV_API int TORV_BufferChunk_GetBasePtr(TORV_BUFFER_CHUNK* chunk, void** basePtr);
TORV_API int TORV_BufferChunk_GetSize(TORV_BUFFER_CHUNK* chunk, size_t* size);

#ifdef __cplusplus
}
#endif

#endif /* TORV_BUFFER_H */
