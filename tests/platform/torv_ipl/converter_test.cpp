// The converter through the C interface: offered outputs, hand-computed pixels for every Bayer
// phase and packing, copies that never share memory, and refused pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "ipl_test_support.h"
#include "pixel_formats.h"

using namespace ipl_test;
namespace pf = torv_ipl_impl::pf;

namespace {

// Each test gets a fresh converter from SetUp and drives it through the C functions. Outputs asks
// which formats an input may become, and Convert makes the image whose bytes are then compared
// with values worked out by hand. Both helpers check statuses with EXPECT, so after a failed call
// they still return and the test goes on to its own comparisons.
class ConverterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(TORV_IPL_ImageConverter_Construct(&converter_), 0); }
    void TearDown() override { TORV_IPL_ImageConverter_Destruct(converter_); }

    // Reads the list with two calls: a null list yields only the count, then a list of that size
    // is filled. The odd starting count of 99 shows that the first call really writes it. An empty
    // result passes a null pointer explicitly, because data() of an empty vector need not be null.
    std::vector<TORV_IPL_PIXEL_FORMAT> Outputs(TORV_IPL_PIXEL_FORMAT input) {
        size_t count = 99;
        EXPECT_EQ(TORV_IPL_ImageConverter_GetSupportedOutputPixelFormats(converter_, input, nullptr, &count), 0);
        std::vector<TORV_IPL_PIXEL_FORMAT> list(count);
        EXPECT_EQ(TORV_IPL_ImageConverter_GetSupportedOutputPixelFormats(converter_, input,
                                                                         count ? list.data() : nullptr, &count),
                  0);
        // The second call must report as many entries as the first, or the list would have
        // unfilled or missing entries.
        EXPECT_EQ(count, list.size());
        return list;
    }

    Image Convert(TORV_IPL_IMAGE_HANDLE input, TORV_IPL_PIXEL_FORMAT output) {
        TORV_IPL_IMAGE_HANDLE result = nullptr;
        EXPECT_EQ(TORV_IPL_ImageConverter_Convert(converter_, input, output, &result), 0);
        return Image(result);
    }

    // Starts null because googletest runs TearDown even when the assertion in SetUp fails, and
    // Destruct would otherwise be handed an indeterminate handle.
    TORV_IPL_IMAGE_CONVERTER_HANDLE converter_ = nullptr;
};

bool Contains(const std::vector<TORV_IPL_PIXEL_FORMAT>& list, TORV_IPL_PIXEL_FORMAT format) {
    return std::find(list.begin(), list.end(), format) != list.end();
}

// Comparing whole vectors fixes the order of the list as well as its members. For Mono12p the
// three Contains checks together with the size of 3 leave no room for a further format.
TEST_F(ConverterTest, MonoInputsOfferOnlyMonoAtEightBitsAndTheirOwnDepth) {
    EXPECT_EQ(Outputs(pf::Mono8), (std::vector<TORV_IPL_PIXEL_FORMAT>{pf::Mono8}));
    const auto mono12p = Outputs(pf::Mono12p);
    EXPECT_TRUE(Contains(mono12p, pf::Mono8));
    EXPECT_TRUE(Contains(mono12p, pf::Mono12));
    EXPECT_TRUE(Contains(mono12p, pf::Mono12p));  // a copy of itself
    EXPECT_FALSE(Contains(mono12p, pf::Mono10));
    EXPECT_EQ(mono12p.size(), 3u);
    EXPECT_EQ(Outputs(pf::Mono10g40), (std::vector<TORV_IPL_PIXEL_FORMAT>{pf::Mono8, pf::Mono10, pf::Mono10g40}));
}

