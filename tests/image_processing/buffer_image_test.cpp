// Turning camera buffers into images, on synthetic buffers over real memory and the real
// image library.

#include <torv/buffer_image.h>
#include <torv/ipl/exception.h>
#include <torv_call_wrappers/exceptions.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using torv::ImageBufferFacts;
using torv::ipl::PixelFormatName;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A buffer whose facts are plain fields; it records which facts were asked, in order.
class SyntheticBuffer : public ImageBufferFacts {
public:
    bool hasImage = true;
    bool hasChunks = false;
    std::vector<Chunk> chunks;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t size = 0;
    std::uint32_t imageOffset = 0;
    std::uint8_t* basePtr = nullptr;
    std::uint64_t pixelFormat = static_cast<std::uint64_t>(PixelFormatName::Mono8);
    std::int32_t payloadType = 1;
    std::map<std::string, std::int64_t> chunkFeatures; // absent: not available
    std::vector<std::string> asked;

    bool HasImage() override { return Ask("HasImage"), hasImage; }
    bool HasChunks() override { return Ask("HasChunks"), hasChunks; }
    std::vector<Chunk> Chunks() override { return Ask("Chunks"), chunks; }
    std::uint32_t Width() override { return Ask("Width"), width; }
    std::uint32_t Height() override { return Ask("Height"), height; }
    std::uint32_t Size() override { return Ask("Size"), size; }
    std::uint32_t ImageOffset() override { return Ask("ImageOffset"), imageOffset; }
    std::uint8_t* BasePtr() override { return Ask("BasePtr"), basePtr; }
    std::uint64_t PixelFormat() override { return Ask("PixelFormat"), pixelFormat; }
    std::int32_t PayloadType() override { return Ask("PayloadType"), payloadType; }
    void UpdateChunkFeatures() override { Ask("UpdateChunkFeatures"); }
    std::optional<std::int64_t> ChunkIntegerValue(const std::string& name) override { return Feature(name); }
    std::optional<std::int64_t> ChunkEnumerationValue(const std::string& name) override { return Feature(name); }

private:
    void Ask(const std::string& fact) { asked.push_back(fact); }
    std::optional<std::int64_t> Feature(const std::string& name) {
        Ask(name);
        const auto it = chunkFeatures.find(name);
        if (it == chunkFeatures.end()) {
            return std::nullopt;
        }
        return it->second;
    }
};

// The line-skip chunk's 8 bytes: new height at byte 2, lines to skip at byte 6.
std::vector<std::uint8_t> LineSkipChunkData(std::uint16_t height, std::uint16_t lines) {
    std::vector<std::uint8_t> data(8, 0xEE);
    std::memcpy(data.data() + 2, &height, 2);
    std::memcpy(data.data() + 6, &lines, 2);
    return data;
}

std::string RefusalText(SyntheticBuffer& buffer) {
    try {
        torv::ImageFromBuffer(buffer);
    } catch (const torv::core::InvalidCastException& e) {
        return e.what();
    }
    ADD_FAILURE() << "the buffer was not refused";
    return {};
}

class ImagePayloadTest : public ::testing::Test {
protected:
    // 64 x 40 Mono8 image preceded by 16 header bytes and followed by 64 bytes of chunk data
    // and slack, as a camera buffer with chunks looks.
    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(16 + 64 * 40 + 64);
    SyntheticBuffer buffer;

    void SetUp() override {
        for (std::size_t i = 0; i < memory.size(); ++i) {
            memory[i] = static_cast<std::uint8_t>(i * 7);
        }
        buffer.basePtr = memory.data();
        buffer.size = static_cast<std::uint32_t>(memory.size());
        buffer.imageOffset = 16;
        buffer.width = 64;
        buffer.height = 40;
    }
};

TEST_F(ImagePayloadTest, ImageLiesOverBufferMemoryAfterOffset) {
    const torv::ipl::Image image = torv::ImageFromBuffer(buffer);
    EXPECT_EQ(image.Width(), 64u);
    EXPECT_EQ(image.Height(), 40u);
    EXPECT_EQ(image.PixelFormat(), PixelFormatName::Mono8);
    EXPECT_EQ(image.Data(), memory.data() + 16); // no copy
    EXPECT_THAT(buffer.asked, ::testing::Not(::testing::Contains("Chunks")));
}

