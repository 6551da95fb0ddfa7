#include "torv/core/buffer.h"

#include "sdk_calls.h"
#include "torv/core/buffer_chunk.h"
#include "torv/core/data_stream.h"
#include "torv/core/lock_or_throw.h"
#include "torv/torv_buffer.h"

namespace torv::core {

Buffer::Buffer(TORV_BUFFER* handle, const std::weak_ptr<DataStream>& parent) : handle_(handle), parent_(parent) {}
Buffer::~Buffer() = default;

bool Buffer::HasImage() const {
    return detail::ReadBool(TORV_Buffer_GetHasImage, handle_);
}

bool Buffer::HasChunks() const {
    return detail::ReadBool(TORV_Buffer_GetHasChunks, handle_);
}

bool Buffer::IsIncomplete() const {
    return detail::ReadBool(TORV_Buffer_GetIsIncomplete, handle_);
}

bool Buffer::IsQueued() const {
    return detail::ReadBool(TORV_Buffer_GetIsQueued, handle_);
}

std::uint32_t Buffer::Width() const {
    return static_cast<std::uint32_t>(detail::ReadValue<size_t>(TORV_Buffer_GetWidth, handle_));
}

std::uint32_t Buffer::Height() const {
    return static_cast<std::uint32_t>(detail::ReadValue<size_t>(TORV_Buffer_GetHeight, handle_));
}

std::uint32_t Buffer::Size() const {
    return static_cast<std::uint32_t>(detail::ReadValue<size_t>(TORV_Buffer_GetSize, handle_));
}

std::uint32_t Buffer::ImageOffset() const {
    return static_cast<std::uint32_t>(detail::ReadValue<size_t>(TORV_Buffer_GetImageOffset, handle_));
}

void* Buffer::BasePtr() const {
    return detail::ReadValue<void*>(TORV_Buffer_GetBasePtr, handle_);
}

std::uint64_t Buffer::PixelFormat() const {
    return detail::ReadValue<unsigned long long>(TORV_Buffer_GetPixelFormat, handle_);
}

std::uint64_t Buffer::FrameID() const {
    return detail::ReadValue<unsigned long long>(TORV_Buffer_GetFrameID, handle_);
}

std::int32_t Buffer::PayloadType() const {
    return detail::ReadValue<int>(TORV_Buffer_GetPayloadType, handle_);
}

BufferInformation Buffer::Info(std::int32_t command) const {
    BufferInformation information;
    TORV_BUFFER* const buffer = handle_;
    const size_t size = QueryNumericFromCInterfaceFunction<size_t>([buffer, command, &information](size_t* value) {
        return TORV_Buffer_GetInfo(buffer, command, &information.dataType, nullptr, value);
    });
    information.data.assign(size, 0);
    size_t filledSize = size;
    ExecuteAndMapReturnCodes([buffer, command, &information, &filledSize] {
        return TORV_Buffer_GetInfo(buffer, command, &information.dataType,
                                   information.data.empty() ? nullptr : information.data.data(), &filledSize);
    });
    return information;
}

std::vector<std::shared_ptr<BufferChunk>> Buffer::Chunks() {
    TORV_BUFFER* const buffer = handle_;
    ExecuteCInterfaceFunction([buffer] { return TORV_Buffer_UpdateChunks(buffer); });
    const size_t count = detail::ReadValue<size_t>(TORV_Buffer_GetNumChunks, buffer);
    std::vector<std::shared_ptr<BufferChunk>> chunks;
    chunks.reserve(count);
    const std::weak_ptr<Buffer> self = shared_from_this();
    for (size_t index = 0; index < count; ++index) {
        TORV_BUFFER_CHUNK* const chunk = QueryNumericFromCInterfaceFunction<TORV_BUFFER_CHUNK*>(
            [buffer, index](TORV_BUFFER_CHUNK** value) { return TORV_Buffer_GetChunk(buffer, index, value); });
        chunks.push_back(std::make_shared<BufferChunk>(chunk, self));
    }
    return chunks;
}

std::shared_ptr<DataStream> Buffer::ParentDataStream() const {
    std::weak_ptr<DataStream> parent;
    {
        std::lock_guard<std::mutex> lock(parentMutex_);
        parent = parent_;
    }
    return LockOrThrow(parent);
}

TORV_BUFFER* Buffer::Handle() const {
    return handle_;
}

void Buffer::ResetParent() {
    std::lock_guard<std::mutex> lock(parentMutex_);
    parent_.reset();
}

TORV_MODULE* Buffer::ModuleHandle() const {
    return detail::ReadValue<TORV_MODULE*>(TORV_Buffer_ToModule, handle_);
}

TORV_EVENT_SUPPORTING_MODULE* Buffer::EventSupportingModuleHandle() const {
    return detail::ReadValue<TORV_EVENT_SUPPORTING_MODULE*>(TORV_Buffer_ToEventSupportingModule, handle_);
}

}  // namespace torv::core
