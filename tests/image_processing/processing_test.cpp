// Converter, transformer, gamma, histogram and pixel lines on small synthetic images, through
// the real image library.

#include <torv/ipl/exception.h>
#include <torv/ipl/gain.h>
#include <torv/ipl/gamma_corrector.h>
#include <torv/ipl/histogram.h>
#include <torv/ipl/image.h>
#include <torv/ipl/image_converter.h>
#include <torv/ipl/image_transformer.h>
#include <torv/ipl/pixel_line.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace {

using torv::ipl::Image;
using torv::ipl::ImageTransformer;
using torv::ipl::PixelFormat;
using torv::ipl::PixelFormatName;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// A Mono8 image with the given pixels, row after row.
Image Mono8(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& pixels) {
    Image image(PixelFormatName::Mono8, width, height);
    // Rows have no padding, so one copy fills the image. The length comes from the vector, which
    // must therefore hold exactly width * height bytes.
    std::memcpy(image.Data(), pixels.data(), pixels.size());
    return image;
}

std::vector<std::uint8_t> Bytes(const Image& image) {
    // The width is widened to 64 bits before the multiplication, so the pixel count cannot wrap at
    // 32 bits. The format then turns pixels into bytes, 6 for a 3 x 2 Mono8 image.
    const std::uint64_t size =
        PixelFormat(image.PixelFormat()).CalculateStorageSizeOfPixels(std::uint64_t{image.Width()} * image.Height());
    // The result is a copy, so it stays valid after the image is changed or destroyed.
    return std::vector<std::uint8_t>(image.Data(), image.Data() + size);
}

// 3 x 2:  1 2 3
//         4 5 6
const std::vector<std::uint8_t> kPixels = {1, 2, 3, 4, 5, 6};

TEST(ImageConverter, ConvertMakesAnIndependentImageAndLeavesTheInput) {
    const torv::ipl::ImageConverter converter;
    // Held by pointer so that the test can destroy the input while the output is still in use.
    auto input = std::make_unique<Image>(PixelFormatName::RGB8, 2, 1);
    const std::vector<std::uint8_t> rgb = {1, 2, 3, 4, 5, 6};
    std::memcpy(input->Data(), rgb.data(), rgb.size());
    const Image output = converter.Convert(*input, PixelFormatName::BGR8);
    EXPECT_EQ(Bytes(*input), rgb);
    EXPECT_EQ(output.PixelFormat(), PixelFormatName::BGR8);
    EXPECT_EQ(output.Width(), 2u);
    EXPECT_EQ(output.Height(), 1u);
    // The output is read only after the input is gone, so it must own its pixels. Each pixel then
    // shows its first and third byte exchanged, 1 2 3 becoming 3 2 1.
    input.reset();
    EXPECT_THAT(Bytes(output), ElementsAre(3, 2, 1, 6, 5, 4));
}

// Asking for the format the image already has still gives new memory, so a caller may change the
// result without touching the input.
TEST(ImageConverter, SameFormatIsACopyNotTheSameMemory) {
    const torv::ipl::ImageConverter converter;
    const Image input = Mono8(3, 2, kPixels);
    const Image output = converter.Convert(input, PixelFormatName::Mono8);
    EXPECT_NE(output.Data(), input.Data());
    EXPECT_EQ(Bytes(output), kPixels);
}

// Each deeper format must offer an 8-bit target of its own kind: grey to Mono8, a mosaic to the
// mosaic of the same order, colour to RGB8.
TEST(ImageConverter, OffersEightBitTargetsForDeeperFormats) {
    const torv::ipl::ImageConverter converter;
    EXPECT_THAT(converter.SupportedOutputPixelFormatNames(PixelFormatName::Mono12p), Contains(PixelFormatName::Mono8));
    EXPECT_THAT(converter.SupportedOutputPixelFormatNames(PixelFormatName::BayerGR12),
                Contains(PixelFormatName::BayerGR8));
    EXPECT_THAT(converter.SupportedOutputPixelFormatNames(PixelFormatName::BGR10p32), Contains(PixelFormatName::RGB8));
}

TEST(ImageConverter, FormatWithoutOutputsGivesEmptyList) {
    const torv::ipl::ImageConverter converter;
    // An input format the library cannot convert is an ordinary answer here, an empty list and no
    // exception. Convert treats the same number as an error when it is asked for as output.
    EXPECT_THAT(converter.SupportedOutputPixelFormatNames(static_cast<PixelFormatName>(0x7F000001)),
                ::testing::IsEmpty());
}

