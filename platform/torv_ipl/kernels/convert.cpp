/*
 * Converts one image view into another of the same size and a different pixel format.
 * ConvertPixels tests for the special pairs first and otherwise decodes each row to 16-bit samples
 * and encodes them again. ParallelRows hands the fast paths blocks of rows from first up to but
 * not including last, and a block writes its own output rows only, so no state passes between
 * blocks. SupportedOutputs defines which pairs are offered; ConvertPixels does not check the pair
 * itself, so the caller must. With exec.reference set, one per-pixel path serves every pair of
 * differing formats.
 */
#include "convert.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "demosaic.h"
#include "row_codec.h"
#include "samples.h"
#include "simd.h"
#include "thread_pool.h"

namespace torv_ipl_impl {

// The order of the list is the order of the add calls, with 8-bit entries ahead of those at the
// input's depth. BayerRG8, for example, gives RGB8, BGR8, RGBa8, BGRa8, Mono8 and BayerRG8. An
// unknown input gives an empty list.
std::vector<std::uint32_t> SupportedOutputs(std::uint32_t input) {
    std::vector<std::uint32_t> list;
    const FormatInfo* in = FindFormat(input);
    if (in == nullptr) {
        return list;
    }
    // Drops 0, so a lookup that finds no format adds no entry, and drops repeats, which the loops
    // below rely on.
    auto add = [&](std::uint32_t value) {
        if (value != 0 && std::find(list.begin(), list.end(), value) == list.end()) {
            list.push_back(value);
        }
    };
    // For an 8-bit input both entries are 8, and the second round of each loop adds nothing new.
    const unsigned depths[] = {8u, in->bits};
    if (in->family != Family::Mono) {
        for (unsigned bits : depths) {
            for (Family family : {Family::RGB, Family::BGR, Family::RGBa, Family::BGRa}) {
                add(FormatOf(family, bits));
            }
        }
    }
    for (unsigned bits : depths) {
        add(FormatOf(Family::Mono, bits));
    }
    if (in->family == Family::Bayer) {
        for (unsigned bits : depths) {
            add(BayerFormat(in->phase, bits));
        }
    }
    add(in->value);  // a copy of the input's own format
    return list;
}

// An unknown input is refused even when output equals it, because its list is empty.
bool IsOffered(std::uint32_t input, std::uint32_t output) {
    const std::vector<std::uint32_t> list = SupportedOutputs(input);
    return std::find(list.begin(), list.end(), output) != list.end();
}

namespace {

// One memcpy covers a whole block of rows. This works because rows are contiguous without padding
// and both views have the same format and width, hence the same row size.
void CopyRows(const ImageView& in, const ImageView& out, const Exec& exec) {
    ParallelRows(exec, in.height, in.rowBytes, [&](std::uint32_t first, std::uint32_t last) {
        std::memcpy(out.Row(first), in.Row(first), in.rowBytes * (last - first));
    });
}

// Per pixel through single samples; the definition of every conversion.
void ConvertReference(const ImageView& in, const ImageView& out) {
    const FormatInfo& fi = *in.info;
    const FormatInfo& fo = *out.info;
    // Unsigned, so an output deeper than the input would wrap round; the offered pairs exclude
    // that. From 12 to 8 bits the shift is 4, and 0xABC becomes 0xAB.
    const unsigned shift = fi.bits - fo.bits;
    const bool demosaic = fi.family == Family::Bayer && fo.family != Family::Bayer;
    for (std::uint32_t y = 0; y < in.height; ++y) {
        for (std::uint32_t x = 0; x < in.width; ++x) {
            // Alpha starts at the input's maximum and goes through the same shift as the colours,
            // so a missing alpha ends at the output's maximum: 4095 >> 4 is 255.
            std::uint32_t rgba[4] = {0, 0, 0, MaxValue(fi)};
            std::uint32_t single = 0;
            if (demosaic) {
                DemosaicPixelReference(in, x, y, rgba);
            } else if (IsColour(fi)) {
                const std::uint64_t base = std::uint64_t(x) * fi.channels;
                const bool blueFirst = IsBlueFirst(fi);
                // Samples are put in red, green, blue order here whatever their order in memory,
                // so the writing half needs to know only the output's order.
                rgba[blueFirst ? 2 : 0] = ReadSample(fi, in.Row(y), base);
                rgba[1] = ReadSample(fi, in.Row(y), base + 1);
                rgba[blueFirst ? 0 : 2] = ReadSample(fi, in.Row(y), base + 2);
                if (HasAlpha(fi)) {
                    rgba[3] = ReadSample(fi, in.Row(y), base + 3);
                }
            } else {
                single = ReadSample(fi, in.Row(y), x);
            }
            const bool colourSource = demosaic || IsColour(fi);
            if (!IsColour(fo)) {
                // Grey is computed at the input's depth and shifted afterwards. Shifting the
                // colours first would lose low bits that can still change the sum.
                const std::uint32_t v = colourSource ? Luma(rgba[0], rgba[1], rgba[2]) : single;
                WriteSample(fo, out.Row(y), x, v >> shift);
            } else {
                const std::uint64_t base = std::uint64_t(x) * fo.channels;
                const bool blueFirst = IsBlueFirst(fo);
                WriteSample(fo, out.Row(y), base + (blueFirst ? 2 : 0), rgba[0] >> shift);
                WriteSample(fo, out.Row(y), base + 1, rgba[1] >> shift);
                WriteSample(fo, out.Row(y), base + (blueFirst ? 0 : 2), rgba[2] >> shift);
                if (HasAlpha(fo)) {
                    WriteSample(fo, out.Row(y), base + 3, rgba[3] >> shift);
                }
            }
        }
    }
}

// The 8-bit outputs a mosaic demosaics into without 16-bit colour rows.
bool Direct8Output(std::uint32_t format, Demosaic8Output* mode) {
    // mode is written only when the result is true, so callers give it a value beforehand.
    switch (format) {
    case pf::RGB8: *mode = Demosaic8Output::RGB; return true;
    case pf::BGR8: *mode = Demosaic8Output::BGR; return true;
    case pf::RGBa8: *mode = Demosaic8Output::RGBa; return true;
    case pf::BGRa8: *mode = Demosaic8Output::BGRa; return true;
    case pf::Mono8: *mode = Demosaic8Output::Mono; return true;
    default: return false;
    }
}

// Mirrors a row index that is one step outside the image: -1 gives 1, and 5 in an image of 5 rows
// gives 3. The index moves by two rows, which keeps its parity, so the mirrored row has the same
// mosaic colours as the absent one. A single row has no such neighbour and stands in for itself.
inline std::uint32_t ReflectRow(std::int64_t y, std::uint32_t height) {
    if (height == 1) {
        return 0;
    }
    return y < 0 ? 1 : (y >= height ? height - 2 : static_cast<std::uint32_t>(y));
}

void Demosaic8Fast(const ImageView& in, const ImageView& out, Demosaic8Output mode, const Exec& exec) {
    const BayerPhase phase = in.info->phase;
    ParallelRows(exec, in.height, out.rowBytes, [&](std::uint32_t first, std::uint32_t last) {
        for (std::uint32_t y = first; y < last; ++y) {
            // The mosaic is already in bytes, so the three rows are read straight from the image
            // without decoding. Rows of a neighbouring block are only read.
            DemosaicRow8(in.Row(ReflectRow(std::int64_t(y) - 1, in.height)), in.Row(y),
                         in.Row(ReflectRow(std::int64_t(y) + 1, in.height)), in.width, phase,
                         (y & 1) == phase.redY, mode, exec.simd, out.Row(y));
        }
    });
}

// Any Bayer input: decoded rows in a window of three, demosaiced to 16-bit RGBA, then encoded.
void DemosaicGeneric(const ImageView& in, const ImageView& out, const Exec& exec) {
    const FormatInfo& fi = *in.info;
    const BayerPhase phase = fi.phase;
    // The display's pairs skip the 16-bit colour rows.
    Demosaic8Output mode = Demosaic8Output::Mono;
    // Mono8 is excluded here, so it goes through the 16-bit colour row and EncodeRow below.
    const bool direct8 = Direct8Output(out.info->value, &mode) && mode != Demosaic8Output::Mono;
    // So do the colour outputs of the mosaic's own depth.
    const bool directWords =
        IsColour(*out.info) && out.info->packing == Packing::U16 && out.info->bits == fi.bits;
    ParallelRows(exec, in.height, out.rowBytes, [&](std::uint32_t first, std::uint32_t last) {
        const std::size_t w = in.width;
        // Allocated inside the block's function, so blocks running at the same time never share a
        // window.
        std::vector<std::uint16_t> rows(3 * w), rgba(4 * w);
        std::int64_t held[3] = {-1, -1, -1};  // image row held in each slot
        auto fetch = [&](std::uint32_t y) -> const std::uint16_t* {
            // Three consecutive rows always fall into three different slots. For y = 4, rows 3, 4
            // and 5 sit in slots 0, 1 and 2; moving on to y = 5 decodes only row 6, which replaces
            // row 3 in slot 0. The pointers for the current y therefore stay valid while it is
            // processed.
            const int slot = static_cast<int>(y % 3);
            if (held[slot] != y) {
                DecodeRow(fi, in.Row(y), in.width, rows.data() + slot * w, exec.simd);
                held[slot] = y;
            }
            return rows.data() + slot * w;
        };
        for (std::uint32_t y = first; y < last; ++y) {
            const std::uint32_t yu = ReflectRow(std::int64_t(y) - 1, in.height);
            const std::uint32_t yd = ReflectRow(std::int64_t(y) + 1, in.height);
            // Rows y-1, y and y+1 occupy distinct slots; reflected rows equal one of them.
            const std::uint16_t* cur = fetch(y);
            const std::uint16_t* up = yu == y ? cur : fetch(yu);
            // At the top and bottom rows both neighbours mirror to the same row, so up serves
            // twice.
            const std::uint16_t* down = yd == yu ? up : (yd == y ? cur : fetch(yd));
            const bool redRow = (y & 1) == phase.redY;
            if (direct8) {
                DemosaicRow16To8(up, cur, down, in.width, phase, redRow, fi.bits - 8, mode, exec.simd, out.Row(y));
                continue;
            }
            if (directWords) {
                DemosaicRow16ToWords(up, cur, down, in.width, phase, redRow, out.info->channels, IsBlueFirst(*out.info),
                                     static_cast<std::uint16_t>(MaxValue(fi)), exec.simd, out.Row(y));
                continue;
            }
            DemosaicRow16(up, cur, down, in.width, phase, redRow, static_cast<std::uint16_t>(MaxValue(fi)),
                          rgba.data());
            // The samples still have the mosaic's depth, so fi.bits is passed along with the four
            // samples per pixel.
            EncodeRow(*out.info, rgba.data(), 4, fi.bits, in.width, out.Row(y));
        }
    });
}

// Takes the pairs no special path claims, such as RGB8 to Mono8 or RGB12 to BGR8. One row of
// samples per block is enough, since no pixel depends on another row.
void TranscodeGeneric(const ImageView& in, const ImageView& out, const Exec& exec) {
    const FormatInfo& fi = *in.info;
    const unsigned channels = DecodedChannels(fi);
    ParallelRows(exec, in.height, out.rowBytes, [&](std::uint32_t first, std::uint32_t last) {
        std::vector<std::uint16_t> samples(std::size_t(in.width) * channels);
        for (std::uint32_t y = first; y < last; ++y) {
            DecodeRow(fi, in.Row(y), in.width, samples.data(), exec.simd);
            EncodeRow(*out.info, samples.data(), channels, fi.bits, in.width, out.Row(y));
        }
    });
}

// 16-bit single samples to 8 bits: one shift per sample.
void Narrow16To8(const ImageView& in, const ImageView& out, const Exec& exec) {
    const unsigned shift = in.info->bits - 8;
    const std::uint16_t mask = static_cast<std::uint16_t>(MaxValue(*in.info));
    // Counts samples, not pixels, so the same loop also serves colour rows.
    const std::uint64_t samples = SamplesPerRow(*in.info, in.width);
    ParallelRows(exec, in.height, out.rowBytes, [&](std::uint32_t first, std::uint32_t last) {
        for (std::uint32_t y = first; y < last; ++y) {
            const std::uint8_t* src = in.Row(y);
            std::uint8_t* dst = out.Row(y);
            // The vector routine returns how many samples it has done, and the scalar loop
            // finishes the row from there.
            for (std::uint64_t i = Narrow16To8Simd(src, dst, samples, mask, shift, exec.simd); i < samples; ++i) {
                std::uint16_t v;
                // Copying the two bytes avoids assuming that the row starts on an even address.
                std::memcpy(&v, src + 2 * i, 2);
                dst[i] = static_cast<std::uint8_t>((v & mask) >> shift);
            }
        }
    });
}

// 10- and 12-bit packed single samples (bit streams and the grouped layouts) to bytes (their
// high bits) or to words of the same depth. Ordinary stores: streaming ones measured slower
// here at every size, and they leave the next stage nothing in the cache.
void UnpackRows(const ImageView& in, const ImageView& out, const Exec& exec) {
    const FormatInfo& fi = *in.info;
    const FormatInfo& fo = *out.info;
    const bool toBytes = fo.packing == Packing::U8;
    const unsigned shift = fi.bits - fo.bits;
    ParallelRows(exec, in.height, out.rowBytes, [&](std::uint32_t first, std::uint32_t last) {
        for (std::uint32_t y = first; y < last; ++y) {
            const std::uint8_t* src = in.Row(y);
            std::uint8_t* dst = out.Row(y);
            std::uint64_t x = 0;
            if (fi.packing == Packing::Bitstream) {
                x = UnpackBitstreamSimd(src, in.width, fi.bits, toBytes, dst, exec.simd);
            } else if (toBytes) {
                // The leading bytes of a group already hold the high eight bits of its pixels, so
                // the byte with the low bits is not needed.
                x = GroupHighBytesSimd(src, in.width, fi.bits, dst, exec.simd);
            } else {
                x = GroupToWordsSimd(src, in.width, fi.bits, dst, exec.simd);
            }
            // ReadSample takes the pixel's index from the row start, so the tail may begin inside
            // a group. The shift is 0 for words of the same depth; 10 bits to bytes turns 0x2A7
            // into 0xA9.
            for (; x < in.width; ++x) {
                WriteSample(fo, dst, x, ReadSample(fi, src, x) >> shift);
            }
        }
    });
}

// Exchanging the outer two bytes is its own inverse, so this serves both RGB8 to BGR8 and the
// reverse.
void SwapRedBlue8(const ImageView& in, const ImageView& out, const Exec& exec) {
    ParallelRows(exec, in.height, out.rowBytes, [&](std::uint32_t first, std::uint32_t last) {
        for (std::uint32_t y = first; y < last; ++y) {
            const std::uint8_t* src = in.Row(y);
            std::uint8_t* dst = out.Row(y);
            std::uint64_t x = SwapRedBlue8Simd(src, dst, in.width, exec.simd);
            for (; x < in.width; ++x) {
                // Source and destination must be separate memory: in place, this store would
                // overwrite the byte that the third one reads.
                dst[3 * x] = src[3 * x + 2];
                dst[3 * x + 1] = src[3 * x + 1];
                dst[3 * x + 2] = src[3 * x];
            }
        }
    });
}

}  // namespace

void ConvertPixels(const ImageView& in, const ImageView& out, const Exec& exec) {
    if (in.width == 0 || in.height == 0) {
        return;
    }
    const FormatInfo& fi = *in.info;
    const FormatInfo& fo = *out.info;
    // Tested before exec.reference, so equal formats are copied in that mode too.
    if (fi.value == fo.value) {
        CopyRows(in, out, exec);
        return;
    }
    if (exec.reference) {
        ConvertReference(in, out);
        return;
    }
    if (fi.family == Family::Bayer && fo.family != Family::Bayer) {
        Demosaic8Output mode = Demosaic8Output::Mono;
        if (fi.packing == Packing::U8 && Direct8Output(fo.value, &mode)) {
            Demosaic8Fast(in, out, mode, exec);
        } else {
            DemosaicGeneric(in, out, exec);
        }
        return;
    }
    const bool singleToSingle = !IsColour(fi) && !IsColour(fo);
    if (fo.packing == Packing::U8 && singleToSingle) {
        if (fi.packing == Packing::U16) {
            Narrow16To8(in, out, exec);
            return;
        }
    }
    const bool packed =
        fi.packing == Packing::Bitstream || fi.packing == Packing::Group40 || fi.packing == Packing::Group24;
    // UnpackRows writes bytes or words of unchanged depth only, hence the test on the bits.
    if (singleToSingle && packed && (fo.packing == Packing::U8 || (fo.packing == Packing::U16 && fo.bits == fi.bits))) {
        UnpackRows(in, out, exec);
        return;
    }
    // Equal family and channel count mean the samples keep their order, so narrowing each one is
    // enough, as from RGB12 to RGB8.
    if (fi.packing == Packing::U16 && fo.packing == Packing::U8 && fi.channels == fo.channels &&
        fi.family == fo.family) {
        Narrow16To8(in, out, exec);
        return;
    }
    if ((fi.value == pf::RGB8 && fo.value == pf::BGR8) || (fi.value == pf::BGR8 && fo.value == pf::RGB8)) {
        SwapRedBlue8(in, out, exec);
        return;
    }
    TranscodeGeneric(in, out, exec);
}

}  // namespace torv_ipl_impl
