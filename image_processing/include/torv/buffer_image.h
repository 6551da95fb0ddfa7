#pragma once
// Turning a camera buffer into an image of the image library, written against the few facts
// of a buffer it needs so that the SDK binding's buffer and synthetic test buffers serve alike.
// BufferTo<ipl::Image> (buffer_to.h) binds it to the SDK binding's buffer.

#include <torv/ipl/image.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace torv {

// The chunk that tells how many lines of an image payload to skip and how many remain.
inline constexpr std::uint64_t kLineSkipChunkId = 0x73020405;
// The payload type of a buffer that carries chunk data only.
inline constexpr std::int32_t kChunkOnlyPayloadType = 4;

// The facts of one camera buffer, each asked when needed and in the order ImageFromBuffer
// needs them. Failures of the underlying calls travel as their own exceptions.
class ImageBufferFacts {
public:
    struct Chunk {
        std::uint64_t id = 0;
        std::uint8_t* data = nullptr;
        std::uint32_t size = 0;
    };

    virtual ~ImageBufferFacts() = default;

    virtual bool HasImage() = 0;
    virtual bool HasChunks() = 0;
    // The buffer's chunks in the buffer's order.
    virtual std::vector<Chunk> Chunks() = 0;
    virtual std::uint32_t Width() = 0;
    virtual std::uint32_t Height() = 0;
    // Size of the buffer's whole memory in bytes.
    virtual std::uint32_t Size() = 0;
    // Bytes from the base pointer to the image data.
    virtual std::uint32_t ImageOffset() = 0;
    virtual std::uint8_t* BasePtr() = 0;
    virtual std::uint64_t PixelFormat() = 0;
    virtual std::int32_t PayloadType() = 0;

    // Chunk-only payloads: makes the camera's chunk features show this buffer's values.
    virtual void UpdateChunkFeatures() = 0;
    // The value of an integer chunk feature; nothing when the feature is not available.
    virtual std::optional<std::int64_t> ChunkIntegerValue(const std::string& name) = 0;
    // The value of the current entry of an enumeration chunk feature; nothing when the
    // feature is not available.
    virtual std::optional<std::int64_t> ChunkEnumerationValue(const std::string& name) = 0;
};

// An image over the buffer's memory (no pixel is copied): the image payload, with the lines
// that the line-skip chunk names left out, or the first chunk of a chunk-only payload described
// by the ChunkWidth, ChunkHeight and ChunkPixelFormat features. Camera-supplied values that do
// not fit the buffer throw torv::core::InvalidCastException; failures of the image library
// come as torv::ipl exceptions.
ipl::Image ImageFromBuffer(ImageBufferFacts& buffer);

} // namespace torv
