/*
 * Builds an image over a camera buffer's own memory, without copying pixels, from facts the caller
 * supplies through ImageBufferFacts. ImageFromBuffer picks one of two paths: a buffer with an
 * image uses its reported size, format and offset, corrected by a line-skip chunk if there is one;
 * a chunk-only buffer takes size and format from chunk features and the pixels from its first
 * chunk. Both paths check these facts before they construct the image, and a refusal leaves as
 * core::InvalidCastException. The buffer's memory must outlive the returned image.
 */
#include <torv/buffer_image.h>

#include <torv/ipl/pixel_format.h>
#include <torv_call_wrappers/exceptions.h>

#include <cstring>
#include <limits>
#include <sstream>

namespace torv {

namespace {

[[noreturn]] void Refuse(const std::string& text) {
    throw core::InvalidCastException(text);
}

// Copies the bytes because the value may sit at an odd address inside a chunk, where reading
// through a uint16_t pointer would be undefined. On a little-endian machine the bytes 0x2C 0x01
// give 0x012C, which is 300.
std::uint16_t ReadUInt16(const std::uint8_t* data) {
    // Machine byte order, which is the camera's little-endian order on our targets.
    std::uint16_t value = 0;
    std::memcpy(&value, data, sizeof value);
    return value;
}

ipl::Image ImageFromImagePayload(ImageBufferFacts& buffer) {
    const std::uint32_t bufferHeight = buffer.Height();
    if (bufferHeight == 0) {
        Refuse("Buffer reports an image height of 0.");
    }
    std::uint32_t height = bufferHeight;
    std::uint64_t skip = 0;
    const std::uint32_t width = buffer.Width();
    const auto pixelFormat = static_cast<ipl::PixelFormatName>(static_cast<std::uint32_t>(buffer.PixelFormat()));

    if (buffer.HasChunks()) {
        for (const auto& chunk : buffer.Chunks()) {
            if (chunk.id != kLineSkipChunkId) {
                continue;
            }
            // The last field read below covers bytes 6 and 7, hence the minimum of 8.
            if (chunk.data == nullptr || chunk.size < 8) {
                std::ostringstream text;
                text << "The line-skip chunk holds " << (chunk.data == nullptr ? 0 : chunk.size)
                     << " bytes; at least 8 are needed.";
                Refuse(text.str());
            }
            // The chunk's height replaces the buffer's for the image, while the number of skipped
            // lines is still limited by the buffer's own height.
            height = ReadUInt16(chunk.data + 2);
            // For a Mono8 image 640 pixels wide, 4 skipped lines make skip 640 * 4 = 2560 bytes.
            const std::uint32_t lineCount = ReadUInt16(chunk.data + 6);
            if (lineCount > bufferHeight) {
                std::ostringstream text;
                text << "The line-skip chunk skips " << lineCount << " lines of an image of " << bufferHeight
                     << " lines.";
                Refuse(text.str());
            }
            // A line is as long as the image's width in this pixel format; the buffer's whole
            // memory also holds the chunk data and any slack, so it does not tell the line length.
            skip = ipl::PixelFormat(pixelFormat).CalculateStorageSizeOfPixels(width) * lineCount;
            break; // only the first such chunk counts
        }
    }

    std::uint8_t* const base = buffer.BasePtr();
    if (base == nullptr) {
        Refuse("Buffer has no memory.");
    }
    const std::uint64_t offset = buffer.ImageOffset();
    const std::uint64_t size = buffer.Size();
    // Equality passes and leaves 0 bytes for the library to judge. Past this check the subtraction
    // below cannot wrap, and its result fits 32 bits because Size() does.
    if (offset + skip > size) {
        std::ostringstream text;
        text << "The image data (offset " << offset << " plus " << skip << " skipped bytes) starts beyond the buffer's "
             << size << " bytes.";
        Refuse(text.str());
    }
    return ipl::Image(pixelFormat, base + offset + skip, static_cast<std::uint32_t>(size - offset - skip), width,
                      height);
}

std::uint32_t ChunkDimension(ImageBufferFacts& buffer, const char* feature) {
    const std::optional<std::int64_t> value = buffer.ChunkIntegerValue(feature);
    if (!value) {
        Refuse(std::string("Buffer has no ") + feature + ".");
    }
    // Keeps the cast below lossless: 0, negative values and values above 4294967295 are refused.
    if (*value <= 0 || *value > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) {
        std::ostringstream text;
        text << "Buffer's " << feature << " (" << *value << ") is not a usable image size.";
        Refuse(text.str());
    }
    return static_cast<std::uint32_t>(*value);
}

ipl::Image ImageFromChunkPayload(ImageBufferFacts& buffer) {
    // Must come before the feature queries: the SDK-backed facts have no node map to look in until
    // this call has run.
    buffer.UpdateChunkFeatures();
    const std::uint32_t width = ChunkDimension(buffer, "ChunkWidth");
    const std::uint32_t height = ChunkDimension(buffer, "ChunkHeight");
    const std::optional<std::int64_t> format = buffer.ChunkEnumerationValue("ChunkPixelFormat");
    if (!format) {
        Refuse("Buffer has no ChunkPixelFormat.");
    }
    const auto pixelFormat = static_cast<ipl::PixelFormatName>(static_cast<std::uint32_t>(*format));

    const std::vector<ImageBufferFacts::Chunk> chunks = buffer.Chunks();
    if (chunks.empty()) {
        Refuse("Buffer has no chunks.");
    }
    const ImageBufferFacts::Chunk& chunk = chunks.front();
    // The image library pads every row of a packed format to whole pixel groups, so the data
    // needs height rows of the row's storage size, not the storage size of all pixels at once.
    const std::uint64_t rowBytes = ipl::PixelFormat(pixelFormat).CalculateStorageSizeOfPixels(width);
    std::uint64_t expected = 0;
    // A wrapped product could look small and let a short chunk pass, so an overflow is replaced by
    // the largest 64-bit value. Without overflow, Mono8 at 640 x 480 needs 640 * 480 = 307200
    // bytes, and a chunk of 307199 is refused.
    if (__builtin_mul_overflow(rowBytes, std::uint64_t{height}, &expected)) {
        expected = std::numeric_limits<std::uint64_t>::max();
    }
    if (std::uint64_t{chunk.size} < expected) {
        std::ostringstream text;
        text << "The buffer's first chunk's size (" << chunk.size << ") is smaller than the expected data size ("
             << expected << ").";
        Refuse(text.str());
    }
    return ipl::Image(pixelFormat, chunk.data, chunk.size, width, height);
}

} // namespace

ipl::Image ImageFromBuffer(ImageBufferFacts& buffer) {
    if (buffer.HasImage()) {
        return ImageFromImagePayload(buffer);
    }
    // The image path has already been ruled out here, so only a chunk-only payload still offers
    // something to build from.
    if (buffer.PayloadType() != kChunkOnlyPayloadType) {
        Refuse("Buffer has no image data and no chunks.");
    }
    return ImageFromChunkPayload(buffer);
}

} // namespace torv
