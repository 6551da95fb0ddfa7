/*
 * Gives the readable names of pixel formats and answers questions about their bits, channels and
 * storage size. The names are spelled out in a switch, while each number is asked of the C library
 * afresh by passing it the stored format name as a C value. A query writes its result into a local
 * through a pointer, and ExecuteAndMapReturnCodes deals with the returned code before that local
 * is returned.
 */
#include <torv/ipl/pixel_format.h>

#include <torv/ipl/exception.h>

namespace torv {
namespace ipl {

// EightBitTarget matches the start of these texts, so changing a Bayer name changes which 8-bit
// format such an image is converted to.
std::string ToString(PixelFormatName name) {
    using N = PixelFormatName;
    // There is no default case, so a number outside the list, for instance one cast from a C
    // value, reaches the text after the switch. N::Invalid is a listed value with its own text.
    switch (name) {
    case N::Invalid: return "Invalid";
    case N::Mono8: return "Mono8";
    case N::Mono10: return "Mono10";
    case N::Mono12: return "Mono12";
    case N::Mono10p: return "Mono10p";
    case N::Mono12p: return "Mono12p";
    case N::BayerGR8: return "BayerGR8";
    case N::BayerRG8: return "BayerRG8";
    case N::BayerGB8: return "BayerGB8";
    case N::BayerBG8: return "BayerBG8";
    case N::BayerGR10: return "BayerGR10";
    case N::BayerRG10: return "BayerRG10";
    case N::BayerGB10: return "BayerGB10";
    case N::BayerBG10: return "BayerBG10";
    case N::BayerGR12: return "BayerGR12";
    case N::BayerRG12: return "BayerRG12";
    case N::BayerGB12: return "BayerGB12";
    case N::BayerBG12: return "BayerBG12";
    case N::BayerBG10p: return "BayerBG10p";
    case N::BayerGB10p: return "BayerGB10p";
    case N::BayerGR10p: return "BayerGR10p";
    case N::BayerRG10p: return "BayerRG10p";
    case N::BayerBG12p: return "BayerBG12p";
    case N::BayerGB12p: return "BayerGB12p";
    case N::BayerGR12p: return "BayerGR12p";
    case N::BayerRG12p: return "BayerRG12p";
    case N::RGB8: return "RGB8";
    case N::BGR8: return "BGR8";
    case N::RGBa8: return "RGBa8";
    case N::BGRa8: return "BGRa8";
    case N::RGB10: return "RGB10";
    case N::BGR10: return "BGR10";
    case N::RGB12: return "RGB12";
    case N::BGR12: return "BGR12";
    case N::RGB10p32: return "RGB10p32";
    case N::BGR10p32: return "BGR10p32";
    case N::RGBa10: return "RGBa10";
    case N::BGRa10: return "BGRa10";
    case N::RGBa12: return "RGBa12";
    case N::BGRa12: return "BGRa12";
    case N::BayerRG10g40VYN: return "BayerRG10g40VYN";
    case N::BayerGB10g40VYN: return "BayerGB10g40VYN";
    case N::BayerGR10g40VYN: return "BayerGR10g40VYN";
    case N::BayerBG10g40VYN: return "BayerBG10g40VYN";
    case N::Mono10g40VYN: return "Mono10g40VYN";
    case N::BayerRG12g24VYN: return "BayerRG12g24VYN";
    case N::BayerGB12g24VYN: return "BayerGB12g24VYN";
    case N::BayerGR12g24VYN: return "BayerGR12g24VYN";
    case N::BayerBG12g24VYN: return "BayerBG12g24VYN";
    case N::Mono12g24VYN: return "Mono12g24VYN";
    }
    return "INVALID PIXEL FORMAT VALUE";
}

namespace {
TORV_IPL_PIXEL_FORMAT ToC(PixelFormatName name) {
    // The number is passed unchanged, so an enumerator must have the same value as its C
    // counterpart.
    return static_cast<TORV_IPL_PIXEL_FORMAT>(name);
}
} // namespace

std::uint32_t PixelFormat::NumSignificantBitsPerChannel() const {
    std::uint32_t bits = 0;
    ExecuteAndMapReturnCodes([&] { return TORV_IPL_PixelFormat_GetNumSignificantBitsPerChannel(ToC(name_), &bits); });
    return bits;
}

std::uint32_t PixelFormat::NumChannels() const {
    std::uint32_t channels = 0;
    ExecuteAndMapReturnCodes([&] { return TORV_IPL_PixelFormat_GetNumChannels(ToC(name_), &channels); });
    return channels;
}

std::uint32_t PixelFormat::MaximumValuePerChannel() const {
    std::uint32_t maximum = 0;
    ExecuteAndMapReturnCodes([&] { return TORV_IPL_PixelFormat_GetMaximumValuePerChannel(ToC(name_), &maximum); });
    return maximum;
}

// The Qt conversion passes an image's width to get the bytes of one row without padding: 640
// pixels of RGB8 give 1920.
std::uint64_t PixelFormat::CalculateStorageSizeOfPixels(std::uint64_t numPixels) const {
    std::uint64_t bytes = 0;
    ExecuteAndMapReturnCodes(
        [&] { return TORV_IPL_PixelFormat_CalculateStorageSizeOfPixels(ToC(name_), numPixels, &bytes); });
    return bytes;
}

} // namespace ipl
} // namespace torv
