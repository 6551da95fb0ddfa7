// Pixel-format facts of the display pipeline.

#include <libkelvane/acquisition/pixel_format_helpers.h>

#include <gtest/gtest.h>

namespace {

using libkelvane::hexify;
using libkelvane::isBayerFormat;
using libkelvane::translateToUnpackedFormat;
using torv::ipl::PixelFormatName;

TEST(PixelFormatHelpers, PackedFormatsMapToTheirUnpackedTwins) {
    const std::pair<PixelFormatName, PixelFormatName> cases[] = {
        {PixelFormatName::Mono10p, PixelFormatName::Mono10},
        {PixelFormatName::Mono10g40VYN, PixelFormatName::Mono10},
        {PixelFormatName::Mono12p, PixelFormatName::Mono12},
        {PixelFormatName::Mono12g24VYN, PixelFormatName::Mono12},
        {PixelFormatName::BayerGR10p, PixelFormatName::BayerGR10},
        {PixelFormatName::BayerRG10g40VYN, PixelFormatName::BayerRG10},
        {PixelFormatName::BayerGB10p, PixelFormatName::BayerGB10},
        {PixelFormatName::BayerBG10g40VYN, PixelFormatName::BayerBG10},
        {PixelFormatName::BayerGR12g24VYN, PixelFormatName::BayerGR12},
        {PixelFormatName::BayerRG12p, PixelFormatName::BayerRG12},
        {PixelFormatName::BayerGB12g24VYN, PixelFormatName::BayerGB12},
        {PixelFormatName::BayerBG12p, PixelFormatName::BayerBG12},
        {PixelFormatName::RGB10p32, PixelFormatName::RGB10},
        {PixelFormatName::BGR10p32, PixelFormatName::BGR10},
        // Unpacked formats are their own.
        {PixelFormatName::Mono8, PixelFormatName::Mono8},
        {PixelFormatName::BayerRG8, PixelFormatName::BayerRG8},
        {PixelFormatName::RGBa12, PixelFormatName::RGBa12},
        {PixelFormatName::BGR8, PixelFormatName::BGR8},
        // Anything else, Mono16 included, is not handled.
        {static_cast<PixelFormatName>(0x01100007), PixelFormatName::Invalid},
        {PixelFormatName::Invalid, PixelFormatName::Invalid},
        {static_cast<PixelFormatName>(0x12345678), PixelFormatName::Invalid},
    };
    for (const auto& [packed, unpacked] : cases) {
        EXPECT_EQ(translateToUnpackedFormat(packed), unpacked) << torv::ipl::ToString(packed);
    }
}

TEST(PixelFormatHelpers, BayerByName) {
    EXPECT_TRUE(isBayerFormat(PixelFormatName::BayerRG8));
    EXPECT_TRUE(isBayerFormat(PixelFormatName::BayerGB12g24VYN));
    EXPECT_FALSE(isBayerFormat(PixelFormatName::Mono8));
    EXPECT_FALSE(isBayerFormat(PixelFormatName::RGB8));
    EXPECT_FALSE(isBayerFormat(PixelFormatName::Invalid));
}

TEST(PixelFormatHelpers, HexifyFillsFourDigits) {
    EXPECT_EQ(hexify(std::uint16_t{31}), "0x001f");
    EXPECT_EQ(hexify(std::uint16_t{0}), "0x0000");
    EXPECT_EQ(hexify(std::uint16_t{0xABCD}), "0xabcd");
    EXPECT_EQ(hexify(0x12345u), "0x12345");
}

}  // namespace