TEST_F(ImagePayloadTest, LowBitsOfBufferPixelFormatAreTaken) {
    buffer.pixelFormat = 0xABCD000000000000ull | static_cast<std::uint64_t>(PixelFormatName::Mono8);
    EXPECT_EQ(torv::ImageFromBuffer(buffer).PixelFormat(), PixelFormatName::Mono8);
}

TEST_F(ImagePayloadTest, LineSkipChunkSkipsWholeLinesOfTheImageWidth) {
    // Lines are 64 bytes, whatever the buffer's whole size (which includes the chunk area).
    const auto data = LineSkipChunkData(/*height=*/30, /*lines=*/10);
    buffer.hasChunks = true;
    buffer.chunks = {{0x1234, nullptr, 0}, {torv::kLineSkipChunkId, const_cast<std::uint8_t*>(data.data()), 8}};
    const torv::ipl::Image image = torv::ImageFromBuffer(buffer);
    EXPECT_EQ(image.Height(), 30u);
    EXPECT_EQ(image.Width(), 64u);
    EXPECT_EQ(image.Data(), memory.data() + 16 + 10 * 64);
    EXPECT_EQ(*image.PixelPointer(0, 0), memory[16 + 640]);
}

TEST_F(ImagePayloadTest, LineSkipOfAFullSizedBuffer) {
    // 1000 lines of 1000 Mono8 pixels filling the buffer: 10 lines skipped are 10,000 bytes.
    std::vector<std::uint8_t> full(1000000);
    buffer.basePtr = full.data();
    buffer.size = 1000000;
    buffer.imageOffset = 0;
    buffer.width = 1000;
    buffer.height = 1000;
    const auto data = LineSkipChunkData(100, 10);
    buffer.hasChunks = true;
    buffer.chunks = {{torv::kLineSkipChunkId, const_cast<std::uint8_t*>(data.data()), 8}};
    const torv::ipl::Image image = torv::ImageFromBuffer(buffer);
    EXPECT_EQ(image.Height(), 100u);
    EXPECT_EQ(image.Data(), full.data() + 10000);
}

TEST_F(ImagePayloadTest, LinesAfterTheSkipMustFitTheRestOfTheBuffer) {
    // 10 skipped lines leave room for 31 of the 40 lines: the library refuses the image.
    const auto data = LineSkipChunkData(40, 10);
    buffer.hasChunks = true;
    buffer.chunks = {{torv::kLineSkipChunkId, const_cast<std::uint8_t*>(data.data()), 8}};
    EXPECT_THROW(torv::ImageFromBuffer(buffer), torv::ipl::BufferTooSmallException);
}

TEST_F(ImagePayloadTest, LineSkipUsesBytesPerLineOfPackedFormats) {
    // Mono12p: 64 pixels take 96 bytes per line.
    std::vector<std::uint8_t> packed(96 * 40 + 32);
    buffer.basePtr = packed.data();
    buffer.size = static_cast<std::uint32_t>(packed.size());
    buffer.imageOffset = 0;
    buffer.pixelFormat = static_cast<std::uint64_t>(PixelFormatName::Mono12p);
    const auto data = LineSkipChunkData(20, 4);
    buffer.hasChunks = true;
    buffer.chunks = {{torv::kLineSkipChunkId, const_cast<std::uint8_t*>(data.data()), 8}};
    EXPECT_EQ(torv::ImageFromBuffer(buffer).Data(), packed.data() + 4 * 96);
}

TEST_F(ImagePayloadTest, OnlyFirstLineSkipChunkCounts) {
    const auto first = LineSkipChunkData(20, 2);
    const auto second = LineSkipChunkData(10, 5);
    buffer.hasChunks = true;
    buffer.chunks = {{torv::kLineSkipChunkId, const_cast<std::uint8_t*>(first.data()), 8},
                     {torv::kLineSkipChunkId, const_cast<std::uint8_t*>(second.data()), 8}};
    const torv::ipl::Image image = torv::ImageFromBuffer(buffer);
    EXPECT_EQ(image.Height(), 20u);
    EXPECT_EQ(image.Data(), memory.data() + 16 + 2 * 64);
}

