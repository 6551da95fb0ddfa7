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
    return OnStream(__func__, dataStream, [&](DataStream& object) { HandleRegistry::Instance().RemoveTree(&object); });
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

}  // extern "C"
