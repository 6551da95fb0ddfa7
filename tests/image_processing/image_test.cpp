// Images of the image library: construction, ownership of the handle, and row access.

#include <torv/ipl/exception.h>
#include <torv/ipl/image.h>

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

namespace {

using torv::ipl::Image;
using torv::ipl::PixelFormat;
using torv::ipl::PixelFormatName;

// A default image still owns a library object, so its queries answer with zeros and Invalid. A
// moved-from image differs: its handle is null and its queries throw.
TEST(Image, EmptyImageHasNoFormatAndNoSize) {
    const Image image;
    EXPECT_NE(image.Handle(), nullptr);
    EXPECT_EQ(image.PixelFormat(), PixelFormatName::Invalid);
    EXPECT_EQ(image.Width(), 0u);
    EXPECT_EQ(image.Height(), 0u);
}

// Rows are packed without padding, also where a pixel is no whole number of bytes: 6 pixels of
// Mono12p take 6 * 12 / 8 = 9 bytes.
TEST(Image, RowsFollowOneAnotherAtTheirStorageSize) {
    for (const PixelFormatName format : {PixelFormatName::Mono8, PixelFormatName::RGB8, PixelFormatName::Mono12,
                                         PixelFormatName::Mono12p, PixelFormatName::RGBa8}) {
        const Image image(format, 6, 3);
        EXPECT_EQ(image.PixelFormat(), format);
        EXPECT_EQ(image.Width(), 6u);
        EXPECT_EQ(image.Height(), 3u);
        const std::uint64_t rowBytes = PixelFormat(format).CalculateStorageSizeOfPixels(6);
        EXPECT_EQ(image.PixelPointer(0, 0), image.Data());
        // For RGB8 a row is 18 bytes, so row 2 must begin at byte 36.
        EXPECT_EQ(image.PixelPointer(0, 2), image.Data() + 2 * rowBytes);
    }
}

TEST(Image, ImageOverMemoryUsesThatMemory) {
    std::vector<std::uint8_t> memory(4 * 3 * 2, 0);
    // One full row of 12 bytes plus one pixel of 3 bytes leads to index 15, the first channel of
    // that pixel.
    memory[4 * 3 + 1 * 3] = 77; // pixel (1, 1) of a 4 x 2 RGB8 image
    const Image image(PixelFormatName::RGB8, memory.data(), static_cast<std::uint32_t>(memory.size()), 4, 2);
    // Equal addresses show that nothing was copied, so the memory has to outlive the image. Here
    // the vector is declared first and therefore destroyed last.
    EXPECT_EQ(image.Data(), memory.data());
    EXPECT_EQ(*image.PixelPointer(1, 1), 77);
}

// A 4 x 2 Mono8 image needs 8 bytes; 7 is the largest size that must be refused.
TEST(Image, MemoryTooSmallIsRefused) {
    std::vector<std::uint8_t> memory(4 * 2 - 1);
    EXPECT_THROW(Image(PixelFormatName::Mono8, memory.data(), static_cast<std::uint32_t>(memory.size()), 4, 2),
                 torv::ipl::Exception);
}

TEST(Image, CloneIsAnIndependentCopy) {
    Image original(PixelFormatName::Mono8, 4, 2);
    std::memset(original.Data(), 9, 8);
    const Image clone = original.Clone();
    EXPECT_NE(clone.Handle(), original.Handle());
    EXPECT_NE(clone.Data(), original.Data());
    // Writing to the original after cloning would show up in the clone if the two shared pixels.
    original.Data()[0] = 1;
    EXPECT_EQ(clone.Data()[0], 9);
    EXPECT_EQ(clone.Width(), 4u);
    EXPECT_EQ(clone.PixelFormat(), PixelFormatName::Mono8);
}

TEST(Image, MovingHandsTheHandleOverOnce) {
    Image source(PixelFormatName::Mono8, 2, 2);
    const auto handle = source.Handle();
    Image moved(std::move(source));
    // The source must let go of the handle, or two objects would own the same library image.
    EXPECT_EQ(source.Handle(), nullptr);
    EXPECT_EQ(moved.Handle(), handle);

    Image target(PixelFormatName::RGB8, 1, 1);
    target = std::move(moved);
    EXPECT_EQ(target.Handle(), handle);
    EXPECT_EQ(moved.Handle(), nullptr);
    EXPECT_EQ(target.Width(), 2u); // still alive: neither moved-from object gave it back
}

TEST(Image, QueriesOnAMovedFromImageThrow) {
    Image source(PixelFormatName::Mono8, 2, 2);
    const Image moved(std::move(source));
    // The move left a null handle, which the call reports as an exception instead of a width of 0.
    EXPECT_THROW(source.Width(), torv::ipl::InvalidHandleException);
}

// Coordinates count from zero, so a 4 x 2 image ends at (3, 1). Both calls use the first position
// past an edge.
TEST(Image, PixelOutsideTheImageIsRefused) {
    const Image image(PixelFormatName::Mono8, 4, 2);
    EXPECT_THROW(image.PixelPointer(4, 0), torv::ipl::Exception);
    EXPECT_THROW(image.PixelPointer(0, 2), torv::ipl::Exception);
}

} // namespace
