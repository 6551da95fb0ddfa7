#pragma once
// One chunk of a buffer's payload: an identifier and a block of the buffer's memory.

#include <cstdint>
#include <memory>

#include "torv/torv_types.h"

namespace torv::core {

class Buffer;

class BufferChunk {
public:
    BufferChunk(TORV_BUFFER_CHUNK* handle, const std::weak_ptr<Buffer>& parent);
    // Gives the chunk handle back; may outlive its buffer.
    ~BufferChunk();

    BufferChunk(const BufferChunk&) = delete;
    BufferChunk& operator=(const BufferChunk&) = delete;

    std::uint64_t ID() const;
    void* BasePtr() const;
    std::uint32_t Size() const;

private:
    TORV_BUFFER_CHUNK* handle_;
    std::weak_ptr<Buffer> parent_;
};

}  // namespace torv::core
