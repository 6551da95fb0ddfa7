// Pixel-format names, their texts, and the facts the image library gives for them.

#include <torv/ipl/exception.h>
#include <torv/ipl/pixel_format.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using torv::ipl::PixelFormat;
using torv::ipl::PixelFormatName;
using torv::ipl::ToString;

// Pairs a raw number with its expected text. The number is cast to the enumeration only where it
// is used, so the table checks the enumeration's values and does not borrow them.
struct NamedFormat {
    std::uint32_t value;
    const char* text;
};

// Every named value with its number and text, written out from the naming convention and the
// maker's list rather than from the enumeration, so a wrong number shows up.
const NamedFormat kNamed[] = {
    {0x00000000, "Invalid"},
    {0x01080001, "Mono8"},           {0x01100003, "Mono10"},          {0x01100005, "Mono12"},
    {0x010A0046, "Mono10p"},         {0x010C0047, "Mono12p"},
    {0x01080008, "BayerGR8"},        {0x01080009, "BayerRG8"},        {0x0108000A, "BayerGB8"},
    {0x0108000B, "BayerBG8"},        {0x0110000C, "BayerGR10"},       {0x0110000D, "BayerRG10"},
    {0x0110000E, "BayerGB10"},       {0x0110000F, "BayerBG10"},       {0x01100010, "BayerGR12"},
    {0x01100011, "BayerRG12"},       {0x01100012, "BayerGB12"},       {0x01100013, "BayerBG12"},
    {0x010A0052, "BayerBG10p"},      {0x010A0054, "BayerGB10p"},      {0x010A0056, "BayerGR10p"},
    {0x010A0058, "BayerRG10p"},      {0x010C0053, "BayerBG12p"},      {0x010C0055, "BayerGB12p"},
    {0x010C0057, "BayerGR12p"},      {0x010C0059, "BayerRG12p"},
    {0x02180014, "RGB8"},            {0x02180015, "BGR8"},            {0x02200016, "RGBa8"},
    {0x02200017, "BGRa8"},           {0x02300018, "RGB10"},           {0x02300019, "BGR10"},
    {0x0230001A, "RGB12"},           {0x0230001B, "BGR12"},           {0x0220001D, "RGB10p32"},
    {0x0220001E, "BGR10p32"},        {0x0240005F, "RGBa10"},          {0x0240004C, "BGRa10"},
    {0x02400061, "RGBa12"},          {0x0240004E, "BGRa12"},
    {0x40000001, "BayerRG10g40VYN"}, {0x40000002, "BayerGB10g40VYN"}, {0x40000003, "BayerGR10g40VYN"},
    {0x40000004, "BayerBG10g40VYN"}, {0x4000000F, "Mono10g40VYN"},    {0x40000011, "BayerRG12g24VYN"},
    {0x40000012, "BayerGB12g24VYN"}, {0x40000013, "BayerGR12g24VYN"}, {0x40000014, "BayerBG12g24VYN"},
    {0x4000001F, "Mono12g24VYN"},
};

TEST(PixelFormatText, EveryNamedValueHasItsText) {
    // A set drops duplicates, so reaching 50 entries proves that the 50 rows of the table carry 50
    // different texts. A row copied without changing its text would leave 49.
    std::set<std::string> texts;
    for (const auto& named : kNamed) {
        // std::hex makes a failure print the number as it is written in the table.
        EXPECT_EQ(ToString(static_cast<PixelFormatName>(named.value)), named.text) << std::hex << named.value;
        texts.insert(named.text);
    }
    EXPECT_EQ(texts.size(), 50u);
}

// These values sit next to named ones or in gaps between them: 0x40000010 lies between 0x4000000F
// and 0x40000011. Zero is not among them, because it has the text "Invalid" of its own.
TEST(PixelFormatText, UnnamedValuesAreInvalid) {
    for (const std::uint32_t value : {0x01080002u, 0x01100007u, 0x40000010u, 0x40000005u, 0x4000001Eu, 0xFFFFFFFFu}) {
        EXPECT_EQ(ToString(static_cast<PixelFormatName>(value)), "INVALID PIXEL FORMAT VALUE") << std::hex << value;
    }
}

