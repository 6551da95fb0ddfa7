#pragma once
// Pixel formats: the PFNC numbers plus the maker's packed formats, their texts, and the
// facts the image library knows about each.

#include <cstdint>
#include <string>

namespace torv {
namespace ipl {

// Any 32-bit value may travel in this type (a camera may report one we do not name).
enum class PixelFormatName : std::uint32_t {
    Invalid = 0,

    Mono8 = 0x01080001,
    Mono10 = 0x01100003,
    Mono12 = 0x01100005,
    Mono10p = 0x010A0046,
    Mono12p = 0x010C0047,

    BayerGR8 = 0x01080008,
    BayerRG8 = 0x01080009,
    BayerGB8 = 0x0108000A,
    BayerBG8 = 0x0108000B,
    BayerGR10 = 0x0110000C,
    BayerRG10 = 0x0110000D,
    BayerGB10 = 0x0110000E,
    BayerBG10 = 0x0110000F,
    BayerGR12 = 0x01100010,
    BayerRG12 = 0x01100011,
    BayerGB12 = 0x01100012,
    BayerBG12 = 0x01100013,
    BayerBG10p = 0x010A0052,
    BayerGB10p = 0x010A0054,
    BayerGR10p = 0x010A0056,
    BayerRG10p = 0x010A0058,
    BayerBG12p = 0x010C0053,
    BayerGB12p = 0x010C0055,
    BayerGR12p = 0x010C0057,
    BayerRG12p = 0x010C0059,

    RGB8 = 0x02180014,
    BGR8 = 0x02180015,
    RGBa8 = 0x02200016,
    BGRa8 = 0x02200017,
    RGB10 = 0x02300018,
    BGR10 = 0x02300019,
    RGB12 = 0x0230001A,
    BGR12 = 0x0230001B,
    RGB10p32 = 0x0220001D,
    BGR10p32 = 0x0220001E,
    RGBa10 = 0x0240005F,
    BGRa10 = 0x0240004C,
    RGBa12 = 0x02400061,
    BGRa12 = 0x0240004E,

    // The maker's packed formats, outside the PFNC number space.
    BayerRG10g40VYN = 0x40000001,
    BayerGB10g40VYN = 0x40000002,
    BayerGR10g40VYN = 0x40000003,
    BayerBG10g40VYN = 0x40000004,
    Mono10g40VYN = 0x4000000F,
    BayerRG12g24VYN = 0x40000011,
    BayerGB12g24VYN = 0x40000012,
    BayerGR12g24VYN = 0x40000013,
    BayerBG12g24VYN = 0x40000014,
    Mono12g24VYN = 0x4000001F,
};

// The format's text as users see it ("Mono8", "RGBa8"); 0 gives "Invalid" and every value
// not named above "INVALID PIXEL FORMAT VALUE". Never throws, asks no library.
std::string ToString(PixelFormatName name);

// A value object around one format name that asks the image library for the format's facts.
// Each query is one library call; a format the library rejects throws (torv::ipl::Exception).
class PixelFormat {
public:
    // Implicit on purpose: a name is handed wherever an operation takes a pixel format.
    PixelFormat(PixelFormatName name) : name_(name) {}

    PixelFormatName Name() const { return name_; }

    std::uint32_t NumSignificantBitsPerChannel() const;
    std::uint32_t NumChannels() const;
    std::uint32_t MaximumValuePerChannel() const;
    // Bytes that numPixels pixels of this format occupy; 64-bit so large images do not wrap.
    std::uint64_t CalculateStorageSizeOfPixels(std::uint64_t numPixels) const;

private:
    PixelFormatName name_;
};

} // namespace ipl
} // namespace torv