TEST(ImageConverter, RefusedConversionThrowsAndMakesNoImage) {
    const torv::ipl::ImageConverter converter;
    const Image input = Mono8(3, 2, kPixels);
    EXPECT_THROW(converter.Convert(input, static_cast<PixelFormatName>(0x7F000001)), torv::ipl::Exception);
    // The refusal must leave the input's pixels as they were.
    EXPECT_EQ(Bytes(input), kPixels);
}

TEST(ImageConverter, MoveAssignmentReplacesTheConverter) {
    torv::ipl::ImageConverter converter;
    converter = torv::ipl::ImageConverter();
    // The reference names the same object, so the move below has one converter as both source and
    // target.
    torv::ipl::ImageConverter& same = converter;
    converter = std::move(same); // self-assignment keeps the handle
    // A working conversion proves that the handle survived both assignments. The temporary input
    // lives until the end of the full expression, long enough for Bytes to read the result.
    EXPECT_EQ(Bytes(converter.Convert(Mono8(3, 2, kPixels), PixelFormatName::Mono8)), kPixels);
}

TEST(ImageTransformer, MirrorsMovePixels) {
    const ImageTransformer transformer;
    struct Case {
        // A pointer to member lets one loop run the three mirrors, which share this signature.
        void (ImageTransformer::*mirror)(Image&) const;
        std::vector<std::uint8_t> expected;
    };
    // Left-right reverses each row, up-down exchanges the two rows, and both together reverse the
    // whole sequence.
    const Case cases[] = {
        {&ImageTransformer::MirrorLeftRightInPlace, {3, 2, 1, 6, 5, 4}},
        {&ImageTransformer::MirrorUpDownInPlace, {4, 5, 6, 1, 2, 3}},
        {&ImageTransformer::MirrorUpDownLeftRightInPlace, {6, 5, 4, 3, 2, 1}},
    };
    for (const auto& c : cases) {
        Image image = Mono8(3, 2, kPixels);
        const auto handle = image.Handle();
        (transformer.*c.mirror)(image);
        // The same handle before and after shows that the image was changed in place and not
        // replaced by a new library object.
        EXPECT_EQ(image.Handle(), handle);
        EXPECT_EQ(Bytes(image), c.expected);
    }
}

// Only turns by 90 or 270 degrees exchange the sides. The half turn that follows must keep 480 x
// 640.
TEST(ImageTransformer, QuarterTurnsSwapWidthAndHeight) {
    const ImageTransformer transformer;
    Image image(PixelFormatName::Mono8, 640, 480);
    transformer.RotateInPlace(image, ImageTransformer::Degree90);
    EXPECT_EQ(image.Width(), 480u);
    EXPECT_EQ(image.Height(), 640u);
    transformer.RotateInPlace(image, ImageTransformer::Degree180);
    EXPECT_EQ(image.Width(), 480u);
    EXPECT_EQ(image.Height(), 640u);
}

TEST(ImageTransformer, OppositeTurnsRestoreTheImage) {
    const ImageTransformer transformer;
    Image image = Mono8(3, 2, kPixels);
    transformer.RotateInPlace(image, ImageTransformer::Degree90);
    // Guards the check below: if neither turn did anything, the restored image would match as
    // well. Either direction of turning changes the byte order of a 3 x 2 image, so the test does
    // not depend on which one is meant.
    EXPECT_NE(Bytes(image), kPixels);
    transformer.RotateInPlace(image, ImageTransformer::Degree270);
    EXPECT_EQ(image.Width(), 3u);
    EXPECT_EQ(Bytes(image), kPixels);
}

// The first row of an RG mosaic alternates red and green. With an even width of 4 the mirrored row
// starts with green, so the format must become GR or the colours would be read wrongly.
TEST(ImageTransformer, MirroringAMosaicChangesItsOrder) {
    const ImageTransformer transformer;
    Image image(PixelFormatName::BayerRG8, 4, 4);
    transformer.MirrorLeftRightInPlace(image);
    EXPECT_EQ(image.PixelFormat(), PixelFormatName::BayerGR8);
}

