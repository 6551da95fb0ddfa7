#pragma once
// One buffer announced on a data stream; every getter describes its current payload.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "torv/core/event_supporting_module.h"
#include "torv/torv_types.h"

namespace torv::core {

class BufferChunk;
class DataStream;

// One raw information item of a buffer.
struct BufferInformation {
    std::int32_t dataType = 0;
    std::vector<unsigned char> data;
};

class Buffer : public EventSupportingModule, public std::enable_shared_from_this<Buffer> {
public:
    // The SDK buffer stays the stream's: destroying the object neither revokes nor frees it.
    ~Buffer() override;

    bool HasImage() const;
    bool HasChunks() const;
    bool IsIncomplete() const;
    bool IsQueued() const;
    std::uint32_t Width() const;
    std::uint32_t Height() const;
    std::uint32_t Size() const;
    std::uint32_t ImageOffset() const;
    void* BasePtr() const;
    std::uint64_t PixelFormat() const;
    std::uint64_t FrameID() const;
    std::int32_t PayloadType() const;
    // One raw information item by command; the bytes have the size the SDK first reported.
    BufferInformation Info(std::int32_t command) const;
    // The chunks of the current payload, read anew: new objects with new handles each call.
    std::vector<std::shared_ptr<BufferChunk>> Chunks();

    // The stream that announced the buffer; "Pointer has expired!" once revoked or gone.
    std::shared_ptr<DataStream> ParentDataStream() const;
    TORV_BUFFER* Handle() const;

    TORV_MODULE* ModuleHandle() const override;
    TORV_EVENT_SUPPORTING_MODULE* EventSupportingModuleHandle() const override;

protected:
    Buffer(TORV_BUFFER* handle, const std::weak_ptr<DataStream>& parent);

private:
    friend class DataStream;
    void ResetParent();

    TORV_BUFFER* handle_;
    // Revoking clears the link on one thread while others may still ask for the stream.
    mutable std::mutex parentMutex_;
    std::weak_ptr<DataStream> parent_;
};

}  // namespace torv::core
