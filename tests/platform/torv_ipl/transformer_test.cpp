// Mirrors and rotations through the C interface.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "ipl_test_support.h"
#include "pixel_formats.h"

using namespace ipl_test;
namespace pf = torv_ipl_impl::pf;

namespace {

// Checks the image transformer's mirrors and turns by comparing bytes, sizes and pixel formats
// before and after calls on one handle. The fixture constructs that handle before each test and
// destructs it afterwards. Images come either from seeded random bytes, where operations that
// cancel out must restore the input, or from a few named pixels and mosaics whose moved layout can
// be worked out by hand. The rest covers a borrowed buffer, one transformer shared by several
// threads, and refused input.
class TransformerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(TORV_IPL_ImageTransformer_Construct(&transformer_), 0); }
    void TearDown() override { TORV_IPL_ImageTransformer_Destruct(transformer_); }

    // The seed depends on the size alone, so a failing case repeats with the same bytes. A first
    // image is made just to learn how many bytes the format needs at this size.
    static Image RandomImage(TORV_IPL_PIXEL_FORMAT format, uint32_t width, uint32_t height) {
        Image image = NewImage(format, width, height);
        std::vector<uint8_t> bytes = Bytes(image.get());
        std::mt19937 random(width * 131 + height);
        for (auto& b : bytes) {
            b = static_cast<uint8_t>(random());
        }
        return ImageFrom(format, width, height, bytes);
    }

    static std::pair<uint32_t, uint32_t> SizeOf(TORV_IPL_IMAGE_HANDLE image) {
        uint32_t width = 0, height = 0;
        EXPECT_EQ(TORV_IPL_Image_GetWidth(image, &width), 0);
        EXPECT_EQ(TORV_IPL_Image_GetHeight(image, &height), 0);
        return {width, height};
    }

    TORV_IPL_IMAGE_TRANSFORMER_HANDLE transformer_ = nullptr;
};

TEST_F(TransformerTest, FourQuarterTurnsAndTwoMirrorsGiveTheImageBack) {
    for (TORV_IPL_PIXEL_FORMAT format : {pf::Mono8, pf::BayerGR12, pf::RGB8, pf::BGRa8, pf::RGB12, pf::RGBa10}) {
        for (auto size : {std::make_pair(1u, 1u), std::make_pair(7u, 3u), std::make_pair(640u, 480u),
                          std::make_pair(901u, 777u)}) {
            Image image = RandomImage(format, size.first, size.second);
            const std::vector<uint8_t> original = Bytes(image.get());
            for (uint16_t angle : {90, 270}) {
                for (int i = 0; i < 4; ++i) {
                    ASSERT_EQ(TORV_IPL_ImageTransformer_RotateInPlace(transformer_, image.get(), angle), 0);
                    const auto turned = SizeOf(image.get());
                    // A quarter turn swaps the sides, so after the first and third turn (i = 0 and
                    // 2) the width is the old height: 7x3 goes to width 3, then 7, 3 and 7 again.
                    EXPECT_EQ(turned.first, i % 2 == 0 ? size.second : size.first);
                }
                EXPECT_EQ(Bytes(image.get()), original) << std::hex << format << " angle " << std::dec << angle;
                // The Bayer phase may change with a quarter turn, but after four the mosaic lies
                // as it began, so the format must be the first one again.
                EXPECT_EQ(FormatOf(image.get()), format);
            }
            // Each round holds three half turns: the 180 rotation, the two single mirrors taken
            // together, and the double mirror. That leaves the image turned by 180, so it takes
            // the second round to bring it back.
            for (int i = 0; i < 2; ++i) {
                ASSERT_EQ(TORV_IPL_ImageTransformer_RotateInPlace(transformer_, image.get(), 180), 0);
                ASSERT_EQ(TORV_IPL_ImageTransformer_MirrorLeftRightInPlace(transformer_, image.get()), 0);
                ASSERT_EQ(TORV_IPL_ImageTransformer_MirrorUpDownInPlace(transformer_, image.get()), 0);
                ASSERT_EQ(TORV_IPL_ImageTransformer_MirrorUpDownLeftRightInPlace(transformer_, image.get()), 0);
            }
            EXPECT_EQ(Bytes(image.get()), original) << std::hex << format;
            ASSERT_EQ(TORV_IPL_ImageTransformer_RotateInPlace(transformer_, image.get(), 90), 0);
            ASSERT_EQ(TORV_IPL_ImageTransformer_RotateInPlace(transformer_, image.get(), 270), 0);
            EXPECT_EQ(Bytes(image.get()), original) << "90 then 270";
        }
    }
}