TEST(GammaCorrector, ValueSetIsReadBackAndApplied) {
    torv::ipl::GammaCorrector gamma;
    const float minimum = gamma.GammaCorrectionMin();
    const float maximum = gamma.GammaCorrectionMax();
    ASSERT_LT(minimum, maximum);
    // Caps the wanted 2.0 at what the library allows, so the value does not exceed the reported
    // maximum.
    const float value = std::min(2.0f, maximum);
    gamma.SetGammaCorrectionValue(value);
    // Compares floats exactly on purpose: the value has to come back unchanged, not merely close.
    EXPECT_EQ(gamma.GammaCorrectionValue(), value);

    Image image = Mono8(3, 1, {0, 64, 255});
    const auto handle = image.Handle();
    gamma.ProcessInPlace(image);
    EXPECT_EQ(image.Handle(), handle);
    EXPECT_EQ(image.PixelFormat(), PixelFormatName::Mono8);
    const auto corrected = Bytes(image);
    // A gamma curve leaves both ends fixed, as 0 and 1 keep their value under any positive power.
    // Only the middle pixel can show that the correction took place, and its exact result is left
    // open.
    EXPECT_EQ(corrected[0], 0);
    EXPECT_NE(corrected[1], 64);
    EXPECT_EQ(corrected[2], 255);
}

TEST(GammaCorrector, ValueOutsideTheRangeReachesTheLibraryAndIsRefusedThere) {
    torv::ipl::GammaCorrector gamma;
    const float before = gamma.GammaCorrectionValue();
    EXPECT_THROW(gamma.SetGammaCorrectionValue(gamma.GammaCorrectionMax() * 2.0f), torv::ipl::Exception);
    EXPECT_THROW(gamma.SetGammaCorrectionValue(-1.0f), torv::ipl::Exception);
    // Two refused values, one above the range and one below zero, must leave the earlier setting
    // in force.
    EXPECT_EQ(gamma.GammaCorrectionValue(), before);
}

// The system makes no gain object itself; the library's own is wrapped as an owner would.
class GainTest : public ::testing::Test {
protected:
    // A failed assertion in SetUp keeps the test body from running, so the tests can rely on a
    // constructed handle.
    void SetUp() override { ASSERT_EQ(TORV_IPL_Gain_Construct(&handle), 0); }
    // The fixture releases the object it constructed, after the test's Gain wrapper has gone out
    // of scope.
    void TearDown() override { TORV_IPL_Gain_Destruct(handle); }
    TORV_IPL_GAIN_HANDLE handle = nullptr;
};

TEST_F(GainTest, ColourGainsAreSetAndReadWithinTheirRanges) {
    torv::ipl::Gain gain(handle);
    EXPECT_LT(gain.MasterGainMin(), gain.MasterGainMax());
    // The three colours have the same four functions under different names. Listing them as member
    // pointers puts each colour through the same steps, so a wrapper wired to the wrong colour can
    // be noticed.
    struct Channel {
        float (torv::ipl::Gain::*minimum)() const;
        float (torv::ipl::Gain::*maximum)() const;
        float (torv::ipl::Gain::*value)() const;
        void (torv::ipl::Gain::*set)(float);
    };
    using G = torv::ipl::Gain;
    const Channel channels[] = {
        {&G::RedGainMin, &G::RedGainMax, &G::RedGainValue, &G::SetRedGainValue},
        {&G::GreenGainMin, &G::GreenGainMax, &G::GreenGainValue, &G::SetGreenGainValue},
        {&G::BlueGainMin, &G::BlueGainMax, &G::BlueGainValue, &G::SetBlueGainValue},
    };
    for (const auto& c : channels) {
        const float minimum = (gain.*c.minimum)();
        const float maximum = (gain.*c.maximum)();
        ASSERT_LT(minimum, maximum);
        // The middle lies strictly inside the range, so it must be accepted. Reading it back
        // exactly shows that it was stored without rounding.
        const float middle = (minimum + maximum) / 2;
        (gain.*c.set)(middle);
        EXPECT_EQ((gain.*c.value)(), middle);
        // No range check of its own: the library's refusal arrives as its exception.
        EXPECT_THROW((gain.*c.set)(maximum + 1.0f), torv::ipl::OutOfRangeException);
        // The refused value above the maximum must not have replaced the middle set before.
        EXPECT_EQ((gain.*c.value)(), middle);
    }
}

// Wrapping null is accepted at construction; the error appears with the first query and arrives as
// the library's own exception class.
TEST(Gain, NullGainObjectIsAnInvalidHandle) {
    const torv::ipl::Gain gain(nullptr);
    EXPECT_THROW(gain.RedGainValue(), torv::ipl::InvalidHandleException);
}

