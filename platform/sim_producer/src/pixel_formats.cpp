/*
 * Answers which pixel formats exist and how many bytes an image in one of them takes, all from one
 * constexpr table. PixelFormats() gives a begin/end view of the table and both FindPixelFormat
 * overloads walk that view. The pointers they return lead into the table itself, so nobody frees
 * them.
 */
#include "pixel_formats.h"

#include <iterator>

namespace ksim {

namespace {

using L = PixelLayout;
using M = Mosaic;

// bitsPerPixel is storage and sampleBits the value range: a Mono10 sample takes 16 bits of which
// 10 count, a Mono10p sample just 10. ImageBytes reads bitsPerPixel, so a change here changes
// payload sizes. Names and numbers must stay unique, because a lookup stops at the first match.
constexpr PixelFormatInfo kFormats[] = {
    {"Mono8", 0x01080001, L::Unpacked8, M::Mono, 8, 8},
    {"Mono10", 0x01100003, L::Unpacked16, M::Mono, 16, 10},
    {"Mono12", 0x01100005, L::Unpacked16, M::Mono, 16, 12},
    {"Mono10p", 0x010A0046, L::Packed10, M::Mono, 10, 10},
    {"Mono12p", 0x010C0047, L::Packed12, M::Mono, 12, 12},
    {"BayerGR8", 0x01080008, L::Unpacked8, M::BayerGR, 8, 8},
    {"BayerRG8", 0x01080009, L::Unpacked8, M::BayerRG, 8, 8},
    {"BayerGB8", 0x0108000A, L::Unpacked8, M::BayerGB, 8, 8},
    {"BayerBG8", 0x0108000B, L::Unpacked8, M::BayerBG, 8, 8},
    {"BayerGR10", 0x0110000C, L::Unpacked16, M::BayerGR, 16, 10},
    {"BayerRG10", 0x0110000D, L::Unpacked16, M::BayerRG, 16, 10},
    {"BayerGB10", 0x0110000E, L::Unpacked16, M::BayerGB, 16, 10},
    {"BayerBG10", 0x0110000F, L::Unpacked16, M::BayerBG, 16, 10},
    {"BayerGR12", 0x01100010, L::Unpacked16, M::BayerGR, 16, 12},
    {"BayerRG12", 0x01100011, L::Unpacked16, M::BayerRG, 16, 12},
    {"BayerGB12", 0x01100012, L::Unpacked16, M::BayerGB, 16, 12},
    {"BayerBG12", 0x01100013, L::Unpacked16, M::BayerBG, 16, 12},
    {"BayerBG10p", 0x010A0052, L::Packed10, M::BayerBG, 10, 10},
    {"BayerGB10p", 0x010A0054, L::Packed10, M::BayerGB, 10, 10},
    {"BayerGR10p", 0x010A0056, L::Packed10, M::BayerGR, 10, 10},
    {"BayerRG10p", 0x010A0058, L::Packed10, M::BayerRG, 10, 10},
    {"BayerBG12p", 0x010C0053, L::Packed12, M::BayerBG, 12, 12},
    {"BayerGB12p", 0x010C0055, L::Packed12, M::BayerGB, 12, 12},
    {"BayerGR12p", 0x010C0057, L::Packed12, M::BayerGR, 12, 12},
    {"BayerRG12p", 0x010C0059, L::Packed12, M::BayerRG, 12, 12},
    {"Mono10g40VYN", 0x4000000F, L::Group40, M::Mono, 10, 10},
    {"Mono12g24VYN", 0x4000001F, L::Group24, M::Mono, 12, 12},
    {"BayerRG10g40VYN", 0x40000001, L::Group40, M::BayerRG, 10, 10},
    {"BayerGB10g40VYN", 0x40000002, L::Group40, M::BayerGB, 10, 10},
    {"BayerGR10g40VYN", 0x40000003, L::Group40, M::BayerGR, 10, 10},
    {"BayerBG10g40VYN", 0x40000004, L::Group40, M::BayerBG, 10, 10},
    {"BayerRG12g24VYN", 0x40000011, L::Group24, M::BayerRG, 12, 12},
    {"BayerGB12g24VYN", 0x40000012, L::Group24, M::BayerGB, 12, 12},
    {"BayerGR12g24VYN", 0x40000013, L::Group24, M::BayerGR, 12, 12},
    {"BayerBG12g24VYN", 0x40000014, L::Group24, M::BayerBG, 12, 12},
    {"RGB8", 0x02180014, L::Rgb8, M::Colour, 24, 8},
    {"BGR8", 0x02180015, L::Bgr8, M::Colour, 24, 8},
};

}  // namespace

PixelFormatList PixelFormats() { return {std::begin(kFormats), std::end(kFormats)}; }

// The match is exact and case-sensitive; an unknown name gives null, which the caller has to test
// for.
const PixelFormatInfo* FindPixelFormat(const std::string& name) {
    for (const auto& format : PixelFormats()) {
        if (name == format.name) return &format;
    }
    return nullptr;
}

const PixelFormatInfo* FindPixelFormat(uint32_t pfnc) {
    for (const auto& format : PixelFormats()) {
        if (pfnc == format.pfnc) return &format;
    }
    return nullptr;
}

// Multiplies before dividing, so rounding down happens once for the whole image: 8 x 2 pixels at
// 10 bits are 160 bits, or 20 bytes. With height 1 it gives the bytes of a row.
size_t ImageBytes(const PixelFormatInfo& format, size_t width, size_t height) {
    return width * height * static_cast<size_t>(format.bitsPerPixel) / 8;
}

}  // namespace ksim