TEST_F(TransformerTest, OperationsMovePixelsAsDocumented) {
    // a b c / d e f as RGB8 pixels whose red byte names them.
    const std::vector<uint8_t> pixels = {'a', 0, 0, 'b', 0, 0, 'c', 0, 0, 'd', 0, 0, 'e', 0, 0, 'f', 0, 0};
    auto reds = [](TORV_IPL_IMAGE_HANDLE image) {
        std::string names;
        const std::vector<uint8_t> bytes = Bytes(image);
        // Steps by three bytes, the size of an RGB8 pixel. This counts on rows without padding,
        // even when a turn makes them two pixels wide.
        for (std::size_t i = 0; i < bytes.size(); i += 3) {
            names += static_cast<char>(bytes[i]);
        }
        return names;
    };
    struct Case {
        int operation;  // 0 up-down, 1 left-right, 2 both, else the angle
        const char* expected;
    };
    // Turns run counter-clockwise: for 90 the right column c, f becomes the top row, giving cf /
    // be / ad. For 270 the left column read upwards comes first, giving da / eb / fc. A half turn
    // equals both mirrors, hence the same string for 2 and 180.
    for (const Case& c : {Case{0, "defabc"}, Case{1, "cbafed"}, Case{2, "fedcba"}, Case{90, "cfbead"},
                          Case{180, "fedcba"}, Case{270, "daebfc"}}) {
        Image image = ImageFrom(pf::RGB8, 3, 2, pixels);
        TORV_IPL_RETURN_CODE_t rc = 0;
        switch (c.operation) {
        case 0: rc = TORV_IPL_ImageTransformer_MirrorUpDownInPlace(transformer_, image.get()); break;
        case 1: rc = TORV_IPL_ImageTransformer_MirrorLeftRightInPlace(transformer_, image.get()); break;
        case 2: rc = TORV_IPL_ImageTransformer_MirrorUpDownLeftRightInPlace(transformer_, image.get()); break;
        default:
            rc = TORV_IPL_ImageTransformer_RotateInPlace(transformer_, image.get(), static_cast<uint16_t>(c.operation));
        }
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(reds(image.get()), c.expected) << "operation " << c.operation;
    }
}

TEST_F(TransformerTest, BayerFormatTakesThePhaseOfTheMovedMosaic) {
    struct Case {
        TORV_IPL_PIXEL_FORMAT format;
        uint32_t width, height;
        int operation;  // 0 up-down, 1 left-right, else the angle
        TORV_IPL_PIXEL_FORMAT expected;
    };
    // The new phase is that of the old pixel now at the top left. RG mirrored left-right at width
    // 4 begins with column 3, an odd one, and becomes GR; at width 5 it begins with column 4 and
    // stays RG. A 90 turn of RG at 4x6 puts the old pixel (3, 0), a G, first and the B from below
    // it to its right, so GB.
    const Case cases[] = {
        {pf::BayerRG8, 4, 4, 1, pf::BayerGR8},     {pf::BayerRG8, 5, 4, 1, pf::BayerRG8},
        {pf::BayerRG8, 4, 4, 0, pf::BayerGB8},     {pf::BayerRG8, 4, 5, 0, pf::BayerRG8},
        {pf::BayerRG12, 4, 4, 180, pf::BayerBG12}, {pf::BayerRG8, 5, 5, 180, pf::BayerRG8},
        {pf::BayerRG8, 4, 6, 90, pf::BayerGB8},    {pf::BayerGR8, 5, 6, 90, pf::BayerGB8},
        {pf::BayerRG10, 6, 4, 270, pf::BayerGR10}, {pf::BayerGB8, 6, 5, 270, pf::BayerGR8},
    };
    for (const Case& c : cases) {
        Image image = NewImage(c.format, c.width, c.height);
        TORV_IPL_RETURN_CODE_t rc = 0;
        if (c.operation == 0) {
            rc = TORV_IPL_ImageTransformer_MirrorUpDownInPlace(transformer_, image.get());
        } else if (c.operation == 1) {
            rc = TORV_IPL_ImageTransformer_MirrorLeftRightInPlace(transformer_, image.get());
        } else {
            rc = TORV_IPL_ImageTransformer_RotateInPlace(transformer_, image.get(), static_cast<uint16_t>(c.operation));
        }
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(FormatOf(image.get()), c.expected)
            << std::hex << c.format << std::dec << " " << c.width << "x" << c.height << " op " << c.operation;
    }
}