TEST(Histogram, CountsEveryPixelOfEveryChannel) {
    const Image image = Mono8(3, 2, {7, 7, 0, 255, 7, 1});
    const torv::ipl::Histogram histogram(image);
    EXPECT_EQ(histogram.PixelFormat(), PixelFormatName::Mono8);
    const auto channels = histogram.Channels();
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(channels[0].pixelCount, 6u);
    // The sum adds pixel values, 277 here, while the count above it adds pixels.
    EXPECT_EQ(channels[0].pixelSum, 7u + 7 + 0 + 255 + 7 + 1);
    // An 8-bit channel has one bin for each value from 0 to 255. The assertion stops the test here
    // on any other size, because the lines below index up to 255.
    ASSERT_EQ(channels[0].bins.size(), 256u);
    // Each pixel falls into exactly one bin, so the bins add up to the pixel count. The typed zero
    // makes the addition run in 64 bits, where a plain 0 would add in int.
    EXPECT_EQ(std::accumulate(channels[0].bins.begin(), channels[0].bins.end(), std::uint64_t{0}), 6u);
    EXPECT_EQ(channels[0].bins[7], 3u);
    EXPECT_EQ(channels[0].bins[255], 1u);
}

TEST(Histogram, ThreeChannelsComeInMemoryOrder) {
    Image image(PixelFormatName::RGB8, 2, 1);
    const std::uint8_t pixels[] = {10, 20, 30, 12, 22, 32};
    std::memcpy(image.Data(), pixels, sizeof pixels);
    const auto channels = torv::ipl::Histogram(image).Channels();
    ASSERT_EQ(channels.size(), 3u);
    // The channels are interleaved in memory, so channel 0 takes bytes 0 and 3: 10 + 12 = 22. The
    // others give 20 + 22 = 42 and 30 + 32 = 62, and three different sums expose a wrong order.
    EXPECT_EQ(channels[0].pixelSum, 22u);
    EXPECT_EQ(channels[1].pixelSum, 42u);
    EXPECT_EQ(channels[2].pixelSum, 62u);
    for (const auto& channel : channels) {
        EXPECT_EQ(channel.pixelCount, 2u);
    }
}

// The offset counts from zero across the line's direction: horizontal 1 is the second row with 4 5
// 6, vertical 2 is the third column with 3 6. A column has as many values as the image has rows.
TEST(PixelLine, RowsAndColumnsGiveTheirPixels) {
    const Image image = Mono8(3, 2, kPixels);
    const torv::ipl::PixelLine row(image, torv::ipl::Horizontal, 1);
    EXPECT_EQ(row.Orientation(), torv::ipl::Horizontal);
    EXPECT_EQ(row.Offset(), 1u);
    const auto rowChannels = row.Channels();
    ASSERT_EQ(rowChannels.size(), 1u);
    EXPECT_THAT(rowChannels[0].values, ElementsAre(4, 5, 6));
    EXPECT_EQ(PixelFormat(row.PixelFormatName()).MaximumValuePerChannel(), 255u);

    const torv::ipl::PixelLine column(image, torv::ipl::Vertical, 2);
    EXPECT_EQ(column.Orientation(), torv::ipl::Vertical);
    EXPECT_EQ(column.Offset(), 2u);
    const auto columnChannels = column.Channels();
    ASSERT_EQ(columnChannels.size(), 1u);
    EXPECT_THAT(columnChannels[0].values, ElementsAre(3, 6));
}

TEST(PixelLine, DeepValuesKeepTheirNativeUnits) {
    Image image(PixelFormatName::Mono12, 2, 1);
    const std::uint16_t pixels[] = {4095, 1000};
    // Mono12 stores a pixel in two bytes, so the two 16-bit numbers fill the 2 x 1 image exactly.
    std::memcpy(image.Data(), pixels, sizeof pixels);
    const torv::ipl::PixelLine row(image, torv::ipl::Horizontal, 0);
    // The values must come back as stored, 4095 and 1000, and not scaled down to 8 bits. A reader
    // who wants a fraction divides by the format's maximum, checked next.
    EXPECT_THAT(row.Channels().at(0).values, ElementsAreArray({4095u, 1000u}));
    EXPECT_EQ(PixelFormat(row.PixelFormatName()).MaximumValuePerChannel(), 4095u);
}

TEST(PixelLine, LineOutsideTheImageIsRefusedByTheLibrary) {
    const Image image = Mono8(3, 2, kPixels);
    // The image has rows 0 and 1, so 2 is the first offset outside. The constructor itself throws,
    // so no line object comes into being.
    EXPECT_THROW(torv::ipl::PixelLine(image, torv::ipl::Horizontal, 2), torv::ipl::Exception);
    // Offset 0 is valid in both directions, so this refusal comes from the orientation value
    // alone. The cast passes the number on for the library to judge.
    EXPECT_THROW(torv::ipl::PixelLine(image, static_cast<torv::ipl::Orientation>(2), 0), torv::ipl::Exception);
}

} // namespace