TEST_F(ConverterTest, BayerAndColourInputsOfferColourMonoAndNoDeeperOutput) {
    const auto bayer = Outputs(pf::BayerGB12p);
    for (auto format : {pf::RGB8, pf::BGR8, pf::RGBa8, pf::BGRa8, pf::RGB12, pf::Mono8, pf::Mono12, pf::BayerGB8,
                        pf::BayerGB12, pf::BayerGB12p}) {
        EXPECT_TRUE(Contains(bayer, format)) << std::hex << format;
    }
    // Each of these differs from the 12-bit GB input in one respect: a depth of 10 bits, which is
    // neither 8 nor the input's own, or another Bayer phase.
    for (auto format : {pf::RGB10, pf::BayerRG8, pf::Mono10, pf::BayerGB10}) {
        EXPECT_FALSE(Contains(bayer, format)) << std::hex << format;
    }
    const auto rgb8 = Outputs(pf::RGB8);
    EXPECT_TRUE(Contains(rgb8, pf::BGR8));
    EXPECT_TRUE(Contains(rgb8, pf::Mono8));
    EXPECT_FALSE(Contains(rgb8, pf::RGB10));
    EXPECT_FALSE(Contains(rgb8, pf::RGB12));
    EXPECT_TRUE(Contains(Outputs(pf::BGR10p32), pf::RGB8));
}

// The display picks "RGB8" when offered, else the first of its formats sorted without case.
TEST_F(ConverterTest, DisplayDefaultIsRgb8ForColourAndMonoForMonoInputs) {
    const std::vector<std::string> display = {"Mono8", "Mono10", "Mono12", "BayerGR8", "BayerRG8", "BayerGB8",
                                              "BayerBG8", "BayerGR10", "BayerRG10", "BayerGB10", "BayerBG10",
                                              "BayerGR12", "BayerRG12", "BayerGB12", "BayerBG12", "RGB8", "RGB10",
                                              "RGB12"};
    // The parameter is unsigned char because tolower is undefined for negative values, which a
    // plain char may hold.
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    std::size_t count = 0;
    // Walks the implementation's own format table, so a format added there is checked here without
    // editing the test. The name lookup below also relies on every offered output being in that
    // table.
    const torv_ipl_impl::FormatInfo* formats = torv_ipl_impl::AllFormats(&count);
    for (std::size_t i = 0; i < count; ++i) {
        std::vector<std::string> names;
        for (TORV_IPL_PIXEL_FORMAT output : Outputs(formats[i].value)) {
            const std::string name = torv_ipl_impl::FindFormat(output)->name;
            if (std::find(display.begin(), display.end(), name) != display.end()) {
                names.push_back(name);
            }
        }
        // Must be fatal: names[0] is read below and does not exist in an empty list.
        ASSERT_FALSE(names.empty()) << formats[i].name;
        std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) { return lower(a) < lower(b); });
        // Sorting is by character, not by number: for Mono12p the candidates Mono8 and Mono12 sort
        // as mono12, mono8, so Mono12 is chosen. Bayer names sort before both, so a colour input
        // that did not offer RGB8 could end up shown as a raw mosaic.
        const std::string chosen = std::find(names.begin(), names.end(), "RGB8") != names.end() ? "RGB8" : names[0];
        const bool mono = formats[i].family == torv_ipl_impl::Family::Mono;
        // Compares two booleans, so it fails both when a mono input defaults to colour and when a
        // colour input defaults to grey.
        EXPECT_EQ(chosen.rfind("Mono", 0) == 0, mono) << formats[i].name << " -> " << chosen;
        if (!mono) {
            EXPECT_EQ(chosen, "RGB8") << formats[i].name;
        }
    }
}