TEST_F(TransformerTest, QuarterTurnOfBorrowedMemoryLeavesTheBufferAlone) {
    std::vector<uint8_t> buffer = {1, 2, 3, 4, 5, 6};
    TORV_IPL_IMAGE_HANDLE handle = nullptr;
    ASSERT_EQ(TORV_IPL_Image_ConstructFromBuffer(pf::Mono8, buffer.data(), buffer.size(), 3, 2, &handle), 0);
    Image image(handle);
    ASSERT_EQ(TORV_IPL_ImageTransformer_RotateInPlace(transformer_, image.get(), 90), 0);
    // The image now reads 3 6 / 2 5 / 1 4 in rows of two, while the caller's buffer must keep its
    // order, so the turned pixels have to live in other memory.
    EXPECT_EQ(Bytes(image.get()), (std::vector<uint8_t>{3, 6, 2, 5, 1, 4}));
    EXPECT_EQ(buffer, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    uint8_t* pixel = nullptr;
    ASSERT_EQ(TORV_IPL_Image_GetPixelPointer(image.get(), 1, 2, &pixel), 0);
    EXPECT_EQ(*pixel, 4);
}

// The camera core shares one converter and one transformer between its pool threads; every
// thread must get the result it would get alone (run under ThreadSanitizer too).
TEST_F(TransformerTest, OneConverterAndTransformerServeManyThreadsAtOnce) {
    TORV_IPL_IMAGE_CONVERTER_HANDLE converter = nullptr;
    ASSERT_EQ(TORV_IPL_ImageConverter_Construct(&converter), 0);
    const Image mosaic = RandomImage(pf::BayerGR12p, 1000, 600);  // large enough for the pool
    // Each call makes an RGB image of its own; the converter, the transformer and the source
    // mosaic are what the threads have in common.
    auto pipeline = [&](std::vector<uint8_t>* result) {
        TORV_IPL_IMAGE_HANDLE rgb = nullptr;
        ASSERT_EQ(TORV_IPL_ImageConverter_Convert(converter, mosaic.get(), pf::RGB8, &rgb), 0);
        Image image(rgb);
        ASSERT_EQ(TORV_IPL_ImageTransformer_MirrorUpDownLeftRightInPlace(transformer_, image.get()), 0);
        ASSERT_EQ(TORV_IPL_ImageTransformer_RotateInPlace(transformer_, image.get(), 90), 0);
        *result = Bytes(image.get());
    };
    std::vector<uint8_t> alone;
    pipeline(&alone);
    // Sized before a thread starts, since each thread keeps a reference to its own slot and a
    // growing vector would move them.
    std::vector<std::vector<uint8_t>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results) {
        threads.emplace_back([&pipeline, &result] {
            for (int round = 0; round < 3; ++round) {
                pipeline(&result);
            }
        });
    }
    // The joins come before the comparison and before the converter is destructed, because the
    // threads write the slots and use the converter until they end.
    for (auto& t : threads) {
        t.join();
    }
    for (const auto& result : results) {
        EXPECT_TRUE(result == alone);
    }
    TORV_IPL_ImageConverter_Destruct(converter);
}

TEST_F(TransformerTest, PackedFormatsAndOtherAnglesAreRefused) {
    Image packed = NewImage(pf::Mono12p, 4, 4);
    ExpectFailure(TORV_IPL_ImageTransformer_MirrorLeftRightInPlace(transformer_, packed.get()),
                  TORV_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED, "Mono12p");
    Image image = NewImage(pf::Mono8, 4, 4);
    // An angle that would leave the image as it is counts as an error too: 0 is no silent success
    // and 360 is not reduced to 0.
    for (uint16_t angle : {0, 45, 360}) {
        ExpectFailure(TORV_IPL_ImageTransformer_RotateInPlace(transformer_, image.get(), angle),
                      TORV_IPL_RETURN_CODE_INVALID_ARGUMENT, "angle");
    }
}

}  // namespace
