#ifndef TORV_DATA_STREAM_H
#define TORV_DATA_STREAM_H
/* Data streams: buffers announced on a stream, filled by the producer and handed back. */

#include "torv/torv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum TORV_ACQUISITION_START_MODE { TORV_ACQUISITION_START_MODE_DEFAULT = 0 } TORV_ACQUISITION_START_MODE;
typedef enum TORV_ACQUISITION_STOP_MODE {
    TORV_ACQUISITION_STOP_MODE_DEFAULT = 0,
    TORV_ACQUISITION_STOP_MODE_KILL = 1
} TORV_ACQUISITION_STOP_MODE;

/* Where a flush moves the buffers (the GenTL queue operations). */
typedef enum TORV_DATA_STREAM_FLUSH_MODE {
    TORV_DATA_STREAM_FLUSH_MODE_OUTPUT_TO_INPUT = 0,
    TORV_DATA_STREAM_FLUSH_MODE_DISCARD_OUTPUT = 1,
    TORV_DATA_STREAM_FLUSH_MODE_ALL_TO_INPUT = 2,
    TORV_DATA_STREAM_FLUSH_MODE_UNQUEUED_TO_INPUT = 3,
    TORV_DATA_STREAM_FLUSH_MODE_DISCARD_ALL = 4
} TORV_DATA_STREAM_FLUSH_MODE;

/* Stops, flushes and revokes whatever is left, then closes the stream. */
TORV_API int TORV_DataStream_Destruct(TORV_DATA_STREAM* dataStream);

/* Reads the stream's key (equal to its descriptor's key). */
TORV_API int TORV_DataStream_GetKey(TORV_DATA_STREAM* dataStream, char* key, size_t* size);

/* Write the stream's generic handles (same object, other view). */
TORV_API int TORV_DataStream_ToModule(TORV_DATA_STREAM* dataStream, TORV_MODULE** module);
TORV_API int TORV_DataStream_ToEventSupportingModule(TORV_DATA_STREAM* dataStream,
                                                     TORV_EVENT_SUPPORTING_MODULE** module);

/* Writes 1 between a successful start and the stop. */
TORV_API int TORV_DataStream_GetIsGrabbing(TORV_DATA_STREAM* dataStream, TORV_BOOL8* isGrabbing);

/* Writes the number of frames lost because no buffer was queued. */
TORV_API int TORV_DataStream_GetNumUnderruns(TORV_DATA_STREAM* dataStream, unsigned long long* count);

/* Allocates size bytes and announces them as a buffer (not yet queued); userData is kept with it. */
TORV_API int TORV_DataStream_AllocAndAnnounceBuffer(TORV_DATA_STREAM* dataStream, size_t size, void* userData,
                                                    TORV_BUFFER** buffer);

/* Queues an announced buffer to be filled. */
TORV_API int TORV_DataStream_QueueBuffer(TORV_DATA_STREAM* dataStream, TORV_BUFFER* buffer);

/* Revokes an announced buffer (not queued); afterwards its handle names no buffer. */
TORV_API int TORV_DataStream_RevokeBuffer(TORV_DATA_STREAM* dataStream, TORV_BUFFER* buffer);

/* Moves buffers between the queues (TORV_DATA_STREAM_FLUSH_MODE). */
TORV_API int TORV_DataStream_Flush(TORV_DATA_STREAM* dataStream, int flushMode);

/* Starts filling buffers (TORV_ACQUISITION_START_MODE) for at most count frames; clears a kill
 * left by TORV_DataStream_KillWait. The stream's waits use its new-buffer events, so an event
 * controller enabled for them on this stream makes the start fail with code 4. */
TORV_API int TORV_DataStream_StartAcquisition(TORV_DATA_STREAM* dataStream, int startMode,
                                              unsigned long long count);

/* Stops filling buffers (TORV_ACQUISITION_STOP_MODE); a pending wait ends with code 3. */
TORV_API int TORV_DataStream_StopAcquisition(TORV_DATA_STREAM* dataStream, int stopMode);

/* Waits at most timeout ms for the next filled buffer and writes the announced buffer's handle;
 * code 13 when none came, code 3 when the wait was killed or the acquisition stopped. */
TORV_API int TORV_DataStream_WaitForFinishedBuffer(TORV_DATA_STREAM* dataStream, TORV_TIMEOUT timeout,
                                                   TORV_BUFFER** buffer);

/* Ends the pending wait with code 3, or the next one when none is pending, until the next start. */
TORV_API int TORV_DataStream_KillWait(TORV_DATA_STREAM* dataStream);

#ifdef __cplusplus
}
#endif

#endif /* TORV_DATA_STREAM_H */