TEST_F(ConverterTest, ListsReadInTwoCallsIncludingEmptyAndShortLists) {
    // Starts non-zero so that the 0 expected below can only come from the call. An input with no
    // outputs is a success with an empty list, not an error.
    size_t count = 5;
    ASSERT_EQ(TORV_IPL_ImageConverter_GetSupportedOutputPixelFormats(converter_, 0x01080002, nullptr, &count), 0);
    EXPECT_EQ(count, 0u);
    // The second call of an empty list passes a null list and a count of 0.
    EXPECT_EQ(TORV_IPL_ImageConverter_GetSupportedOutputPixelFormats(converter_, 0x01080002, nullptr, &count), 0);
    EXPECT_EQ(count, 0u);

    TORV_IPL_PIXEL_FORMAT one[1] = {0};
    count = 1;
    ExpectFailure(TORV_IPL_ImageConverter_GetSupportedOutputPixelFormats(converter_, pf::Mono12, one, &count),
                  TORV_IPL_RETURN_CODE_BUFFER_TOO_SMALL, "2 are needed");
    // A list that is too short still gets the needed count back, so the caller can allocate and
    // try again.
    EXPECT_EQ(count, 2u);
}

// A 3x3 mosaic of distinct values demosaiced by hand, for each phase.
TEST_F(ConverterTest, DemosaicingMatchesHandComputedPixelsForEveryPhase) {
    // Worked for RG: the top left pixel is a red site, so red is 10. Its missing left and upper
    // neighbours are mirrored from the right and lower ones, so green is (20 + 20 + 40 + 40) / 4 =
    // 30, and all four diagonals mirror to 50 for blue. For GR the same pixel is green 10, with
    // red 20 from the row and blue 40 from the column.
    const std::vector<uint8_t> mosaic = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    // RGB of each pixel, row by row. RG and GR are worked out by hand from the bilinear rules
    // with reflected borders; BG and GB swap red and blue of RG and GR.
    const std::vector<uint8_t> rg = {10, 30, 50, 20, 20, 50, 30, 40, 50, 40, 40, 50, 50, 50, 50,
                                     60, 60, 50, 70, 60, 50, 80, 80, 50, 90, 70, 50};
    const std::vector<uint8_t> gr = {20, 10, 40, 20, 35, 50, 20, 30, 60, 50, 45, 40, 50, 50, 50,
                                     50, 55, 60, 80, 70, 40, 80, 65, 50, 80, 90, 60};
    // Takes the vector by value, so rg and gr stay unchanged for the later cases. The length must
    // be a multiple of three.
    auto swapRedBlue = [](std::vector<uint8_t> rgb) {
        for (std::size_t i = 0; i < rgb.size(); i += 3) {
            std::swap(rgb[i], rgb[i + 2]);
        }
        return rgb;
    };
    struct Case {
        TORV_IPL_PIXEL_FORMAT format;
        std::vector<uint8_t> rgb;
    };
    const Case cases[] = {{pf::BayerRG8, rg}, {pf::BayerGR8, gr}, {pf::BayerBG8, swapRedBlue(rg)},
                          {pf::BayerGB8, swapRedBlue(gr)}};
    for (const Case& c : cases) {
        Image input = ImageFrom(c.format, 3, 3, mosaic);
        EXPECT_EQ(Bytes(Convert(input.get(), pf::RGB8).get()), c.rgb) << std::hex << c.format;
        EXPECT_EQ(Bytes(Convert(input.get(), pf::BGR8).get()), swapRedBlue(c.rgb)) << std::hex << c.format;
    }
    // Grey is the luma of the demosaiced colour: (77 * 10 + 150 * 30 + 29 * 50 + 128) >> 8 = 26.
    Image input = ImageFrom(pf::BayerRG8, 3, 3, mosaic);
    EXPECT_EQ(Bytes(Convert(input.get(), pf::Mono8).get())[0], 26);
    // The same mosaic at 12 bits with the low nibble clear gives the same colours at 8 bits.
    std::vector<uint16_t> deep;
    for (uint8_t v : mosaic) {
        // For example 10 becomes 160, and dropping the low four bits gives 10 again. The averages
        // in rg are whole numbers, so no rounding can differ between the two depths.
        deep.push_back(static_cast<uint16_t>(v << 4));
    }
    Image deepInput = ImageFrom(pf::BayerRG12, 3, 3, Words(deep));
    EXPECT_EQ(Bytes(Convert(deepInput.get(), pf::RGB8).get()), rg);
}

