// The last error and the handling of bad handles and arguments across the C interface.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ipl_test_support.h"

using namespace ipl_test;

namespace {

TEST(LastError, ReadsInTwoCallsAndStaysPerThread) {
    uint32_t bits = 0;
    ASSERT_EQ(TORV_IPL_PixelFormat_GetNumSignificantBitsPerChannel(0x12345678, &bits),
              TORV_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED);
    TORV_IPL_RETURN_CODE_t code = 0;
    size_t size = 0;
    ASSERT_EQ(TORV_IPL_Library_GetLastError(&code, nullptr, &size), 0);
    EXPECT_EQ(code, TORV_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED);
    const std::string expected = "TORV_IPL_PixelFormat_GetNumSignificantBitsPerChannel: unknown pixel format 0x12345678";
    EXPECT_EQ(size, expected.size() + 1);
    std::vector<char> text(size, 'x');
    ASSERT_EQ(TORV_IPL_Library_GetLastError(&code, text.data(), &size), 0);
    EXPECT_EQ(std::string(text.data()), expected);

    // A short buffer receives a cut, terminated text and the full size.
    char shortText[8];
    size = sizeof(shortText);
    ASSERT_EQ(TORV_IPL_Library_GetLastError(&code, shortText, &size), 0);
    EXPECT_EQ(std::string(shortText), expected.substr(0, 7));
    EXPECT_EQ(size, expected.size() + 1);

    // Another thread's failure does not replace this thread's error.
    std::thread other([] {
        uint32_t value = 0;
        TORV_IPL_PixelFormat_GetNumChannels(0, &value);
    });
    other.join();
    EXPECT_EQ(ReadLastError().text, expected);

    EXPECT_EQ(TORV_IPL_Library_GetLastError(nullptr, nullptr, &size), TORV_IPL_RETURN_CODE_INVALID_ARGUMENT);
    EXPECT_EQ(TORV_IPL_Library_GetLastError(&code, nullptr, nullptr), TORV_IPL_RETURN_CODE_INVALID_ARGUMENT);
}

TEST(Handles, NullStaleAndWrongKindHandlesAreRefused) {
    uint32_t width = 0;
    ExpectFailure(TORV_IPL_Image_GetWidth(nullptr, &width), TORV_IPL_RETURN_CODE_INVALID_HANDLE,
                  "image is a null image handle");

    TORV_IPL_IMAGE_HANDLE image = nullptr;
    ASSERT_EQ(TORV_IPL_Image_Construct(0x01080001, 2, 2, &image), 0);
    ASSERT_EQ(TORV_IPL_Image_Destruct(image), 0);
    ExpectFailure(TORV_IPL_Image_GetWidth(image, &width), TORV_IPL_RETURN_CODE_INVALID_HANDLE, "not a live image");
    ExpectFailure(TORV_IPL_Image_Destruct(image), TORV_IPL_RETURN_CODE_INVALID_HANDLE, "not a live image");

    TORV_IPL_GAMMA_CORRECTOR_HANDLE gamma = nullptr;
    ASSERT_EQ(TORV_IPL_GammaCorrector_Construct(&gamma), 0);
    ExpectFailure(TORV_IPL_Image_GetWidth(reinterpret_cast<TORV_IPL_IMAGE_HANDLE>(gamma), &width),
                  TORV_IPL_RETURN_CODE_INVALID_HANDLE, "not a live image");
    TORV_IPL_IMAGE_HANDLE output = nullptr;
    ExpectFailure(TORV_IPL_ImageConverter_Convert(reinterpret_cast<TORV_IPL_IMAGE_CONVERTER_HANDLE>(gamma), nullptr,
                                                  0x01080001, &output),
                  TORV_IPL_RETURN_CODE_INVALID_HANDLE, "converter");
    ExpectFailure(TORV_IPL_ImageTransformer_Destruct(reinterpret_cast<TORV_IPL_IMAGE_TRANSFORMER_HANDLE>(gamma)),
                  TORV_IPL_RETURN_CODE_INVALID_HANDLE, "transformer");
    float value = 0;
    EXPECT_EQ(TORV_IPL_GammaCorrector_GetGammaCorrectionValue(gamma, &value), 0) << "the corrector survived";
    EXPECT_EQ(TORV_IPL_GammaCorrector_Destruct(gamma), 0);

    // Every Destruct accepts null.
    EXPECT_EQ(TORV_IPL_Image_Destruct(nullptr), 0);
    EXPECT_EQ(TORV_IPL_ImageConverter_Destruct(nullptr), 0);
    EXPECT_EQ(TORV_IPL_ImageTransformer_Destruct(nullptr), 0);
    EXPECT_EQ(TORV_IPL_GammaCorrector_Destruct(nullptr), 0);
    EXPECT_EQ(TORV_IPL_Histogram_Destruct(nullptr), 0);
    EXPECT_EQ(TORV_IPL_PixelLine_Destruct(nullptr), 0);
    EXPECT_EQ(TORV_IPL_Gain_Destruct(nullptr), 0);
}

TEST(Arguments, NullResultAddressesAreRefused) {
    Image image = NewImage(0x01080001, 2, 2);
    ExpectFailure(TORV_IPL_Image_GetWidth(image.get(), nullptr), TORV_IPL_RETURN_CODE_INVALID_ARGUMENT,
                  "argument 'width' is null");
    ExpectFailure(TORV_IPL_Image_Construct(0x01080001, 1, 1, nullptr), TORV_IPL_RETURN_CODE_INVALID_ARGUMENT,
                  "image");
    TORV_IPL_IMAGE_CONVERTER_HANDLE converter = nullptr;
    ASSERT_EQ(TORV_IPL_ImageConverter_Construct(&converter), 0);
    ExpectFailure(TORV_IPL_ImageConverter_GetSupportedOutputPixelFormats(converter, 0x01080001, nullptr, nullptr),
                  TORV_IPL_RETURN_CODE_INVALID_ARGUMENT, "count");
    ExpectFailure(TORV_IPL_ImageConverter_Convert(converter, image.get(), 0x01080001, nullptr),
                  TORV_IPL_RETURN_CODE_INVALID_ARGUMENT, "output");
    TORV_IPL_ImageConverter_Destruct(converter);
    ExpectFailure(TORV_IPL_GammaCorrector_SetGammaCorrectionValue(nullptr, nullptr),
                  TORV_IPL_RETURN_CODE_INVALID_HANDLE, "corrector");
}

TEST(Arguments, HugeImagesFailCleanly) {
    TORV_IPL_IMAGE_HANDLE image = nullptr;
    ExpectFailure(TORV_IPL_Image_Construct(0x02400061, 0xFFFFFFFFu, 0xFFFFFFFFu, &image),
                  TORV_IPL_RETURN_CODE_OUT_OF_RANGE, "does not fit");
    // Fits 64 bits but not memory: an error, not a crash.
    const TORV_IPL_RETURN_CODE_t rc = TORV_IPL_Image_Construct(0x02400061, 0xFFFFFFFFu, 0x0FFFFFFFu, &image);
    EXPECT_EQ(rc, TORV_IPL_RETURN_CODE_ERROR);
    EXPECT_NE(ReadLastError().text.find("out of memory"), std::string::npos);
    EXPECT_EQ(image, nullptr);
}

// The block given back last is the first one taken again, so that a steady stream keeps
// reusing the same few blocks; a block that no image asked for within two seconds was only
// needed at a peak and is freed by the next image that takes or gives back a block.
TEST(CachedMemory, NewestBlockIsReusedFirstAndIdleBlocksAreFreed) {
    size_t released = 0;
    ASSERT_EQ(TORV_IPL_Library_ReleaseCachedMemory(&released), 0);  // whatever earlier tests left
    constexpr uint32_t kSide = 1024;
    Image first = NewImage(0x01080001, kSide, kSide);
    Image second = NewImage(0x01080001, kSide, kSide);
    uint8_t* firstPixels = nullptr;
    uint8_t* secondPixels = nullptr;
    ASSERT_EQ(TORV_IPL_Image_GetData(first.get(), &firstPixels), 0);
    ASSERT_EQ(TORV_IPL_Image_GetData(second.get(), &secondPixels), 0);
    first.reset();
    second.reset();
    Image next = NewImage(0x01080001, kSide, kSide);
    uint8_t* nextPixels = nullptr;
    ASSERT_EQ(TORV_IPL_Image_GetData(next.get(), &nextPixels), 0);
    EXPECT_EQ(nextPixels, secondPixels);
    next.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    NewImage(0x01080001, kSide, 2 * kSide).reset();  // takes nothing cached, frees the idle ones
    ASSERT_EQ(TORV_IPL_Library_ReleaseCachedMemory(&released), 0);
    EXPECT_GE(released, size_t{2} * kSide * kSide);  // only the block just given back
    EXPECT_LT(released, size_t{3} * kSide * kSide);
}

// A block that no image takes again within two seconds is freed by then even when no other
// image is made or destroyed: a camera that stopped keeps no frames it no longer shows.
TEST(CachedMemory, IdleBlocksAreFreedWithoutAnotherImage) {
    size_t released = 0;
    ASSERT_EQ(TORV_IPL_Library_ReleaseCachedMemory(&released), 0);  // whatever earlier tests left
    constexpr uint32_t kSide = 1024;
    NewImage(0x01080001, kSide, kSide).reset();
    ASSERT_EQ(TORV_IPL_Library_ReleaseCachedMemory(&released), 0);
    EXPECT_GE(released, size_t{kSide} * kSide);  // kept at first, for the next image of its size
    NewImage(0x01080001, kSide, kSide).reset();
    std::this_thread::sleep_for(std::chrono::seconds(4));
    ASSERT_EQ(TORV_IPL_Library_ReleaseCachedMemory(&released), 0);
    EXPECT_EQ(released, 0u);
}

// Large pixel blocks are kept for the next image of their size until the library is asked to
// give them back; a live image keeps its own.
TEST(CachedMemory, ReleasedBlocksAreFreedOnceAndLiveImagesKeepTheirs) {
    size_t released = 0;
    ASSERT_EQ(TORV_IPL_Library_ReleaseCachedMemory(&released), 0);  // whatever earlier tests left
    constexpr uint32_t kWidth = 1024;
    constexpr uint32_t kHeight = 1024;
    Image kept = NewImage(0x01080001, kWidth, kHeight);
    NewImage(0x01080001, kWidth, 2 * kHeight).reset();
    ASSERT_EQ(TORV_IPL_Library_ReleaseCachedMemory(&released), 0);
    EXPECT_GE(released, size_t{2} * kWidth * kHeight);
    EXPECT_LT(released, size_t{2} * kWidth * kHeight + (size_t{1} << 17));
    ASSERT_EQ(TORV_IPL_Library_ReleaseCachedMemory(&released), 0);
    EXPECT_EQ(released, 0u);
    uint8_t* pixels = nullptr;
    ASSERT_EQ(TORV_IPL_Image_GetData(kept.get(), &pixels), 0);
    pixels[kWidth * kHeight - 1] = 7;  // still the image's own memory
    kept.reset();
    ASSERT_EQ(TORV_IPL_Library_ReleaseCachedMemory(&released), 0);
    EXPECT_GE(released, size_t{kWidth} * kHeight);
    ExpectFailure(TORV_IPL_Library_ReleaseCachedMemory(nullptr), TORV_IPL_RETURN_CODE_INVALID_ARGUMENT, "released");
}

}  // namespace
