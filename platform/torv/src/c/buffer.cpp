// TORV_Buffer_* and TORV_BufferChunk_* functions.
#include "buffer.h"
#include "c_call.h"
#include "torv/torv_buffer.h"

using namespace torv_impl;

namespace {

template <typename Body>
int OnBuffer(const char* function, TORV_BUFFER* buffer, Body&& body) {
    return CCallOn<Buffer>(function, buffer, "buffer", std::forward<Body>(body));
}

template <typename T>
int BufferFact(const char* function, TORV_BUFFER* buffer, BUFFER_INFO_CMD command, T* out) {
    return OnBuffer(function, buffer, [&](Buffer& object) { WriteOut(out, "value", object.Number(command)); });
}

int BufferFlag(const char* function, TORV_BUFFER* buffer, BUFFER_INFO_CMD command, TORV_BOOL8* out) {
    return OnBuffer(function, buffer, [&](Buffer& object) { WriteOut(out, "value", object.Flag(command) ? 1 : 0); });
}

template <typename Body>
int OnChunk(const char* function, TORV_BUFFER_CHUNK* chunk, Body&& body) {
    return CCallOn<BufferChunk>(function, chunk, "chunk", std::forward<Body>(body));
}

}  // namespace

extern "C" {

int TORV_Buffer_GetHasImage(TORV_BUFFER* buffer, TORV_BOOL8* hasImage) {
    return OnBuffer(__func__, buffer, [&](Buffer& object) { WriteOut(hasImage, "hasImage", object.HasImage() ? 1 : 0); });
}

int TORV_Buffer_GetHasChunks(TORV_BUFFER* buffer, TORV_BOOL8* hasChunks) {
    return OnBuffer(__func__, buffer, [&](Buffer& object) { WriteOut(hasChunks, "hasChunks", object.HasChunks() ? 1 : 0); });
}

int TORV_Buffer_GetIsIncomplete(TORV_BUFFER* buffer, TORV_BOOL8* isIncomplete) {
    return BufferFlag(__func__, buffer, BUFFER_INFO_IS_INCOMPLETE, isIncomplete);
}

int TORV_Buffer_GetIsQueued(TORV_BUFFER* buffer, TORV_BOOL8* isQueued) {
    return BufferFlag(__func__, buffer, BUFFER_INFO_IS_QUEUED, isQueued);
}

int TORV_Buffer_GetWidth(TORV_BUFFER* buffer, size_t* width) {
    return BufferFact(__func__, buffer, BUFFER_INFO_WIDTH, width);
}

int TORV_Buffer_GetHeight(TORV_BUFFER* buffer, size_t* height) {
    return BufferFact(__func__, buffer, BUFFER_INFO_HEIGHT, height);
}

int TORV_Buffer_GetSize(TORV_BUFFER* buffer, size_t* size) {
    return BufferFact(__func__, buffer, BUFFER_INFO_SIZE, size);
}

int TORV_Buffer_GetImageOffset(TORV_BUFFER* buffer, size_t* imageOffset) {
    return BufferFact(__func__, buffer, BUFFER_INFO_IMAGEOFFSET, imageOffset);
}

int TORV_Buffer_GetBasePtr(TORV_BUFFER* buffer, void** basePtr) {
    return OnBuffer(__func__, buffer, [&](Buffer& object) {
        WriteOut(basePtr, "basePtr",
                 reinterpret_cast<void*>(static_cast<std::uintptr_t>(object.Number(BUFFER_INFO_BASE))));
    });
}

int TORV_Buffer_GetPixelFormat(TORV_BUFFER* buffer, unsigned long long* pixelFormat) {
    return BufferFact(__func__, buffer, BUFFER_INFO_PIXELFORMAT, pixelFormat);
}

int TORV_Buffer_GetFrameID(TORV_BUFFER* buffer, unsigned long long* frameId) {
    return BufferFact(__func__, buffer, BUFFER_INFO_FRAMEID, frameId);
}

int TORV_Buffer_GetPayloadType(TORV_BUFFER* buffer, int* payloadType) {
    return BufferFact(__func__, buffer, BUFFER_INFO_PAYLOADTYPE, payloadType);
}

int TORV_Buffer_GetInfo(TORV_BUFFER* buffer, int command, int* dataType, void* data, size_t* size) {
    return OnBuffer(__func__, buffer, [&](Buffer& object) { object.RawInfo(command, dataType, data, size); });
}

int TORV_Buffer_UpdateChunks(TORV_BUFFER* buffer) {
    return OnBuffer(__func__, buffer, [&](Buffer& object) { object.UpdateChunks(); });
}

int TORV_Buffer_GetNumChunks(TORV_BUFFER* buffer, size_t* count) {
    return OnBuffer(__func__, buffer, [&](Buffer& object) { WriteOut(count, "count", object.Chunks().size()); });
}

int TORV_Buffer_GetChunk(TORV_BUFFER* buffer, size_t index, TORV_BUFFER_CHUNK** chunk) {
    return OnBuffer(__func__, buffer, [&](Buffer& object) {
        RequireArgument(chunk, "chunk");
        std::uint64_t generation = 0;
        const std::vector<Buffer::Chunk> chunks = object.Chunks(&generation);
        if (index >= chunks.size()) {
            throw Error(TORV_RETURN_CODE_OUT_OF_RANGE, "the buffer has " + std::to_string(chunks.size()) +
                                                           " chunks, index " + std::to_string(index) + " is past the end");
        }
        const std::shared_ptr<const Buffer> owner = HandleRegistry::Instance().Find<Buffer>(buffer, "buffer");
        auto handed = std::make_shared<BufferChunk>(chunks[index], owner, generation);
        *chunk = static_cast<TORV_BUFFER_CHUNK*>(HandleRegistry::Instance().Add(handed));
    });
}

int TORV_Buffer_ToModule(TORV_BUFFER* buffer, TORV_MODULE** module) {
    return OnBuffer(__func__, buffer, [&](Buffer& object) { WriteOut(module, "module", HandleOf<TORV_MODULE>(&object)); });
}

int TORV_Buffer_ToEventSupportingModule(TORV_BUFFER* buffer, TORV_EVENT_SUPPORTING_MODULE** module) {
    return OnBuffer(__func__, buffer, [&](Buffer& object) {
        WriteOut(module, "module", HandleOf<TORV_EVENT_SUPPORTING_MODULE>(&object));
    });
}

int TORV_BufferChunk_Destruct(TORV_BUFFER_CHUNK* chunk) {
    return OnChunk(__func__, chunk, [&](BufferChunk& object) { HandleRegistry::Instance().RemoveTree(&object); });
}

int TORV_BufferChunk_GetID(TORV_BUFFER_CHUNK* chunk, unsigned long long* id) {
    return OnChunk(__func__, chunk, [&](BufferChunk& object) { WriteOut(id, "id", object.Get().id); });
}

int TORV_BufferChunk_GetBasePtr(TORV_BUFFER_CHUNK* chunk, void** basePtr) {
    return OnChunk(__func__, chunk,
                   [&](BufferChunk& object) { WriteOut(basePtr, "basePtr", static_cast<void*>(object.Get().data)); });
}

int TORV_BufferChunk_GetSize(TORV_BUFFER_CHUNK* chunk, size_t* size) {
    return OnChunk(__func__, chunk, [&](BufferChunk& object) { WriteOut(size, "size", object.Get().size); });
}

}  // extern "C"