// The p layouts fill bits from the lowest upwards: in Mono12p, 0x23 0xC1 0xAB gives 0x123 and then
// 0xABC. The g layouts put the high eight bits of each pixel in a byte of its own and gather the
// low bits in the group's last byte: in Mono10g40, 0xFF with the lowest two bits of 0x67 (binary
// 11) gives 0x3FF, and 0x00 with the next two (01) gives 0x001.
TEST_F(ConverterTest, PackedLayoutsDecodeToHandComputedValues) {
    struct Case {
        const char* what;
        TORV_IPL_PIXEL_FORMAT input;
        uint32_t width;
        // One row of input. The grouped layouts need the whole last group even when the width
        // fills only part of it: two Mono10g40 pixels take 5 bytes, and three Mono12g24 pixels
        // take 6.
        std::vector<uint8_t> bytes;
        TORV_IPL_PIXEL_FORMAT output;
        std::vector<uint8_t> expected;
    };
    // Going to 8 bits keeps the high bits: in RGB10p32 the bytes read as the little-endian word
    // 0x200003FF, so red is 0x3FF, green 0 and blue 0x200, which become 255, 0 and 128. White
    // stays 255 in grey because the weights 77, 150 and 29 add up to 256.
    const Case cases[] = {
        {"Mono10p", pf::Mono10p, 4, {0x01, 0x08, 0x30, 0xC0, 0xFF}, pf::Mono10, Words({1, 2, 3, 1023})},
        {"Mono12p", pf::Mono12p, 2, {0x23, 0xC1, 0xAB}, pf::Mono12, Words({0x123, 0xABC})},
        {"Mono12p odd width", pf::Mono12p, 3, {0x23, 0xC1, 0xAB, 0xFF, 0x0F}, pf::Mono8, {0x12, 0xAB, 0xFF}},
        {"Mono10g40", pf::Mono10g40, 4, {0xFF, 0x00, 0xAA, 0x55, 0x67}, pf::Mono10, Words({0x3FF, 0x001, 0x2AA, 0x155})},
        {"Mono10g40 to 8 bits", pf::Mono10g40, 4, {0xFF, 0x00, 0xAA, 0x55, 0x67}, pf::Mono8, {0xFF, 0x00, 0xAA, 0x55}},
        {"Mono10g40 partial group", pf::Mono10g40, 2, {0x80, 0x01, 0, 0, 0x0E}, pf::Mono10, Words({0x202, 0x007})},
        {"Mono12g24", pf::Mono12g24, 2, {0xAB, 0x12, 0x3C}, pf::Mono12, Words({0xABC, 0x123})},
        {"Mono12g24 to 8 bits", pf::Mono12g24, 3, {0xAB, 0x12, 0x3C, 0x77, 0, 0x0F}, pf::Mono8, {0xAB, 0x12, 0x77}},
        {"BayerRG12g24 mosaic", pf::BayerRG12g24, 2, {0xAB, 0x12, 0x3C}, pf::BayerRG12, Words({0xABC, 0x123})},
        {"RGB10p32", pf::RGB10p32, 1, {0xFF, 0x03, 0x00, 0x20}, pf::RGB8, {255, 0, 128}},
        {"BGR10p32", pf::BGR10p32, 1, {0xFF, 0x03, 0x00, 0x20}, pf::RGB8, {128, 0, 255}},
        {"Mono12 ignores bits above 12", pf::Mono12, 2, Words({0xFFFF, 0x0FA0}), pf::Mono8, {0xFF, 0xFA}},
        {"RGB8 to BGR8", pf::RGB8, 2, {1, 2, 3, 4, 5, 6}, pf::BGR8, {3, 2, 1, 6, 5, 4}},
        {"RGB8 to grey", pf::RGB8, 2, {255, 255, 255, 10, 30, 50}, pf::Mono8, {255, 26}},
        {"BGRa8 drops alpha", pf::BGRa8, 1, {1, 2, 3, 4}, pf::RGB8, {3, 2, 1}},
        {"RGB8 gains opaque alpha", pf::RGB8, 1, {1, 2, 3}, pf::BGRa8, {3, 2, 1, 255}},
        {"RGB12 to RGBa12", pf::RGB12, 1, Words({1, 2, 4095}), pf::RGBa12, Words({1, 2, 4095, 4095})},
        {"BGR12 to RGB8", pf::BGR12, 1, Words({0x0FF0, 0x0800, 0x0010}), pf::RGB8, {0x01, 0x80, 0xFF}},
    };
    for (const Case& c : cases) {
        Image input = ImageFrom(c.input, c.width, 1, c.bytes);
        EXPECT_EQ(Bytes(Convert(input.get(), c.output).get()), c.expected) << c.what;
    }
}

