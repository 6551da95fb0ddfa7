#pragma once
// Facts of every pixel format the library knows: one descriptor per format drives the
// format queries, the storage rules and the choice of conversion kernels.

#include <cstddef>
#include <cstdint>

namespace torv_ipl_impl {

enum class Family : std::uint8_t { Mono, Bayer, RGB, BGR, RGBa, BGRa };

// How samples sit in memory.
enum class Packing : std::uint8_t {
    U8,        // one byte per sample
    U16,       // little-endian 16-bit word per sample, value in the low bits
    Bitstream, // LSB-first bit stream, 10 or 12 bits per sample
    Group40,   // 4 samples in 5 bytes: 4 high bytes, then a byte of the 2-bit low parts
    Group24,   // 2 samples in 3 bytes: 2 high bytes, then a byte of the 4-bit low parts
    Word32     // three 10-bit samples in one little-endian 32-bit word, first channel lowest
};

// Position of the red sample inside the 2x2 mosaic cell; blue sits diagonally opposite.
struct BayerPhase {
    std::uint8_t redX;
    std::uint8_t redY;
};

struct FormatInfo {
    std::uint32_t value;
    const char* name;
    Family family;
    Packing packing;
    std::uint8_t bits;      // significant bits per channel
    std::uint8_t channels;  // channels per pixel, alpha included
    BayerPhase phase;       // Bayer formats only
    std::uint32_t unpacked; // the same format with one container per sample
};

// The descriptor of value, or null when the library does not know the value (0 included).
const FormatInfo* FindFormat(std::uint32_t value) noexcept;

// Every known format, for table-driven tests.
const FormatInfo* AllFormats(std::size_t* count) noexcept;

// Bytes that count pixels occupy; false when the result does not fit in 64 bits.
bool StorageSize(const FormatInfo& info, std::uint64_t count, std::uint64_t* bytes) noexcept;

// The unpacked Bayer format with the given phase and depth (8, 10 or 12), or 0.
std::uint32_t BayerFormat(BayerPhase phase, unsigned bits) noexcept;

// The unpacked format of family and depth (8, 10 or 12), or 0 when there is none.
std::uint32_t FormatOf(Family family, unsigned bits) noexcept;

inline bool IsColour(const FormatInfo& f) {
    return f.family != Family::Mono && f.family != Family::Bayer;
}
inline bool HasAlpha(const FormatInfo& f) {
    return f.family == Family::RGBa || f.family == Family::BGRa;
}
inline bool IsBlueFirst(const FormatInfo& f) {
    return f.family == Family::BGR || f.family == Family::BGRa;
}
// Unpacked formats keep one byte or one 16-bit word per sample; only they are transformed in place.
inline bool IsUnpacked(const FormatInfo& f) {
    return f.packing == Packing::U8 || f.packing == Packing::U16;
}
inline unsigned BytesPerPixel(const FormatInfo& f) {  // unpacked formats only
    return f.channels * (f.packing == Packing::U16 ? 2u : 1u);
}
inline std::uint32_t MaxValue(const FormatInfo& f) { return (1u << f.bits) - 1u; }

namespace pf {
constexpr std::uint32_t Mono8 = 0x01080001, Mono10 = 0x01100003, Mono12 = 0x01100005;
constexpr std::uint32_t Mono10p = 0x010A0046, Mono12p = 0x010C0047;
constexpr std::uint32_t BayerGR8 = 0x01080008, BayerRG8 = 0x01080009, BayerGB8 = 0x0108000A,
                        BayerBG8 = 0x0108000B;
constexpr std::uint32_t BayerGR10 = 0x0110000C, BayerRG10 = 0x0110000D, BayerGB10 = 0x0110000E,
                        BayerBG10 = 0x0110000F;
constexpr std::uint32_t BayerGR12 = 0x01100010, BayerRG12 = 0x01100011, BayerGB12 = 0x01100012,
                        BayerBG12 = 0x01100013;
constexpr std::uint32_t BayerBG10p = 0x010A0052, BayerGB10p = 0x010A0054, BayerGR10p = 0x010A0056,
                        BayerRG10p = 0x010A0058;
constexpr std::uint32_t BayerBG12p = 0x010C0053, BayerGB12p = 0x010C0055, BayerGR12p = 0x010C0057,
                        BayerRG12p = 0x010C0059;
constexpr std::uint32_t RGB8 = 0x02180014, BGR8 = 0x02180015, RGBa8 = 0x02200016, BGRa8 = 0x02200017;
constexpr std::uint32_t RGB10 = 0x02300018, BGR10 = 0x02300019, RGB12 = 0x0230001A, BGR12 = 0x0230001B;
constexpr std::uint32_t RGB10p32 = 0x0220001D, BGR10p32 = 0x0220001E;
constexpr std::uint32_t RGBa10 = 0x0240005F, BGRa10 = 0x0240004C, RGBa12 = 0x02400061,
                        BGRa12 = 0x0240004E;
constexpr std::uint32_t BayerRG10g40 = 0x40000001, BayerGB10g40 = 0x40000002,
                        BayerGR10g40 = 0x40000003, BayerBG10g40 = 0x40000004, Mono10g40 = 0x4000000F;
constexpr std::uint32_t BayerRG12g24 = 0x40000011, BayerGB12g24 = 0x40000012,
                        BayerGR12g24 = 0x40000013, BayerBG12g24 = 0x40000014, Mono12g24 = 0x4000001F;
}  // namespace pf

}  // namespace torv_ipl_impl
