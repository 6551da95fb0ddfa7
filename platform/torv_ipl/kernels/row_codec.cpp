/*
 * Converts one pixel row at a time between its stored layout and plain 16-bit samples. DecodeRow
 * branches on the format's family: Mono and Bayer rows go through DecodeSingle, colour rows
 * through DecodeColour, which also puts red first whatever the source order. EncodeRow takes such
 * samples, drops surplus low bits and writes an unpacked format. The two meet only in the caller's
 * sample buffer, so the channel count and depth given to EncodeRow must be those the row was
 * decoded with.
 */
#include "row_codec.h"

#include <cstring>

#include "samples.h"

namespace torv_ipl_impl {
namespace {

// Copies through memcpy because a row pointer need not be aligned for 16-bit access.
inline std::uint16_t Load16(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);  // the library runs on little-endian machines only
    return v;
}

inline void Store16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, 2); }

// Writes width values to out. A last, partly used group is still read up to its low-bits byte, so
// the row must have the rounded-up length that StorageSize gives.
void DecodeSingle(const FormatInfo& f, const std::uint8_t* row, std::uint32_t width, std::uint16_t* out,
                  SimdLevel simd) {
    const std::uint16_t mask = static_cast<std::uint16_t>(MaxValue(f));
    switch (f.packing) {
    case Packing::U8:
        for (std::uint32_t x = 0; x < width; ++x) {
            out[x] = row[x];
        }
        return;
    case Packing::U16:
        for (std::uint32_t x = 0; x < width; ++x) {
            // The mask drops stray bits above the depth, so later shifts and luma sums stay in
            // range: 0xF3FF in a Mono10 row becomes 0x3FF.
            out[x] = Load16(row + 2 * x) & mask;
        }
        return;
    case Packing::Group40: {
        std::uint32_t x = 0;
        for (; x + 4 <= width; x += 4, row += 5) {
            // Two low bits per sample, first sample lowest: 0xE4 gives low parts 0, 1, 2, 3. With
            // row[0] = 0x80 the first sample is 0x200.
            const unsigned low = row[4];
            out[x] = static_cast<std::uint16_t>((row[0] << 2) | (low & 3));
            out[x + 1] = static_cast<std::uint16_t>((row[1] << 2) | ((low >> 2) & 3));
            out[x + 2] = static_cast<std::uint16_t>((row[2] << 2) | ((low >> 4) & 3));
            out[x + 3] = static_cast<std::uint16_t>((row[3] << 2) | (low >> 6));
        }
        // One to three samples are left. Their low bits still sit in byte 4 of the group, not
        // right after the last high byte.
        for (unsigned k = 0; x < width; ++x, ++k) {
            out[x] = static_cast<std::uint16_t>((row[k] << 2) | ((row[4] >> (2 * k)) & 3));
        }
        return;
    }
    case Packing::Group24: {
        std::uint32_t x = 0;
        for (; x + 2 <= width; x += 2, row += 3) {
            // Bytes 0xAB, 0xCD, 0x21 decode to 0xAB1 and 0xCD2.
            out[x] = static_cast<std::uint16_t>((row[0] << 4) | (row[2] & 15));
            out[x + 1] = static_cast<std::uint16_t>((row[1] << 4) | (row[2] >> 4));
        }
        if (x < width) {
            out[x] = static_cast<std::uint16_t>((row[0] << 4) | (row[2] & 15));
        }
        return;
    }
    case Packing::Bitstream: {
        // The vector kernel handles a leading part of the row, possibly nothing, and the scalar
        // loops below finish from where it stopped.
        const auto done = static_cast<std::uint32_t>(
            UnpackBitstreamSimd(row, width, f.bits, false, reinterpret_cast<std::uint8_t*>(out), simd));
        // Exact only when the samples done end on a byte boundary, that is a multiple of 4 at 10
        // bits or of 2 at 12 bits; otherwise the loops below would start inside a sample. 16
        // samples of 10 bits advance 20 bytes.
        row += std::uint64_t(done) * f.bits / 8;
        out += done;
        width -= done;
        if (f.bits == 10) {
            std::uint32_t x = 0;
            for (; x + 4 <= width; x += 4, row += 5) {
                // Samples straddle bytes, low bits first: row[0] = 0x01 and row[1] = 0x0A give
                // 0x201, and the 2 left in the upper six bits of row[1] starts the next sample.
                out[x] = static_cast<std::uint16_t>(row[0] | ((row[1] & 0x03) << 8));
                out[x + 1] = static_cast<std::uint16_t>((row[1] >> 2) | ((row[2] & 0x0F) << 6));
                out[x + 2] = static_cast<std::uint16_t>((row[2] >> 4) | ((row[3] & 0x3F) << 4));
                out[x + 3] = static_cast<std::uint16_t>((row[3] >> 6) | (row[4] << 2));
            }
            // k restarts at 0 because row already points at the unfinished group.
            for (std::uint32_t k = 0; x < width; ++x, ++k) {
                out[x] = static_cast<std::uint16_t>(ReadSample(f, row, k));
            }
        } else {
            std::uint32_t x = 0;
            for (; x + 2 <= width; x += 2, row += 3) {
                // Bytes 0x34, 0x12, 0xAB decode to 0x234 and 0xAB1.
                out[x] = static_cast<std::uint16_t>(row[0] | ((row[1] & 0x0F) << 8));
                out[x + 1] = static_cast<std::uint16_t>((row[1] >> 4) | (row[2] << 4));
            }
            if (x < width) {
                out[x] = static_cast<std::uint16_t>(ReadSample(f, row, 0));
            }
        }
        return;
    }
    case Packing::Word32:
        return;  // colour only
    }
}