TEST_F(ConverterTest, SameFormatIsACopyInNewMemory) {
    std::vector<uint8_t> buffer = {1, 2, 3, 4, 5, 6};
    // A Bayer input converted to its own format must come back as the raw mosaic, not demosaiced.
    for (TORV_IPL_PIXEL_FORMAT format : {pf::Mono8, pf::BayerRG8}) {
        TORV_IPL_IMAGE_HANDLE handle = nullptr;
        ASSERT_EQ(TORV_IPL_Image_ConstructFromBuffer(format, buffer.data(), buffer.size(), 3, 2, &handle), 0);
        Image input(handle);
        Image output = Convert(input.get(), format);
        uint8_t* data = nullptr;
        ASSERT_EQ(TORV_IPL_Image_GetData(output.get(), &data), 0);
        EXPECT_NE(data, buffer.data());
        // If the output still pointed into the buffer, its first byte would now read 99 instead of
        // 1.
        buffer[0] = 99;  // the camera reuses its buffer at once
        EXPECT_EQ(Bytes(output.get()), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(FormatOf(output.get()), format);
        // Both rounds share the buffer, so it must hold its first contents again before the next
        // format.
        buffer[0] = 1;
    }
}

TEST_F(ConverterTest, PairsNotOfferedAreRefusedAndWriteNoImage) {
    Image mono = NewImage(pf::Mono8, 4, 4);
    // A marker that is neither null nor a real handle, so that a refused conversion which wrote
    // anything, even null, would show. It is only compared, never used as an image.
    TORV_IPL_IMAGE_HANDLE output = reinterpret_cast<TORV_IPL_IMAGE_HANDLE>(0x1);
    ExpectFailure(TORV_IPL_ImageConverter_Convert(converter_, mono.get(), pf::RGB8, &output),
                  TORV_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED, "Mono8 (0x01080001) to RGB8 (0x02180014)");
    EXPECT_EQ(output, reinterpret_cast<TORV_IPL_IMAGE_HANDLE>(0x1));
    // An image without a pixel format has no conversion at all, not even to Mono8, and is refused
    // with the same code but another message.
    Image empty = NewImage(0, 0, 0);
    ExpectFailure(TORV_IPL_ImageConverter_Convert(converter_, empty.get(), pf::Mono8, &output),
                  TORV_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED, "no conversion");
}

// Zero width with a height of 5 tells an empty image that keeps its dimensions from one reset to
// nothing.
TEST_F(ConverterTest, EmptyImagesConvertToEmptyImages) {
    Image input = NewImage(pf::BayerRG12p, 0, 5);
    Image output = Convert(input.get(), pf::RGB8);
    uint32_t height = 0;
    ASSERT_EQ(TORV_IPL_Image_GetHeight(output.get(), &height), 0);
    EXPECT_EQ(height, 5u);
    EXPECT_TRUE(Bytes(output.get()).empty());
}

}  // namespace
