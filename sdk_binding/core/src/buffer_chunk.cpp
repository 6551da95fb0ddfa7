/*
 * Owns one SDK chunk handle: the getters ask the SDK through it on every call and keep no copy,
 * and the destructor gives the handle back, so two objects must not wrap the same handle.
 */
#include "torv/core/buffer_chunk.h"

#include "sdk_calls.h"
#include "torv/torv_buffer.h"

namespace torv::core {

BufferChunk::BufferChunk(TORV_BUFFER_CHUNK* handle, const std::weak_ptr<Buffer>& parent) : handle_(handle), parent_(parent) {}

BufferChunk::~BufferChunk() {
    TORV_BufferChunk_Destruct(handle_);
}

std::uint64_t BufferChunk::ID() const {
    return detail::ReadValue<unsigned long long>(TORV_BufferChunk_GetID, handle_);
}

void* BufferChunk::BasePtr() const {
    return detail::ReadValue<void*>(TORV_BufferChunk_GetBasePtr, handle_);
}

std::uint32_t BufferChunk::Size() const {
    return static_cast<std::uint32_t>(detail::ReadValue<size_t>(TORV_BufferChunk_GetSize, handle_));
}

}  // namespace torv::core
