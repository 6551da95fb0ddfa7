// TORV_DataStream_* functions.
#include "c_call.h"
#include "data_stream.h"
#include "torv/torv_data_stream.h"

using namespace torv_impl;

namespace {

template <typename Body>
int OnStream(const char* function, TORV_DATA_STREAM* dataStream, Body&& body) {
    return CCallOn<DataStream>(function, dataStream, "dataStream", std::forward<Body>(body));
}

}  // namespace

extern "C" {

int TORV_DataStream_Destruct(TORV_DATA_STREAM* dataStream) {
    return OnStream(__func__, dataStream, [&](DataStream& object) {
        object.EndWaits();
        HandleRegistry::Instance().RemoveTree(&object);
    });
}

int TORV_DataStream_GetKey(TORV_DATA_STREAM* dataStream, char* key, size_t* size) {
    return OnStream(__func__, dataStream, [&](DataStream& object) { WriteText(object.Key(), key, size); });
}

int TORV_DataStream_ToModule(TORV_DATA_STREAM* dataStream, TORV_MODULE** module) {
    return OnStream(__func__, dataStream,
                    [&](DataStream& object) { WriteOut(module, "module", HandleOf<TORV_MODULE>(&object)); });
}

int TORV_DataStream_ToEventSupportingModule(TORV_DATA_STREAM* dataStream, TORV_EVENT_SUPPORTING_MODULE** module) {
    return OnStream(__func__, dataStream, [&](DataStream& object) {
        WriteOut(module, "module", HandleOf<TORV_EVENT_SUPPORTING_MODULE>(&object));
    });
}

int TORV_DataStream_GetIsGrabbing(TORV_DATA_STREAM* dataStream, TORV_BOOL8* isGrabbing) {
    return OnStream(__func__, dataStream,
                    [&](DataStream& object) { WriteOut(isGrabbing, "isGrabbing", object.IsGrabbing() ? 1 : 0); });
}

int TORV_DataStream_GetNumUnderruns(TORV_DATA_STREAM* dataStream, unsigned long long* count) {
    return OnStream(__func__, dataStream,
                    [&](DataStream& object) { WriteOut(count, "count", object.InfoNumber(STREAM_INFO_NUM_UNDERRUN)); });
}

int TORV_DataStream_AllocAndAnnounceBuffer(TORV_DATA_STREAM* dataStream, size_t size, void* userData,
                                           TORV_BUFFER** buffer) {
    return OnStream(__func__, dataStream, [&](DataStream& object) {
        RequireArgument(buffer, "buffer");
        *buffer = HandleOf<TORV_BUFFER>(object.AllocAndAnnounce(size, userData).get());
    });
}

int TORV_DataStream_QueueBuffer(TORV_DATA_STREAM* dataStream, TORV_BUFFER* buffer) {
    return OnStream(__func__, dataStream, [&](DataStream& object) {
        object.Queue(*HandleRegistry::Instance().Find<Buffer>(buffer, "buffer"));
    });
}

int TORV_DataStream_RevokeBuffer(TORV_DATA_STREAM* dataStream, TORV_BUFFER* buffer) {
    return OnStream(__func__, dataStream, [&](DataStream& object) {
        object.Revoke(*HandleRegistry::Instance().Find<Buffer>(buffer, "buffer"));
    });
}

int TORV_DataStream_Flush(TORV_DATA_STREAM* dataStream, int flushMode) {
    return OnStream(__func__, dataStream, [&](DataStream& object) { object.Flush(flushMode); });
}

int TORV_DataStream_StartAcquisition(TORV_DATA_STREAM* dataStream, int startMode, unsigned long long count) {
    return OnStream(__func__, dataStream, [&](DataStream& object) { object.Start(startMode, count); });
}

int TORV_DataStream_StopAcquisition(TORV_DATA_STREAM* dataStream, int stopMode) {
    return OnStream(__func__, dataStream, [&](DataStream& object) { object.Stop(stopMode); });
}

int TORV_DataStream_WaitForFinishedBuffer(TORV_DATA_STREAM* dataStream, TORV_TIMEOUT timeout, TORV_BUFFER** buffer) {
    return OnStream(__func__, dataStream, [&](DataStream& object) {
        RequireArgument(buffer, "buffer");
        *buffer = HandleOf<TORV_BUFFER>(object.WaitForFinishedBuffer(timeout).get());
    });
}

int TORV_DataStream_KillWait(TORV_DATA_STREAM* dataStream) {
    return OnStream(__func__, dataStream, [&](DataStream& object) { object.KillWait(); });
}

}  // extern "C"
