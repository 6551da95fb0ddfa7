// Images and pixel-format facts through the C interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "ipl_test_support.h"
#include "pixel_formats.h"

using namespace ipl_test;

namespace {

// Each row states what the format queries must answer, and the byte count is for pixels laid out
// as one run, with no padding between rows. The maximum is not a column of its own because it
// follows from the bits.
TEST(PixelFormatFacts, TableOfFormatsGivesBitsChannelsMaximumAndStorage) {
    struct Row {
        TORV_IPL_PIXEL_FORMAT format;
        uint32_t bits, channels;
        // Both counts are 64-bit because the last row asks for 19,961,856,000 pixels and expects
        // 59,885,568,000 bytes. Either would be wrong after a cut to 32 bits.
        uint64_t pixels, bytes;
    };
    const Row rows[] = {
        {0x01080001, 8, 1, 7, 7},           // Mono8
        {0x01100005, 12, 1, 7, 14},         // Mono12
        {0x010A0046, 10, 1, 7, 9},          // Mono10p: ceil(70 / 8)
        {0x010C0047, 12, 1, 3, 5},          // Mono12p: ceil(36 / 8)
        {0x01080009, 8, 1, 4, 4},           // BayerRG8
        {0x010A0058, 10, 1, 4, 5},          // BayerRG10p
        {0x02180014, 8, 3, 2, 6},           // RGB8
        {0x02200017, 8, 4, 2, 8},           // BGRa8
        {0x0230001B, 12, 3, 2, 12},         // BGR12
        {0x0220001D, 10, 3, 3, 12},         // RGB10p32
        {0x0220001E, 10, 3, 3, 12},         // BGR10p32
        {0x02400061, 12, 4, 1, 8},          // RGBa12
        {0x40000001, 10, 1, 5, 10},         // BayerRG10g40VYN: two groups of five bytes
        {0x4000000F, 10, 1, 8, 10},         // Mono10g40VYN
        {0x40000011, 12, 1, 3, 6},          // BayerRG12g24VYN: two groups of three bytes
        {0x4000001F, 12, 1, 2, 3},          // Mono12g24VYN
        {0x02180014, 8, 3, 5472ull * 3648 * 1000, 5472ull * 3648 * 3000},  // beyond 32 bits
    };
    for (const Row& row : rows) {
        uint32_t bits = 0, channels = 0, maximum = 0;
        uint64_t bytes = 0;
        EXPECT_EQ(TORV_IPL_PixelFormat_GetNumSignificantBitsPerChannel(row.format, &bits), 0);
        EXPECT_EQ(TORV_IPL_PixelFormat_GetNumChannels(row.format, &channels), 0);
        EXPECT_EQ(TORV_IPL_PixelFormat_GetMaximumValuePerChannel(row.format, &maximum), 0);
        EXPECT_EQ(TORV_IPL_PixelFormat_CalculateStorageSizeOfPixels(row.format, row.pixels, &bytes), 0);
        EXPECT_EQ(bits, row.bits) << std::hex << row.format;
        EXPECT_EQ(channels, row.channels) << std::hex << row.format;
        // All significant bits set is the largest value, so 8 bits give 255, 10 give 1023 and 12
        // give 4095, even where the sample is stored in 16 bits.
        EXPECT_EQ(maximum, (1u << row.bits) - 1) << std::hex << row.format;
        EXPECT_EQ(bytes, row.bytes) << std::hex << row.format;
    }
}

// Looks up a list of accepted values and then a few that must be refused. A format added to the
// library needs an entry here to be covered.
TEST(PixelFormatFacts, EveryNamedFormatIsKnownAndOthersAreRefused) {
    const TORV_IPL_PIXEL_FORMAT named[] = {
        0x01080001, 0x01100003, 0x01100005, 0x010A0046, 0x010C0047, 0x01080008, 0x01080009, 0x0108000A,
        0x0108000B, 0x0110000C, 0x0110000D, 0x0110000E, 0x0110000F, 0x01100010, 0x01100011, 0x01100012,
        0x01100013, 0x010A0052, 0x010A0054, 0x010A0056, 0x010A0058, 0x010C0053, 0x010C0055, 0x010C0057,
        0x010C0059, 0x02180014, 0x02180015, 0x02200016, 0x02200017, 0x02300018, 0x02300019, 0x0230001A,
        0x0230001B, 0x0220001D, 0x0220001E, 0x0240005F, 0x0240004C, 0x02400061, 0x0240004E, 0x40000001,
        0x40000002, 0x40000003, 0x40000004, 0x4000000F, 0x40000011, 0x40000012, 0x40000013, 0x40000014,
        0x4000001F};
    for (TORV_IPL_PIXEL_FORMAT format : named) {
        uint32_t bits = 0;
        EXPECT_EQ(TORV_IPL_PixelFormat_GetNumSignificantBitsPerChannel(format, &bits), 0) << std::hex << format;
    }
    // Zero is refused here although an empty image reports it as its format: it stands for no
    // pixels, so it has no maximum value.
    for (TORV_IPL_PIXEL_FORMAT format : {0x0u, 0x01080002u, 0x40000010u, 0xFFFFFFFFu, 0x01100007u}) {
        // A start value that no format gives as its maximum, so that any write by the failing
        // query shows.
        uint32_t value = 77;
        ExpectFailure(TORV_IPL_PixelFormat_GetMaximumValuePerChannel(format, &value),
                      TORV_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED, "unknown pixel format");
        EXPECT_EQ(value, 77u) << "a failed query writes nothing";
    }
    uint64_t bytes = 0;
    // About 2^62 pixels of 8 bytes need about 2^65 bytes, more than the 64-bit result can hold.
    // The call has to report that instead of returning a wrapped size.
    ExpectFailure(TORV_IPL_PixelFormat_CalculateStorageSizeOfPixels(0x02400061, ~0ull / 4, &bytes),
                  TORV_IPL_RETURN_CODE_OUT_OF_RANGE, "does not fit");
}

// Checks that rows follow each other without gaps, that each starts on a new byte, and that pixel
// addresses are worked out from those two rules.
TEST(Images, ConstructedImagesOwnZeroedContiguousRows) {
    Image image = NewImage(0x010A0046, 7, 3);  // Mono10p: 9 bytes per row
    uint8_t* data = nullptr;
    ASSERT_EQ(TORV_IPL_Image_GetData(image.get(), &data), 0);
    ASSERT_NE(data, nullptr);
    for (uint32_t y = 0; y < 3; ++y) {
        uint8_t* row = nullptr;
        ASSERT_EQ(TORV_IPL_Image_GetPixelPointer(image.get(), 0, y, &row), 0);
        // Seven 10-bit pixels fill 70 bits, so a row takes 9 bytes with 2 bits unused. Rows
        // therefore begin at bytes 0, 9 and 18.
        EXPECT_EQ(row, data + 9 * y);
    }
    uint8_t* pixel = nullptr;
    ASSERT_EQ(TORV_IPL_Image_GetPixelPointer(image.get(), 5, 1, &pixel), 0);
    // The pointer names the byte that holds the pixel's first bit: 50 / 8 gives byte 6 of the row,
    // and the pixel begins 2 bits into it. A caller has to work out that bit offset itself.
    EXPECT_EQ(pixel, data + 9 + 6);  // pixel 5 starts at bit 50
    EXPECT_EQ(Bytes(image.get()), std::vector<uint8_t>(27, 0));

    Image rgb = NewImage(0x02180014, 4, 2);
    ASSERT_EQ(TORV_IPL_Image_GetPixelPointer(rgb.get(), 3, 1, &pixel), 0);
    uint8_t* rgbData = nullptr;
    ASSERT_EQ(TORV_IPL_Image_GetData(rgb.get(), &rgbData), 0);
    // A row is 4 pixels of 3 bytes, so row 1 starts at byte 12 and pixel 3 lies another 9 bytes
    // on.
    EXPECT_EQ(pixel, rgbData + 12 + 9);
}

TEST(Images, LargeImagesAreZeroedAlsoWhenTheirMemoryIsReused) {
    // Converter outputs of camera-sized images reuse released blocks; a constructed image must
    // still start zeroed.
    for (int round = 0; round < 3; ++round) {
        // The image is destroyed at the end of each round, which lets the next round of the same
        // size receive the same block.
        Image image = NewImage(0x01080001, 1600, 1200);
        const std::vector<uint8_t> bytes = Bytes(image.get());
        ASSERT_EQ(std::count(bytes.begin(), bytes.end(), 0), static_cast<long>(bytes.size())) << "round " << round;
        uint8_t* data = nullptr;
        ASSERT_EQ(TORV_IPL_Image_GetData(image.get(), &data), 0);
        // Leaves the block full of nonzero bytes before it is given back. Without this a reused
        // block would still hold zeros, and the count above would pass even if nothing cleared it.
        std::memset(data, 0xFF, bytes.size());
    }
}

// Format 0 is accepted only together with a size of 0 x 0; the same format with 4 x 4 pixels is
// refused.
TEST(Images, EmptyImageHasFormatZeroAndNoPixels) {
    Image empty = NewImage(0, 0, 0);
    EXPECT_EQ(FormatOf(empty.get()), 0u);
    // Starts at a value other than the expected 0, so the check below proves that the call wrote
    // it.
    uint32_t width = 1;
    EXPECT_EQ(TORV_IPL_Image_GetWidth(empty.get(), &width), 0);
    EXPECT_EQ(width, 0u);
    TORV_IPL_IMAGE_HANDLE handle = nullptr;
    ExpectFailure(TORV_IPL_Image_Construct(0, 4, 4, &handle), TORV_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED,
                  "0 x 0");
    ExpectFailure(TORV_IPL_Image_Construct(0x01080002, 4, 4, &handle),
                  TORV_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED, "0x01080002");
    // Both failed constructions had this address to write to, and neither may leave a handle in it
    // that a caller could take for a live image.
    EXPECT_EQ(handle, nullptr);
}

TEST(Images, BufferImagesBorrowTheMemoryAndCheckItsSize) {
    // Declared before the image that borrows it, so it is destroyed after that image. The image
    // uses this memory directly and needs it for as long as it lives.
    std::vector<uint8_t> buffer(10 * 4 + 5, 0xAB);  // a buffer larger than the image is fine
    TORV_IPL_IMAGE_HANDLE handle = nullptr;
    ASSERT_EQ(TORV_IPL_Image_ConstructFromBuffer(0x01080001, buffer.data(), buffer.size(), 10, 4, &handle), 0);
    Image image(handle);
    uint8_t* data = nullptr;
    ASSERT_EQ(TORV_IPL_Image_GetData(image.get(), &data), 0);
    EXPECT_EQ(data, buffer.data());

    // The clone owns a copy: changing the buffer later does not reach it.
    TORV_IPL_IMAGE_HANDLE cloneHandle = nullptr;
    ASSERT_EQ(TORV_IPL_Image_Clone(image.get(), &cloneHandle), 0);
    Image clone(cloneHandle);
    // Changes the first byte that the clone copied. Had the clone borrowed the buffer too, its
    // first byte would now read 1 instead of 0xAB.
    buffer[0] = 1;
    const std::vector<uint8_t> copy = Bytes(clone.get());
    // The clone is compared over 10 x 4 = 40 bytes; the 5 spare bytes of the buffer are not part
    // of the image.
    EXPECT_EQ(copy, std::vector<uint8_t>(40, 0xAB));

    // The old value is owned by the image above. Clearing the variable lets the last check show
    // that none of the failed calls below stored a handle.
    handle = nullptr;
    // One byte less than the 40 that are needed, the closest size that must still fail.
    ExpectFailure(TORV_IPL_Image_ConstructFromBuffer(0x01080001, buffer.data(), 39, 10, 4, &handle),
                  TORV_IPL_RETURN_CODE_BUFFER_TOO_SMALL, "needs 40 bytes");
    ExpectFailure(TORV_IPL_Image_ConstructFromBuffer(0x01080001, nullptr, 40, 10, 4, &handle),
                  TORV_IPL_RETURN_CODE_INVALID_ARGUMENT, "buffer");
    // A packed row of 7 Mono12p pixels takes 11 bytes, so 3 rows need 33 although 21 pixels
    // as one run would take 32.
    ExpectFailure(TORV_IPL_Image_ConstructFromBuffer(0x010C0047, buffer.data(), 32, 7, 3, &handle),
                  TORV_IPL_RETURN_CODE_BUFFER_TOO_SMALL, "needs 33 bytes");
    // Sizes whose product no longer fits 32 bits, or not even 64, never wrap into a small need.
    ExpectFailure(TORV_IPL_Image_ConstructFromBuffer(0x01080001, buffer.data(), 1000, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                                     &handle),
                  TORV_IPL_RETURN_CODE_BUFFER_TOO_SMALL, "needs 18446744065119617025 bytes");
    // With 8 bytes per pixel the need itself passes 64 bits, so even the largest size a caller can
    // state must not satisfy it. The one-byte format above still fits, which is why it reports a
    // buffer that is too small.
    ExpectFailure(TORV_IPL_Image_ConstructFromBuffer(0x02400061, buffer.data(), ~0ull, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                                     &handle),
                  TORV_IPL_RETURN_CODE_OUT_OF_RANGE, "does not fit");
    EXPECT_EQ(handle, nullptr);
}

// Valid columns are 0 to 2 and valid rows 0 to 1. Each call goes one step past a single limit
// while the other coordinate is valid, so both limits are tested separately.
TEST(Images, PixelsOutsideTheImageAreRefused) {
    Image image = NewImage(0x01080001, 3, 2);
    uint8_t* pointer = nullptr;
    ExpectFailure(TORV_IPL_Image_GetPixelPointer(image.get(), 3, 0, &pointer), TORV_IPL_RETURN_CODE_OUT_OF_RANGE,
                  "(3, 0)");
    ExpectFailure(TORV_IPL_Image_GetPixelPointer(image.get(), 0, 2, &pointer), TORV_IPL_RETURN_CODE_OUT_OF_RANGE,
                  "(0, 2)");
    EXPECT_EQ(pointer, nullptr);
}

}  // namespace