void DecodeColour(const FormatInfo& f, const std::uint8_t* row, std::uint32_t width, std::uint16_t* out) {
    const bool blueFirst = IsBlueFirst(f);
    // Positions of red and blue within a source pixel; reading through them makes BGR rows come
    // out red first.
    const unsigned r = blueFirst ? 2 : 0, b = blueFirst ? 0 : 2;
    const std::uint16_t mask = static_cast<std::uint16_t>(MaxValue(f));
    const unsigned ch = f.channels;
    switch (f.packing) {
    case Packing::U8:
        for (std::uint32_t x = 0; x < width; ++x, row += ch, out += 4) {
            out[0] = row[r];
            out[1] = row[1];
            out[2] = row[b];
            // A format without alpha gets the maximum, 255 at 8 bits, so the pixel counts as
            // opaque if it is later written with alpha.
            out[3] = ch == 4 ? row[3] : mask;
        }
        return;
    case Packing::U16:
        for (std::uint32_t x = 0; x < width; ++x, row += 2 * ch, out += 4) {
            out[0] = Load16(row + 2 * r) & mask;
            out[1] = Load16(row + 2) & mask;
            out[2] = Load16(row + 2 * b) & mask;
            out[3] = ch == 4 ? (Load16(row + 6) & mask) : mask;
        }
        return;
    case Packing::Word32:
        for (std::uint32_t x = 0; x < width; ++x, row += 4, out += 4) {
            std::uint32_t word;
            std::memcpy(&word, row, 4);
            // The masks also discard bits 30 and 31. The word 0x00300801 splits into 1, 2, 3,
            // which a blue-first format stores as R = 3, G = 2, B = 1.
            const std::uint16_t c0 = word & 0x3FF, c1 = (word >> 10) & 0x3FF, c2 = (word >> 20) & 0x3FF;
            out[0] = blueFirst ? c2 : c0;
            out[1] = c1;
            out[2] = blueFirst ? c0 : c2;
            out[3] = mask;
        }
        return;
    default:
        return;  // no packed colour format of other kinds exists
    }
}

// Decoded colour samples (R, G, B, A) into the channel order and container of the output.
template <bool Wide>
void EncodeColour(const std::uint16_t* in, unsigned shift, std::uint32_t width, std::uint8_t* out, unsigned r,
                  unsigned b, unsigned outChannels) {
    const unsigned size = Wide ? 2 : 1;
    const unsigned pixelBytes = outChannels * size;
    for (std::uint32_t x = 0; x < width; ++x, in += 4, out += pixelBytes) {
        // Alpha is shifted like the colours, so full opacity stays full: 4095 >> 4 = 255.
        const std::uint16_t v[4] = {static_cast<std::uint16_t>(in[0] >> shift),
                                    static_cast<std::uint16_t>(in[1] >> shift),
                                    static_cast<std::uint16_t>(in[2] >> shift),
                                    static_cast<std::uint16_t>(in[3] >> shift)};
        // Maps R, G, B, A to output positions; BGR uses 2, 1, 0. With three output channels the
        // loop ends before alpha, which is dropped.
        const unsigned order[4] = {r, 1, b, 3};
        for (unsigned c = 0; c < outChannels; ++c) {
            if (Wide) {
                Store16(out + 2 * order[c], v[c]);
            } else {
                out[order[c]] = static_cast<std::uint8_t>(v[c]);
            }
        }
    }
}

}  // namespace

void DecodeRow(const FormatInfo& f, const std::uint8_t* row, std::uint32_t width, std::uint16_t* out,
               SimdLevel simd) {
    if (IsColour(f)) {
        DecodeColour(f, row, width, out);
    } else {
        DecodeSingle(f, row, width, out, simd);
    }
}

void EncodeRow(const FormatInfo& out, const std::uint16_t* in, unsigned channels, unsigned inBits,
               std::uint32_t width, std::uint8_t* dst) {
    // Needs inBits >= out.bits, as the unsigned difference would otherwise wrap to a huge shift.
    // From 12 to 8 bits the shift is 4.
    const unsigned shift = inBits - out.bits;
    if (!IsColour(out)) {
        if (out.packing == Packing::U8) {
            if (channels == 1) {
                for (std::uint32_t x = 0; x < width; ++x) {
                    dst[x] = static_cast<std::uint8_t>(in[x] >> shift);
                }
            } else {
                for (std::uint32_t x = 0; x < width; ++x, in += 4) {
                    // The luma weights add up to 256, so the result keeps the input depth and is
                    // shifted like any sample: 10-bit pure red (1023, 0, 0) gives 308, then 77 at
                    // 8 bits.
                    dst[x] = static_cast<std::uint8_t>(Luma(in[0], in[1], in[2]) >> shift);
                }
            }
        } else {
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint32_t v = channels == 1 ? in[x] : Luma(in[4 * x], in[4 * x + 1], in[4 * x + 2]);
                Store16(dst + 2 * x, static_cast<std::uint16_t>(v >> shift));
            }
        }
        return;
    }
    // Colour outputs are only offered for colour and Bayer inputs, which decode to four channels.
    const bool blueFirst = IsBlueFirst(out);
    // Here the positions refer to the output pixel, not to the source as in DecodeColour.
    const unsigned r = blueFirst ? 2 : 0, b = blueFirst ? 0 : 2;
    if (out.packing == Packing::U8) {
        EncodeColour<false>(in, shift, width, dst, r, b, out.channels);
    } else {
        EncodeColour<true>(in, shift, width, dst, r, b, out.channels);
    }
}

}  // namespace torv_ipl_impl
