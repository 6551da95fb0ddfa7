#pragma once
// An announced buffer of a data stream, and the chunks of its payload.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "gentl_handles.h"
#include "genicam/types.h"
#include "module.h"

namespace torv_impl {

class Buffer : public EventSupportingModule {
public:
    // ownMemory, when set, was allocated by the SDK (producers without their own allocation)
    // and is freed with the buffer, after the stream has revoked it.
    Buffer(const HandleObject* owner, std::shared_ptr<StreamHandle> stream, BUFFER_HANDLE handle, void* ownMemory);
    ~Buffer() override;

    BUFFER_HANDLE Handle() const { return handle_; }
    const StreamHandle& Stream() const { return *stream_; }

    std::uint64_t Number(BUFFER_INFO_CMD command) const;
    bool Flag(BUFFER_INFO_CMD command) const { return Number(command) != 0; }
    bool HasChunks() const;
    bool HasImage() const;
    // One raw buffer fact with the text protocol; code 14 when the producer has no such fact.
    void RawInfo(int command, int* dataType, void* data, size_t* size) const;

    struct Chunk {
        std::uint64_t id;
        std::uint8_t* data;
        size_t size;
    };
    // The chunks of the current payload, as the producer reports them now.
    std::vector<Chunk> ReadChunks() const;
    void UpdateChunks();
    std::vector<Chunk> Chunks() const;

    EventSource GetEventSource() override { return {&stream_->Owner(), handle_, stream_}; }

protected:
    std::shared_ptr<Port> MakePort() override;
    std::string Describe() const override { return "buffer"; }
    bool MayLackNodeMaps() const override { return true; }

private:
    std::shared_ptr<StreamHandle> stream_;
    BUFFER_HANDLE handle_;
    void* ownMemory_;
    mutable std::mutex mutex_;
    std::vector<Chunk> chunks_;
};

// A chunk handed to the caller: a copy of its facts, independent of the buffer.
class BufferChunk : public HandleObject {
public:
    explicit BufferChunk(const Buffer::Chunk& chunk) : HandleObject(nullptr), chunk_(chunk) {}
    const Buffer::Chunk& Get() const { return chunk_; }

private:
    Buffer::Chunk chunk_;
};

}  // namespace torv_impl
