#pragma once
// Reading and writing single samples in any packing: the plain per-sample code that the
// reference kernels are built from and that fixtures use to build packed test images.
//
// Packed layouts (row storage starts on a byte boundary for every row):
//  - Bitstream (PFNC "p"): LSB first; sample i occupies bits [i*b, i*b+b) of the row.
//  - Group40 ("g40"): 4 samples per 5 bytes; byte k (0..3) holds bits 9..2 of sample k,
//    byte 4 holds bits 1..0 of sample k at bit 2k.
//  - Group24 ("g24"): 2 samples per 3 bytes; byte k (0..1) holds bits 11..4 of sample k,
//    byte 2 holds bits 3..0 of sample 0 in its low nibble and of sample 1 in its high nibble.
//  - Word32 ("10p32"): one little-endian 32-bit word per pixel, channel c in bits
//    [10c, 10c+10) in the order the name spells; bits 30..31 zero.
// Bits above a format's significant bits in a container are ignored when read.

#include <cstdint>

#include "pixel_formats.h"

namespace torv_ipl_impl {

// Sample index counts samples in memory order along a row: pixel * channels + channel.
inline std::uint32_t ReadSample(const FormatInfo& f, const std::uint8_t* row, std::uint64_t index) {
    const std::uint32_t mask = MaxValue(f);
    switch (f.packing) {
    case Packing::U8:
        return row[index];
    case Packing::U16:
        return (row[2 * index] | (row[2 * index + 1] << 8)) & mask;
    case Packing::Bitstream: {
        const std::uint64_t bit = index * f.bits;
        const std::uint8_t* p = row + bit / 8;
        return ((p[0] | (p[1] << 8)) >> (bit % 8)) & mask;
    }
    case Packing::Group40: {
        const std::uint8_t* g = row + (index / 4) * 5;
        const unsigned k = index % 4;
        return (g[k] << 2) | ((g[4] >> (2 * k)) & 3u);
    }
    case Packing::Group24: {
        const std::uint8_t* g = row + (index / 2) * 3;
        const unsigned k = index % 2;
        return (g[k] << 4) | ((g[2] >> (4 * k)) & 15u);
    }
    case Packing::Word32: {
        const std::uint8_t* p = row + (index / 3) * 4;
        const std::uint32_t word = p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
        return (word >> (10 * (index % 3))) & 0x3FFu;
    }
    }
    return 0;
}

inline void WriteSample(const FormatInfo& f, std::uint8_t* row, std::uint64_t index, std::uint32_t value) {
    value &= MaxValue(f);
    switch (f.packing) {
    case Packing::U8:
        row[index] = static_cast<std::uint8_t>(value);
        return;
    case Packing::U16:
        row[2 * index] = static_cast<std::uint8_t>(value);
        row[2 * index + 1] = static_cast<std::uint8_t>(value >> 8);
        return;
    case Packing::Bitstream: {
        const std::uint64_t bit = index * f.bits;
        std::uint8_t* p = row + bit / 8;
        const unsigned shift = bit % 8;
        const std::uint32_t old = p[0] | (p[1] << 8);
        const std::uint32_t merged = (old & ~(MaxValue(f) << shift)) | (value << shift);
        p[0] = static_cast<std::uint8_t>(merged);
        p[1] = static_cast<std::uint8_t>(merged >> 8);
        return;
    }
    case Packing::Group40: {
        std::uint8_t* g = row + (index / 4) * 5;
        const unsigned k = index % 4;
        g[k] = static_cast<std::uint8_t>(value >> 2);
        g[4] = static_cast<std::uint8_t>((g[4] & ~(3u << (2 * k))) | ((value & 3u) << (2 * k)));
        return;
    }
    case Packing::Group24: {
        std::uint8_t* g = row + (index / 2) * 3;
        const unsigned k = index % 2;
        g[k] = static_cast<std::uint8_t>(value >> 4);
        g[2] = static_cast<std::uint8_t>((g[2] & ~(15u << (4 * k))) | ((value & 15u) << (4 * k)));
        return;
    }
    case Packing::Word32: {
        std::uint8_t* p = row + (index / 3) * 4;
        std::uint32_t word = p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
        const unsigned shift = 10 * (index % 3);
        word = (word & ~(0x3FFu << shift) & 0x3FFFFFFFu) | (value << shift);
        for (int i = 0; i < 4; ++i) {
            p[i] = static_cast<std::uint8_t>(word >> (8 * i));
        }
        return;
    }
    }
}

// Samples along one row: colour formats spell every channel, Mono and Bayer one per pixel.
inline std::uint64_t SamplesPerRow(const FormatInfo& f, std::uint32_t width) {
    return std::uint64_t(width) * f.channels;
}

}  // namespace torv_ipl_impl