TEST_F(ImagePayloadTest, ChunksWithoutLineSkipChangeNothing) {
    std::uint8_t other[8] = {};
    buffer.hasChunks = true;
    buffer.chunks = {{0x73020406, other, 8}};
    const torv::ipl::Image image = torv::ImageFromBuffer(buffer);
    EXPECT_EQ(image.Height(), 40u);
    EXPECT_EQ(image.Data(), memory.data() + 16);
}

TEST_F(ImagePayloadTest, ImpossibleCameraValuesAreRefusedWithText) {
    auto withChunk = [this](std::vector<std::uint8_t>& data, std::uint32_t chunkSize) {
        buffer.hasChunks = true;
        buffer.chunks = {{torv::kLineSkipChunkId, data.data(), chunkSize}};
    };
    {
        SCOPED_TRACE("height 0");
        buffer.height = 0;
        EXPECT_THAT(RefusalText(buffer), HasSubstr("height of 0"));
        SetUp();
    }
    {
        SCOPED_TRACE("short line-skip chunk");
        auto data = LineSkipChunkData(10, 1);
        withChunk(data, 7);
        EXPECT_THAT(RefusalText(buffer), HasSubstr("at least 8"));
        buffer.chunks.clear();
        SetUp();
    }
    {
        SCOPED_TRACE("more lines skipped than the image has");
        auto data = LineSkipChunkData(10, 41);
        withChunk(data, 8);
        EXPECT_THAT(RefusalText(buffer), HasSubstr("skips 41 lines of an image of 40 lines"));
        buffer.chunks.clear();
        SetUp();
    }
    {
        SCOPED_TRACE("no memory");
        buffer.basePtr = nullptr;
        EXPECT_THAT(RefusalText(buffer), HasSubstr("no memory"));
        SetUp();
    }
    {
        SCOPED_TRACE("image offset beyond the buffer");
        buffer.imageOffset = buffer.size + 1;
        EXPECT_THAT(RefusalText(buffer), HasSubstr("beyond the buffer"));
        SetUp();
    }
    {
        SCOPED_TRACE("offset plus skip beyond the buffer");
        // 40 lines of 64 bytes fit, but not after an offset that leaves less than that.
        buffer.imageOffset = buffer.size - 100;
        auto data = LineSkipChunkData(1, 2);
        withChunk(data, 8);
        EXPECT_THAT(RefusalText(buffer), HasSubstr("beyond the buffer"));
    }
}

TEST_F(ImagePayloadTest, LibraryRefusesMemoryTooSmallForTheImage) {
    buffer.size = 16 + 64 * 40 - 1;
    EXPECT_THROW(torv::ImageFromBuffer(buffer), torv::ipl::Exception);
}

class ChunkPayloadTest : public ::testing::Test {
protected:
    std::vector<std::uint8_t> chunkData = std::vector<std::uint8_t>(32 * 8 * 3);
    SyntheticBuffer buffer;

    void SetUp() override {
        buffer.hasImage = false;
        buffer.payloadType = torv::kChunkOnlyPayloadType;
        buffer.chunkFeatures = {{"ChunkWidth", 32},
                                {"ChunkHeight", 8},
                                {"ChunkPixelFormat", static_cast<std::int64_t>(PixelFormatName::RGB8)}};
        buffer.chunks = {{0x100, chunkData.data(), static_cast<std::uint32_t>(chunkData.size())},
                         {0x200, nullptr, 0}};
    }
};

TEST_F(ChunkPayloadTest, FirstChunkBecomesTheImage) {
    const torv::ipl::Image image = torv::ImageFromBuffer(buffer);
    EXPECT_EQ(image.Width(), 32u);
    EXPECT_EQ(image.Height(), 8u);
    EXPECT_EQ(image.PixelFormat(), PixelFormatName::RGB8);
    EXPECT_EQ(image.Data(), chunkData.data());
    // The features are read only after they show this buffer's values.
    EXPECT_THAT(buffer.asked, ElementsAre("HasImage", "PayloadType", "UpdateChunkFeatures", "ChunkWidth",
                                          "ChunkHeight", "ChunkPixelFormat", "Chunks"));
}

TEST_F(ChunkPayloadTest, ChunkOneByteShortOfTheImageIsRefused) {
    buffer.chunks[0].size -= 1;
    EXPECT_EQ(RefusalText(buffer),
              "The buffer's first chunk's size (767) is smaller than the expected data size (768).");
}

