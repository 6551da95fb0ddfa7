#pragma once
// An announced buffer of a data stream, and the chunks of its payload.

#include <atomic>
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
    // The chunks of the last update; generation, when given, receives the generation they
    // belong to.
    std::vector<Chunk> Chunks(std::uint64_t* generation = nullptr) const;

    // Counts the times the buffer's memory was handed back to the producer (queued again,
    // moved back to the input queue, revoked); chunks read before then point at stale data.
    std::uint64_t Generation() const { return generation_; }
    void NewGeneration();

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
    std::atomic<std::uint64_t> generation_{0};
};

// A chunk handed to the caller: a copy of its facts. The handle may be given back at any
// time, but its facts are read only while its buffer still holds the payload it came from.
class BufferChunk : public HandleObject {
public:
    BufferChunk(const Buffer::Chunk& chunk, const std::shared_ptr<const Buffer>& buffer, std::uint64_t generation)
        : HandleObject(nullptr), chunk_(chunk), buffer_(buffer), generation_(generation) {}
    // Code 10 once the buffer was revoked or queued again.
    const Buffer::Chunk& Get() const;

private:
    Buffer::Chunk chunk_;
    std::weak_ptr<const Buffer> buffer_;
    std::uint64_t generation_;
};

}  // namespace torv_impl
