#include "buffer.h"

#include <cstdlib>

#include "c_call.h"

namespace torv_impl {

Buffer::Buffer(const HandleObject* owner, std::shared_ptr<StreamHandle> stream, BUFFER_HANDLE handle, void* ownMemory)
    : EventSupportingModule(owner), stream_(std::move(stream)), handle_(handle), ownMemory_(ownMemory) {}

Buffer::~Buffer() { std::free(ownMemory_); }

std::uint64_t Buffer::Number(BUFFER_INFO_CMD command) const {
    const Producer& producer = stream_->Owner();
    auto info = producer.Require(producer.Api().DSGetBufferInfo, "DSGetBufferInfo");
    return producer.QueryNumber(
        [&](INFO_DATATYPE* type, void* data, size_t* size) {
            return info(stream_->Get(), handle_, command, type, data, size);
        },
        "DSGetBufferInfo");
}

bool Buffer::HasChunks() const {
    try {
        return Flag(BUFFER_INFO_CONTAINS_CHUNKDATA);
    } catch (const Error&) {
        // Producers without this fact: chunk payloads tell it by their type.
        const std::uint64_t type = Number(BUFFER_INFO_PAYLOADTYPE);
        return type == PAYLOAD_TYPE_CHUNK_DATA || type == PAYLOAD_TYPE_CHUNK_ONLY;
    }
}

bool Buffer::HasImage() const {
    try {
        return Flag(BUFFER_INFO_IMAGEPRESENT);
    } catch (const Error&) {
        return Number(BUFFER_INFO_PAYLOADTYPE) == PAYLOAD_TYPE_IMAGE;
    }
}

void Buffer::RawInfo(int command, int* dataType, void* data, size_t* size) const {
    RequireArgument(dataType, "dataType");
    RequireArgument(size, "size");
    const Producer& producer = stream_->Owner();
    auto info = producer.Require(producer.Api().DSGetBufferInfo, "DSGetBufferInfo");
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    size_t needed = 0;
    GC_ERROR result = info(stream_->Get(), handle_, command, &type, nullptr, &needed);
    if (result == GC_ERR_INVALID_PARAMETER || result == GC_ERR_NOT_IMPLEMENTED || result == GC_ERR_NO_DATA) {
        result = GC_ERR_NOT_AVAILABLE;  // a fact this producer does not have: callers skip it
    }
    producer.Check(result, "DSGetBufferInfo");
    *dataType = type;
    if (data == nullptr) {
        *size = needed;
        return;
    }
    if (*size < needed) {
        const size_t given = *size;
        *size = needed;
        throw Error(TORV_RETURN_CODE_BUFFER_TOO_SMALL,
                    "the buffer holds " + std::to_string(given) + " bytes, the fact needs " + std::to_string(needed));
    }
    size_t filled = *size;
    producer.Check(info(stream_->Get(), handle_, command, &type, data, &filled), "DSGetBufferInfo");
    *size = filled;
}

std::vector<Buffer::Chunk> Buffer::ReadChunks() const {
    const Producer& producer = stream_->Owner();
    auto chunkData = producer.Require(producer.Api().DSGetBufferChunkData, "DSGetBufferChunkData");
    size_t count = 0;
    producer.Check(chunkData(stream_->Get(), handle_, nullptr, &count), "DSGetBufferChunkData");
    std::vector<SINGLE_CHUNK_DATA> raw(count);
    if (count > 0) {
        producer.Check(chunkData(stream_->Get(), handle_, raw.data(), &count), "DSGetBufferChunkData");
        raw.resize(std::min(count, raw.size()));
    }
    auto* base = reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(Number(BUFFER_INFO_BASE)));
    const std::uint64_t bufferSize = Number(BUFFER_INFO_SIZE);
    std::vector<Chunk> chunks;
    for (const SINGLE_CHUNK_DATA& chunk : raw) {
        // A chunk reaching outside the buffer would let callers read foreign memory.
        if (chunk.ChunkOffset < 0 || static_cast<std::uint64_t>(chunk.ChunkOffset) + chunk.ChunkLength > bufferSize) {
            throw Error(TORV_RETURN_CODE_ERROR, "the producer reports a chunk outside the buffer");
        }
        chunks.push_back({chunk.ChunkID, base + chunk.ChunkOffset, chunk.ChunkLength});
    }
    return chunks;
}

void Buffer::UpdateChunks() {
    const std::uint64_t generation = generation_;
    std::vector<Chunk> chunks = ReadChunks();
    std::lock_guard<std::mutex> lock(mutex_);
    // Queued again meanwhile: what was read may belong to neither payload.
    chunks_ = generation == generation_ ? std::move(chunks) : std::vector<Chunk>();
}

std::vector<Buffer::Chunk> Buffer::Chunks(std::uint64_t* generation) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation != nullptr) {
        *generation = generation_;
    }
    return chunks_;
}

void Buffer::NewGeneration() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++generation_;
    chunks_.clear();
}

const Buffer::Chunk& BufferChunk::Get() const {
    const std::shared_ptr<const Buffer> buffer = buffer_.lock();
    if (!buffer || buffer->Generation() != generation_) {
        throw Error(TORV_RETURN_CODE_INVALID_HANDLE,
                    "the chunk is stale: its buffer was queued again or revoked since it was read");
    }
    return chunk_;
}

std::shared_ptr<Port> Buffer::MakePort() {
    return std::make_shared<Port>(this, stream_->Owner(), handle_, stream_);
}

}  // namespace torv_impl