TEST_F(ChunkPayloadTest, PackedRowsArePaddedToWholePixelGroups) {
    // 3 x 4 pixels: each row is padded on its own, so the rows need more than the 12 pixels
    // packed as one run. A chunk that fits only the run must get the size text, and one that
    // fits the rows must give an image the library accepts.
    struct Case {
        PixelFormatName format;
        std::uint32_t rowsBytes;
    };
    for (const Case& c : {Case{PixelFormatName::Mono10p, 4 * 4}, Case{PixelFormatName::Mono12p, 5 * 4},
                          Case{PixelFormatName::Mono10g40VYN, 5 * 4}, Case{PixelFormatName::BayerRG12g24VYN, 6 * 4}}) {
        SCOPED_TRACE(torv::ipl::ToString(c.format));
        SetUp();
        buffer.chunkFeatures = {
            {"ChunkWidth", 3}, {"ChunkHeight", 4}, {"ChunkPixelFormat", static_cast<std::int64_t>(c.format)}};
        buffer.chunks[0].size = c.rowsBytes - 1;
        EXPECT_EQ(RefusalText(buffer), "The buffer's first chunk's size (" + std::to_string(c.rowsBytes - 1) +
                                           ") is smaller than the expected data size (" +
                                           std::to_string(c.rowsBytes) + ").");
        buffer.chunks[0].size = c.rowsBytes;
        EXPECT_EQ(torv::ImageFromBuffer(buffer).Height(), 4u);
    }
}

TEST_F(ChunkPayloadTest, MissingFeatureIsNamedBeforeLaterOnesAreAsked) {
    buffer.chunkFeatures.erase("ChunkWidth");
    EXPECT_EQ(RefusalText(buffer), "Buffer has no ChunkWidth.");
    EXPECT_THAT(buffer.asked, ::testing::Not(::testing::Contains("ChunkHeight")));

    SetUp();
    buffer.chunkFeatures.erase("ChunkHeight");
    EXPECT_EQ(RefusalText(buffer), "Buffer has no ChunkHeight.");

    SetUp();
    buffer.chunkFeatures.erase("ChunkPixelFormat");
    EXPECT_EQ(RefusalText(buffer), "Buffer has no ChunkPixelFormat.");
}

TEST_F(ChunkPayloadTest, SizesThatAreNotPositive32BitNumbersAreRefused) {
    // -1 x -1 would otherwise pass the size check as 1 pixel and describe a 4G x 4G image.
    for (const char* feature : {"ChunkWidth", "ChunkHeight"}) {
        for (const std::int64_t value : {0ll, -1ll, -32ll, 0x100000000ll, 0x100000020ll}) {
            SCOPED_TRACE(std::string(feature) + " " + std::to_string(value));
            SetUp();
            buffer.chunkFeatures[feature] = value;
            EXPECT_THAT(RefusalText(buffer), HasSubstr(std::string(feature) + " (" + std::to_string(value) + ")"));
        }
    }
}

TEST_F(ChunkPayloadTest, EmptyChunkListIsRefused) {
    buffer.chunks.clear();
    EXPECT_EQ(RefusalText(buffer), "Buffer has no chunks.");
}

TEST_F(ChunkPayloadTest, PayloadWithoutImageOrChunkDataIsRefused) {
    for (const std::int32_t payloadType : {0, 1, 3, 5, -4}) {
        SCOPED_TRACE(payloadType);
        buffer.payloadType = payloadType;
        EXPECT_EQ(RefusalText(buffer), "Buffer has no image data and no chunks.");
    }
}

TEST_F(ChunkPayloadTest, BufferWithImageDataTakesTheImagePathEvenWithChunksOnly) {
    std::vector<std::uint8_t> memory(32 * 8);
    buffer.hasImage = true;
    buffer.basePtr = memory.data();
    buffer.size = static_cast<std::uint32_t>(memory.size());
    buffer.width = 32;
    buffer.height = 8;
    EXPECT_EQ(torv::ImageFromBuffer(buffer).Data(), memory.data());
    EXPECT_THAT(buffer.asked, ::testing::Not(::testing::Contains("UpdateChunkFeatures")));
}

} // namespace
