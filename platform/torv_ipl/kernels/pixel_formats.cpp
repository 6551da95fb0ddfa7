/*
 * Answers questions about pixel formats from one constant table, by scanning its rows or by
 * arithmetic on a single descriptor. FindFormat turns a format value into a descriptor that
 * callers hand on, for example to StorageSize, while BayerFormat and FormatOf go from properties
 * back to a value. Returned pointers refer into the table, so they stay valid for the whole run
 * and must not be freed. Nothing here changes at run time, so calls need no order or locking.
 */
#include "pixel_formats.h"

namespace torv_ipl_impl {
namespace {

// Equal in value to kRG, so a phase alone can't tell a mosaic from other formats; test the family
// too, as BayerFormat does.
constexpr BayerPhase kNoPhase{0, 0};
// Column, then row, of red in the cell: kGR has red at column 1 of row 0, so its first row reads
// G, R.
constexpr BayerPhase kRG{0, 0}, kGR{1, 0}, kGB{0, 1}, kBG{1, 1};

using namespace pf;
// The last column must name an unpacked row of the same family, depth and phase; unpacked rows
// name themselves. Keep such rows unique, because the scans below return the first match.
constexpr FormatInfo kFormats[] = {
    {Mono8, "Mono8", Family::Mono, Packing::U8, 8, 1, kNoPhase, Mono8},
    {Mono10, "Mono10", Family::Mono, Packing::U16, 10, 1, kNoPhase, Mono10},
    {Mono12, "Mono12", Family::Mono, Packing::U16, 12, 1, kNoPhase, Mono12},
    {Mono10p, "Mono10p", Family::Mono, Packing::Bitstream, 10, 1, kNoPhase, Mono10},
    {Mono12p, "Mono12p", Family::Mono, Packing::Bitstream, 12, 1, kNoPhase, Mono12},
    {Mono10g40, "Mono10g40VYN", Family::Mono, Packing::Group40, 10, 1, kNoPhase, Mono10},
    {Mono12g24, "Mono12g24VYN", Family::Mono, Packing::Group24, 12, 1, kNoPhase, Mono12},

    {BayerGR8, "BayerGR8", Family::Bayer, Packing::U8, 8, 1, kGR, BayerGR8},
    {BayerRG8, "BayerRG8", Family::Bayer, Packing::U8, 8, 1, kRG, BayerRG8},
    {BayerGB8, "BayerGB8", Family::Bayer, Packing::U8, 8, 1, kGB, BayerGB8},
    {BayerBG8, "BayerBG8", Family::Bayer, Packing::U8, 8, 1, kBG, BayerBG8},
    {BayerGR10, "BayerGR10", Family::Bayer, Packing::U16, 10, 1, kGR, BayerGR10},
    {BayerRG10, "BayerRG10", Family::Bayer, Packing::U16, 10, 1, kRG, BayerRG10},
    {BayerGB10, "BayerGB10", Family::Bayer, Packing::U16, 10, 1, kGB, BayerGB10},
    {BayerBG10, "BayerBG10", Family::Bayer, Packing::U16, 10, 1, kBG, BayerBG10},
    {BayerGR12, "BayerGR12", Family::Bayer, Packing::U16, 12, 1, kGR, BayerGR12},
    {BayerRG12, "BayerRG12", Family::Bayer, Packing::U16, 12, 1, kRG, BayerRG12},
    {BayerGB12, "BayerGB12", Family::Bayer, Packing::U16, 12, 1, kGB, BayerGB12},
    {BayerBG12, "BayerBG12", Family::Bayer, Packing::U16, 12, 1, kBG, BayerBG12},
    {BayerBG10p, "BayerBG10p", Family::Bayer, Packing::Bitstream, 10, 1, kBG, BayerBG10},
    {BayerGB10p, "BayerGB10p", Family::Bayer, Packing::Bitstream, 10, 1, kGB, BayerGB10},
    {BayerGR10p, "BayerGR10p", Family::Bayer, Packing::Bitstream, 10, 1, kGR, BayerGR10},
    {BayerRG10p, "BayerRG10p", Family::Bayer, Packing::Bitstream, 10, 1, kRG, BayerRG10},
    {BayerBG12p, "BayerBG12p", Family::Bayer, Packing::Bitstream, 12, 1, kBG, BayerBG12},
    {BayerGB12p, "BayerGB12p", Family::Bayer, Packing::Bitstream, 12, 1, kGB, BayerGB12},
    {BayerGR12p, "BayerGR12p", Family::Bayer, Packing::Bitstream, 12, 1, kGR, BayerGR12},
    {BayerRG12p, "BayerRG12p", Family::Bayer, Packing::Bitstream, 12, 1, kRG, BayerRG12},
    {BayerRG10g40, "BayerRG10g40VYN", Family::Bayer, Packing::Group40, 10, 1, kRG, BayerRG10},
    {BayerGB10g40, "BayerGB10g40VYN", Family::Bayer, Packing::Group40, 10, 1, kGB, BayerGB10},
    {BayerGR10g40, "BayerGR10g40VYN", Family::Bayer, Packing::Group40, 10, 1, kGR, BayerGR10},
    {BayerBG10g40, "BayerBG10g40VYN", Family::Bayer, Packing::Group40, 10, 1, kBG, BayerBG10},
    {BayerRG12g24, "BayerRG12g24VYN", Family::Bayer, Packing::Group24, 12, 1, kRG, BayerRG12},
    {BayerGB12g24, "BayerGB12g24VYN", Family::Bayer, Packing::Group24, 12, 1, kGB, BayerGB12},
    {BayerGR12g24, "BayerGR12g24VYN", Family::Bayer, Packing::Group24, 12, 1, kGR, BayerGR12},
    {BayerBG12g24, "BayerBG12g24VYN", Family::Bayer, Packing::Group24, 12, 1, kBG, BayerBG12},

    {RGB8, "RGB8", Family::RGB, Packing::U8, 8, 3, kNoPhase, RGB8},
    {BGR8, "BGR8", Family::BGR, Packing::U8, 8, 3, kNoPhase, BGR8},
    {RGBa8, "RGBa8", Family::RGBa, Packing::U8, 8, 4, kNoPhase, RGBa8},
    {BGRa8, "BGRa8", Family::BGRa, Packing::U8, 8, 4, kNoPhase, BGRa8},
    {RGB10, "RGB10", Family::RGB, Packing::U16, 10, 3, kNoPhase, RGB10},
    {BGR10, "BGR10", Family::BGR, Packing::U16, 10, 3, kNoPhase, BGR10},
    {RGB12, "RGB12", Family::RGB, Packing::U16, 12, 3, kNoPhase, RGB12},
    {BGR12, "BGR12", Family::BGR, Packing::U16, 12, 3, kNoPhase, BGR12},
    {RGB10p32, "RGB10p32", Family::RGB, Packing::Word32, 10, 3, kNoPhase, RGB10},
    {BGR10p32, "BGR10p32", Family::BGR, Packing::Word32, 10, 3, kNoPhase, BGR10},
    {RGBa10, "RGBa10", Family::RGBa, Packing::U16, 10, 4, kNoPhase, RGBa10},
    {BGRa10, "BGRa10", Family::BGRa, Packing::U16, 10, 4, kNoPhase, BGRa10},
    {RGBa12, "RGBa12", Family::RGBa, Packing::U16, 12, 4, kNoPhase, RGBa12},
    {BGRa12, "BGRa12", Family::BGRa, Packing::U16, 12, 4, kNoPhase, BGRa12},
};

// Turns the builtin's sense round: true means the product fits. On overflow *r still receives the
// wrapped product.
bool Mul(std::uint64_t a, std::uint64_t b, std::uint64_t* r) { return !__builtin_mul_overflow(a, b, r); }

}  // namespace

const FormatInfo* FindFormat(std::uint32_t value) noexcept {
    for (const FormatInfo& f : kFormats) {
        if (f.value == value) {
            return &f;
        }
    }
    return nullptr;
}

const FormatInfo* AllFormats(std::size_t* count) noexcept {
    *count = sizeof(kFormats) / sizeof(kFormats[0]);
    return kFormats;
}

// Rounds up once per call, so rows that each start on a byte boundary must be sized one at a time:
// two rows of one Mono10p pixel take 2 + 2 bytes, while a count of 2 gives 3. Read *bytes only
// after true.
bool StorageSize(const FormatInfo& info, std::uint64_t count, std::uint64_t* bytes) noexcept {
    switch (info.packing) {
    case Packing::U8:
        return Mul(count, info.channels, bytes);
    case Packing::U16:
        return Mul(count, 2u * info.channels, bytes);
    case Packing::Word32:
        return Mul(count, 4, bytes);
    case Packing::Bitstream: {
        // ceil(count * bits / 8) without forming count * bits.
        const std::uint64_t whole = count / 8, rest = count % 8;
        // Eight samples fill exactly info.bits bytes. For 13 samples of 10 bits, 1 * 10 bytes plus
        // (5 * 10 + 7) / 8 = 7 for the rest makes 17.
        std::uint64_t head = 0;
        if (!Mul(whole, info.bits, &head)) {
            return false;
        }
        return !__builtin_add_overflow(head, (rest * info.bits + 7) / 8, bytes);
    }
    // A started group takes all 5 bytes, since its low bits sit in the last one: 5 samples need 10
    // bytes. Testing the remainder avoids count + 3, which could wrap.
    case Packing::Group40:
        return Mul(count / 4 + (count % 4 != 0), 5, bytes);
    case Packing::Group24:
        return Mul(count / 2 + (count % 2 != 0), 3, bytes);
    }
    return false;
}

std::uint32_t BayerFormat(BayerPhase phase, unsigned bits) noexcept {
    for (const FormatInfo& f : kFormats) {
        if (f.family == Family::Bayer && IsUnpacked(f) && f.bits == bits && f.phase.redX == phase.redX &&
            f.phase.redY == phase.redY) {
            return f.value;
        }
    }
    return 0;
}

// Bayer yields 0 because family and depth leave four phases open; BayerFormat takes the phase as
// well.
std::uint32_t FormatOf(Family family, unsigned bits) noexcept {
    for (const FormatInfo& f : kFormats) {
        if (f.family == family && family != Family::Bayer && IsUnpacked(f) && f.bits == bits) {
            return f.value;
        }
    }
    return 0;
}

}  // namespace torv_ipl_impl