// One row of expected answers. Bits and maximum are per channel, while the byte count covers whole
// pixels with their channels and any unused bits.
struct Facts {
    PixelFormatName name;
    std::uint32_t bits;
    std::uint32_t channels;
    std::uint32_t maximum;
    std::uint64_t bytesFor8Pixels;
};

TEST(PixelFormatFacts, LibraryDescribesTheFormatsTheDisplayReliesOn) {
    using N = PixelFormatName;
    // Eight pixels let packed formats end on a whole byte: Mono10p takes 8 * 10 / 8 = 10 bytes.
    // Mono12 uses two bytes per pixel and gives 16, where Mono12p gives 12. RGB10 needs 8 * 3 * 2
    // = 48, while RGB10p32 fits a pixel into 4 bytes and gives 32.
    const Facts cases[] = {
        {N::Mono8, 8, 1, 255, 8},        {N::BayerRG8, 8, 1, 255, 8},   {N::Mono12, 12, 1, 4095, 16},
        {N::Mono10p, 10, 1, 1023, 10},   {N::Mono12p, 12, 1, 4095, 12}, {N::BayerGB12p, 12, 1, 4095, 12},
        {N::RGB8, 8, 3, 255, 24},        {N::BGR8, 8, 3, 255, 24},      {N::RGBa8, 8, 4, 255, 32},
        {N::RGB10, 10, 3, 1023, 48},     {N::RGB10p32, 10, 3, 1023, 32}, {N::BGRa12, 12, 4, 4095, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToString(c.name));
        const PixelFormat format(c.name);
        EXPECT_EQ(format.NumSignificantBitsPerChannel(), c.bits);
        EXPECT_EQ(format.NumChannels(), c.channels);
        // The maximum follows from the bits as 2^bits - 1, so 10 bits give 1023 and 12 bits give
        // 4095.
        EXPECT_EQ(format.MaximumValuePerChannel(), c.maximum);
        EXPECT_EQ(format.CalculateStorageSizeOfPixels(8), c.bytesFor8Pixels);
    }
}

TEST(PixelFormatFacts, EveryNamedFormatIsKnownToTheLibrary) {
    for (const auto& named : kNamed) {
        // Zero is the Invalid entry. It has a text, but the library refuses to describe it and its
        // queries throw.
        if (named.value == 0) {
            continue;
        }
        SCOPED_TRACE(named.text);
        const PixelFormat format(static_cast<PixelFormatName>(named.value));
        // These are lower bounds that hold for the whole table; exact figures are checked only for
        // the formats in the other table.
        EXPECT_GE(format.NumSignificantBitsPerChannel(), 8u);
        EXPECT_GE(format.NumChannels(), 1u);
        EXPECT_GT(format.CalculateStorageSizeOfPixels(4), 0u);
    }
}

TEST(PixelFormatFacts, StorageOfLargeImagesDoesNotWrapAt32Bits) {
    // The product is 4,900,000,000, above the 32-bit limit of 4,294,967,296. The ull suffix keeps
    // this multiplication itself in 64 bits, and the expected size is 14,700,000,000 bytes.
    const std::uint64_t pixels = 70000ull * 70000ull; // more than 2^32
    EXPECT_EQ(PixelFormat(PixelFormatName::RGB8).CalculateStorageSizeOfPixels(pixels), 3 * pixels);
}

// An answer of 0 could pass for a real size or channel count, so a refused query has to throw.
TEST(PixelFormatFacts, RejectedFormatThrowsInsteadOfAnsweringZero) {
    for (const std::uint32_t value : {0u, 0x01080002u, 0xFFFFFFFFu}) {
        // Construction takes any number without complaint; the refusal comes with the first query.
        // This line stands outside EXPECT_THROW and must not throw.
        const PixelFormat format(static_cast<PixelFormatName>(value));
        EXPECT_THROW(format.NumSignificantBitsPerChannel(), torv::ipl::Exception) << std::hex << value;
        EXPECT_THROW(format.NumChannels(), torv::ipl::Exception);
        EXPECT_THROW(format.CalculateStorageSizeOfPixels(1), torv::ipl::Exception);
    }
}

} // namespace
