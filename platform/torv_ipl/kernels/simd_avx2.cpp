// The AVX2 level's kernels, compiled with -mavx2 (see simd_levels.h). The pixels left after
// the last 32-byte step go through the 16-byte kernels of simd_common.h, compiled here for AVX2.
#include <utility>

#include "simd_common.h"
#include "simd_levels.h"

namespace torv_ipl_impl {
namespace avx2 {

// ---- Demosaic of 8-bit mosaics, 32 pixels a step

inline __m256i Mean4x(__m256i a, __m256i b, __m256i c, __m256i d) {
    // Widening to 16 bits leaves room for the sum: four samples of 255 plus the rounding 2 make
    // 1022, and 1022 >> 2 is 255 again. The unpacks and the final pack both work inside the
    // 128-bit lanes, so their reorderings cancel and byte i of the result belongs to byte i of the
    // inputs.
    const __m256i zero = _mm256_setzero_si256(), two = _mm256_set1_epi16(2);
    const __m256i lo =
        _mm256_add_epi16(_mm256_add_epi16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero)),
                         _mm256_add_epi16(_mm256_unpacklo_epi8(c, zero), _mm256_unpacklo_epi8(d, zero)));
    const __m256i hi =
        _mm256_add_epi16(_mm256_add_epi16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero)),
                         _mm256_add_epi16(_mm256_unpackhi_epi8(c, zero), _mm256_unpackhi_epi8(d, zero)));
    return _mm256_packus_epi16(_mm256_srli_epi16(_mm256_add_epi16(lo, two), 2),
                               _mm256_srli_epi16(_mm256_add_epi16(hi, two), 2));
}

// Takes site where the top bit of the mask byte is set and notSite elsewhere. The 16-bit kernels
// blend with whole 0xFFFF words, so the same byte blend never splits one of their samples.
inline __m256i Blendx(__m256i notSite, __m256i site, __m256i mask) {
    return _mm256_blendv_epi8(notSite, site, mask);
}

// Unaligned on purpose: the kernels load the same row at x - 1, x and x + 1, and these cannot all
// lie on a 32-byte boundary.
inline __m256i Load32(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

inline void Put32(std::uint8_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// p must be 16-byte aligned, as the load is the aligned one. Both lanes get the same 16 bytes
// because a byte shuffle indexes within its own lane, so each half needs its own copy of the
// pattern.
inline __m256i Broadcast16(const void* p) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(p)));
}

// 32 pixels from x on, in the layout of output kOutput. In-lane shuffles and unpacks leave the
// low lane's pixels in the low halves; the lane permutes put the 32-byte stores in order.
template <int kOutput>
inline void Emit32(__m256i r, __m256i g, __m256i b, std::uint8_t* dst, std::uint32_t x) {
    // The blue-first layouts differ from the red-first ones just by which colour goes first, so
    // after this swap r stands for the first byte of a pixel and the branches below serve both
    // orders.
    if constexpr (kOutput == 1 || kOutput == 4) {
        std::swap(r, b);
    }
    // 16 pixels of 3 bytes fill three 16-byte blocks. For each block, one shuffle per colour moves
    // that colour's bytes to their places, and the OR merges the three.
    if constexpr (kOutput == 0 || kOutput == 1) {
        __m256i v[3];
        for (int block = 0; block < 3; ++block) {
            v[block] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(r, Broadcast16(kInterleave.m[block][0])),
                                                       _mm256_shuffle_epi8(g, Broadcast16(kInterleave.m[block][1]))),
                                       _mm256_shuffle_epi8(b, Broadcast16(kInterleave.m[block][2])));
        }
        // v[k] holds block k of pixels 0-15 and block k of pixels 16-31.
        std::uint8_t* out = dst + 3 * std::uint64_t(x);
        // Blocks 0 and 1 of pixels 0-15: selector 0x20 takes the low lanes of both operands.
        Put32(out, _mm256_permute2x128_si256(v[0], v[1], 0x20));
        // The middle store straddles the two groups: 0x30 takes the low lane of v[2], which is
        // block 2 of pixels 0-15, and the high lane of v[0], which is block 0 of pixels 16-31.
        Put32(out + 32, _mm256_permute2x128_si256(v[2], v[0], 0x30));
        // Blocks 1 and 2 of pixels 16-31, the two high lanes, which completes 96 bytes for 32
        // pixels.
        Put32(out + 64, _mm256_permute2x128_si256(v[1], v[2], 0x31));
    } else if constexpr (kOutput == 3 || kOutput == 4) {
        // All bits set gives an alpha byte of 255. Pairing bytes into r,g and b,alpha and then
        // pairing those words yields whole 4-byte pixels.
        const __m256i opaque = _mm256_set1_epi8(-1);
        const __m256i rg0 = _mm256_unpacklo_epi8(r, g), rg1 = _mm256_unpackhi_epi8(r, g);
        const __m256i ba0 = _mm256_unpacklo_epi8(b, opaque), ba1 = _mm256_unpackhi_epi8(b, opaque);
        // Pixels 0-3 | 16-19, 4-7 | 20-23, 8-11 | 24-27, 12-15 | 28-31.
        const __m256i p0 = _mm256_unpacklo_epi16(rg0, ba0), p1 = _mm256_unpackhi_epi16(rg0, ba0);
        const __m256i p2 = _mm256_unpacklo_epi16(rg1, ba1), p3 = _mm256_unpackhi_epi16(rg1, ba1);
        std::uint8_t* out = dst + 4 * std::uint64_t(x);
        // The low lanes come first (0x20) because they hold pixels 0-15; the high lanes (0x31)
        // follow as pixels 16-31 at byte 64.
        Put32(out, _mm256_permute2x128_si256(p0, p1, 0x20));
        Put32(out + 32, _mm256_permute2x128_si256(p2, p3, 0x20));
        Put32(out + 64, _mm256_permute2x128_si256(p0, p1, 0x31));
        Put32(out + 96, _mm256_permute2x128_si256(p2, p3, 0x31));
    } else {
        // Luma is (77 r + 150 g + 29 b + 128) >> 8. The weights add up to 256, so white gives 255
        // * 256 + 128 = 65408, which still fits an unsigned 16-bit word and shifts down to 255.
        // The shift has to be the logical one, since such sums have the top bit set.
        const __m256i zero = _mm256_setzero_si256();
        auto half = [](__m256i rr, __m256i gg, __m256i bb) {
            __m256i s = _mm256_mullo_epi16(rr, _mm256_set1_epi16(77));
            s = _mm256_add_epi16(s, _mm256_mullo_epi16(gg, _mm256_set1_epi16(150)));
            s = _mm256_add_epi16(s, _mm256_mullo_epi16(bb, _mm256_set1_epi16(29)));
            return _mm256_srli_epi16(_mm256_add_epi16(s, _mm256_set1_epi16(128)), 8);
        };
        // Low and high halves are weighted apart and packed again in the same lanes, so the 32
        // luma bytes come out in pixel order without a lane permute.
        const __m256i lo = half(_mm256_unpacklo_epi8(r, zero), _mm256_unpacklo_epi8(g, zero),
                                _mm256_unpacklo_epi8(b, zero));
        const __m256i hi = half(_mm256_unpackhi_epi8(r, zero), _mm256_unpackhi_epi8(g, zero),
                                _mm256_unpackhi_epi8(b, zero));
        Put32(dst + x, _mm256_packus_epi16(lo, hi));
    }
}

// Starts at pixel 1 because each pixel needs a left neighbour, and returns the first pixel not
// written. For a row too narrow for a step that is 1, an empty range [1, 1).
template <int kOutput>
std::uint32_t Demosaic8As(const std::uint8_t* up, const std::uint8_t* cur, const std::uint8_t* down,
                          std::uint32_t width, unsigned siteParity, bool redRow, std::uint8_t* dst) {
    // Mask byte i stands for column x + i. As x starts at 1 and grows by 32, its parity never
    // changes and one mask serves the whole row. With siteParity 1, bytes 0, 2, 4 and so on are
    // set, for columns 1, 3, 5.
    alignas(32) std::uint8_t maskBytes[32];
    for (int i = 0; i < 32; ++i) {
        maskBytes[i] = static_cast<unsigned>((1 + i) & 1) == siteParity ? 0xFF : 0;
    }
    const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(maskBytes));
    std::uint32_t x = 1;
    // The load at cur + x + 1 reads up to column x + 32, which must be at most width - 1. A row of
    // 34 pixels allows one step, for pixels 1 to 32, and leaves x at 33, the last column.
    for (; x + 33 <= width; x += 32) {
        PrefetchAhead(down + x);  // the rows above were read for the row before
        const __m256i c = Load32(cur + x), l = Load32(cur + x - 1), r = Load32(cur + x + 1);
        const __m256i u = Load32(up + x), d = Load32(down + x);
        // Mean of the four direct neighbours, which are green around a red or blue sample.
        const __m256i cross = Mean4x(l, r, u, d);
        const __m256i diagonal = Mean4x(Load32(up + x - 1), Load32(up + x + 1), Load32(down + x - 1), Load32(down + x + 1));
        // At a red or blue site green is interpolated from the cross; elsewhere the sample itself
        // is green.
        const __m256i green = Blendx(c, cross, mask);
        // own is the colour sampled in this row: read directly at a site and averaged from left
        // and right at a green pixel. The two-sample average rounds up, so 10 and 11 give 11.
        const __m256i own = Blendx(_mm256_avg_epu8(l, r), c, mask);
        // other is the colour of the rows above and below: the mean of the diagonals at a site,
        // and of up and down at a green pixel.
        const __m256i other = Blendx(_mm256_avg_epu8(u, d), diagonal, mask);
        Emit32<kOutput>(redRow ? own : other, green, redRow ? other : own, dst, x);
    }
    // One 16-pixel step more where 32 no longer fit.
    if (x + 17 <= width) {
        // The 16-byte kernel gets the row from column x - 1 on, so its pixel 1 is pixel x here,
        // and its result counts from x - 1, which is added back. The parity is restated for the
        // shifted origin; x - 1 is a multiple of 32, so the exclusive or leaves it unchanged.
        x = x - 1 + Demosaic8XmmAs<kOutput>(up + x - 1, cur + x - 1, down + x - 1, width - (x - 1),
                                            siteParity ^ ((x - 1) & 1), redRow, dst + OutputBytes(kOutput) * (x - 1));
    }
    return x;
}

std::uint32_t Demosaic8(const std::uint8_t* up, const std::uint8_t* cur, const std::uint8_t* down,
                        std::uint32_t width, unsigned siteParity, bool redRow, int output,
                        std::uint8_t* dst) {
    // The lambda is instantiated per layout: the type of its argument carries the output number as
    // a constant. The run-time choice is thus made once a row, and the pixel loop holds no branch
    // on the layout.
    return WithOutput(output, [&](auto layout) {
        return Demosaic8As<decltype(layout)::value>(up, cur, down, width, siteParity, redRow, dst);
    });
}

// ---- Reversal, narrowing and unpacking of rows, 32 bytes a step

std::uint64_t Reverse1(const std::uint8_t* src, std::uint8_t* dst, std::uint64_t count) {
    // The shuffle cannot move bytes between lanes, so it reverses each 16-byte half by itself and
    // the permute with 0x01 then swaps the halves.
    const __m256i rev = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11,
                                         10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    std::uint64_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i r = _mm256_permute2x128_si256(_mm256_shuffle_epi8(v, rev), _mm256_shuffle_epi8(v, rev), 0x01);
        // Source bytes from the front fill the destination from the back. With count 40, source
        // bytes 0-31 go to destination bytes 8-39, so byte 0 lands at 39; the function returns 32
        // and destination bytes 0-7 stay untouched for the caller.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + count - i - 32), r);
    }
    return i;
}

std::uint64_t Narrow16To8(const std::uint8_t* src, std::uint8_t* dst, std::uint64_t count,
                          std::uint16_t mask, unsigned shift) {
    const __m256i m = _mm256_set1_epi16(static_cast<short>(mask));
    // The shift is known only at run time, so its count goes in a vector register; the same count
    // applies to every word.
    const __m128i sh = _mm_cvtsi32_si128(static_cast<int>(shift));
    std::uint64_t i = 0;
    for (; i + 32 <= count; i += 32) {
        // The mask comes before the shift, so stray bits outside it cannot reach the result. With
        // mask 0x0FFF and shift 4, the sample 0x7ABC becomes 0x0ABC and then 0xAB. Mask and shift
        // must leave at most 8 bits, because the pack saturates larger values instead of dropping
        // their high bits.
        const __m256i a = _mm256_srl_epi16(_mm256_and_si256(Load32(src + 2 * i), m), sh);
        const __m256i b = _mm256_srl_epi16(_mm256_and_si256(Load32(src + 2 * i + 32), m), sh);
        // The pack interleaves the lanes of a and b as a low, b low, a high, b high. 0xD8 selects
        // the 8-byte pieces 0, 2, 1, 3 and so restores sample order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), packed);
    }
    return i + Narrow16To8Xmm(src + 2 * i, dst + i, count - i, mask, shift);
}

// 16 samples of a stream as words (8 from p, 8 from p + stepBytes), shifted as UnpackStep.
inline __m256i UnpackStep16(const std::uint8_t* p, std::uint64_t stepBytes, __m256i shuffle,
                            __m256i multiply, int down) {
    // Eight samples take 10 or 12 bytes, less than a lane, so each half has its own 16-byte load.
    // The shuffle gathers the bytes of each sample into a word, and the multiply acts as a
    // separate left shift for each word: it brings the sample to the top and pushes out the
    // neighbour's bits above it. A 10-bit sample starting at bit 2 of its word needs a factor of
    // 16 to reach bits 6-15.
    const __m256i raw = _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(p)), Load16(p + stepBytes), 1);
    return _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_shuffle_epi8(raw, shuffle), multiply), down);
}

std::uint64_t UnpackStream(const std::uint8_t* src, std::uint64_t count, unsigned bits, bool toBytes,
                           std::uint8_t* dst) {
    const int kind = bits == 10 ? 0 : 1;
    // Bytes of 8 samples: 80 or 96 bits, so every step starts on a byte boundary with the same bit
    // pattern and the same shuffle fits.
    const std::uint64_t stepBytes = bits == 10 ? 10 : 12;
    // Bytes the samples occupy, rounded up to a whole byte; the loops below keep their loads under
    // this limit.
    const std::uint64_t available = (count * bits + 7) / 8;
    const __m256i shuffle =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kStream.shuffle[kind])));
    const __m256i multiply =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kStream.multiply[kind])));
    // The samples sit at the top of their words. A shift by 8 keeps their 8 high bits; one by 6
    // (10 bits) or 4 (12 bits) keeps the whole value.
    const int down = toBytes ? 8 : 16 - static_cast<int>(bits);
    std::uint64_t i = 0, offset = 0;
    if (toBytes) {  // 32 samples a step: two 16-sample halves packed into one whole store
        // The fourth load starts at 3 * stepBytes and reads 16 bytes, more than it uses, so the
        // samples fitting is not enough. At 10 bits a step consumes 40 bytes but reads 46: a count
        // of 32 (40 bytes available) skips this loop, and 37 (47 bytes) is the first to enter it.
        for (; i + 32 <= count && offset + 3 * stepBytes + 16 <= available; i += 32, offset += 4 * stepBytes) {
            PrefetchAhead(src + offset);
            const __m256i low = UnpackStep16(src + offset, stepBytes, shuffle, multiply, down);
            const __m256i high = UnpackStep16(src + offset + 2 * stepBytes, stepBytes, shuffle, multiply, down);
            Put32(dst + i, _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8));
        }
    }
    // Takes one more half step after the loop above, or does the main work for words. The second
    // load ends at stepBytes + 16, so 26 or 28 bytes must remain.
    for (; i + 16 <= count && offset + stepBytes + 16 <= available; i += 16, offset += 2 * stepBytes) {
        PrefetchAhead(src + offset);
        const __m256i values = UnpackStep16(src + offset, stepBytes, shuffle, multiply, down);
        if (toBytes) {
            // Packing values with itself doubles each lane's 8 bytes. 0x08 brings pieces 0 and 2
            // together in the low half, and the 16-byte store then writes no more than the 16
            // samples of this step.
            const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(values, values), 0x08);
            Put16(dst + i, _mm256_castsi256_si128(packed));
        } else {
            Put32(dst + 2 * i, values);
        }
    }
    // i and offset have advanced together by whole steps, so the rest of the stream begins on a
    // byte boundary. The destination offset is i bytes or i words, depending on the output.
    return i + UnpackStreamXmm(src + offset, count - i, bits, toBytes, dst + (toBytes ? i : 2 * i));
}

// ---- Demosaic of 16-bit samples, 16 or 32 pixels a step

inline __m256i Load16x16(const std::uint16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

inline __m256i Mean4Words(__m256i a, __m256i b, __m256i c, __m256i d) {
    // Sums of four samples of at most 12 bits stay below 2^16.
    const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(a, b), _mm256_add_epi16(c, d));
    // Adding 2 before the shift rounds to nearest: four samples summing to 10 give 12 >> 2 = 3.
    return _mm256_srli_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(2)), 2);
}

// R, G and B of 16 pixels starting at x, at the samples' depth.
inline void Demosaic16Step(const std::uint16_t* up, const std::uint16_t* cur, const std::uint16_t* down,
                           std::uint32_t x, __m256i mask, bool redRow, __m256i& red, __m256i& green,
                           __m256i& blue) {
    // Reads columns x - 1 to x + 16 of the rows, so the caller must leave one column on each side
    // of the 16 pixels. The neighbours are chosen as in the 8-bit kernel, with means taken at full
    // depth so that any narrowing happens after the rounding.
    const __m256i c = Load16x16(cur + x), l = Load16x16(cur + x - 1), r = Load16x16(cur + x + 1);
    const __m256i u = Load16x16(up + x), d = Load16x16(down + x);
    const __m256i cross = Mean4Words(l, r, u, d);
    const __m256i diagonal =
        Mean4Words(Load16x16(up + x - 1), Load16x16(up + x + 1), Load16x16(down + x - 1), Load16x16(down + x + 1));
    green = _mm256_blendv_epi8(c, cross, mask);
    const __m256i own = _mm256_blendv_epi8(_mm256_avg_epu16(l, r), c, mask);
    const __m256i other = _mm256_blendv_epi8(_mm256_avg_epu16(u, d), diagonal, mask);
    // The row's own colour is red or blue for the whole row, so a scalar choice suffices here; the
    // mask has already settled the choice per column.
    red = redRow ? own : other;
    blue = redRow ? other : own;
}

// 32 words shifted down to 32 bytes, in order.
inline __m256i NarrowWords(__m256i a, __m256i b, __m128i shift) {
    // The pack works per lane and 0xD8 puts the pieces back in order. It also saturates, so shift
    // must bring the samples down to 8 bits: 12-bit samples need 4, which turns 4095 into 255.
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(_mm256_srl_epi16(a, shift), _mm256_srl_epi16(b, shift)), 0xD8);
}

// Runs two 16-pixel steps to fill the 32 bytes per colour that the 8-bit store routine takes, so
// both depths share one output path. Returns the first pixel not written, 1 if no step fits.
template <int kOutput>
std::uint32_t Demosaic16To8As(const std::uint16_t* up, const std::uint16_t* cur, const std::uint16_t* down,
                              std::uint32_t width, unsigned siteParity, bool redRow, unsigned shift,
                              std::uint8_t* dst) {
    alignas(32) std::uint16_t maskWords[16];
    for (int i = 0; i < 16; ++i) {
        // Word i stands for column x + i. x stays odd, and the second half at x + 16 has the same
        // parity, so both halves use this mask.
        maskWords[i] = static_cast<unsigned>((1 + i) & 1) == siteParity ? 0xFFFF : 0;
    }
    const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(maskWords));
    const __m128i sh = _mm_cvtsi32_si128(static_cast<int>(shift));
    std::uint32_t x = 1;
    // The second half reads up to column x + 32, hence the same bound as in the 8-bit loop.
    for (; x + 33 <= width; x += 32) {
        __m256i r0, g0, b0, r1, g1, b1;
        Demosaic16Step(up, cur, down, x, mask, redRow, r0, g0, b0);
        Demosaic16Step(up, cur, down, x + 16, mask, redRow, r1, g1, b1);
        Emit32<kOutput>(NarrowWords(r0, r1, sh), NarrowWords(g0, g1, sh), NarrowWords(b0, b1, sh), dst, x);
    }
    return x;
}

std::uint32_t Demosaic16To8(const std::uint16_t* up, const std::uint16_t* cur, const std::uint16_t* down,
                            std::uint32_t width, unsigned siteParity, bool redRow, unsigned shift,
                            int output, std::uint8_t* dst) {
    return WithOutput(output, [&](auto layout) {
        return Demosaic16To8As<decltype(layout)::value>(up, cur, down, width, siteParity, redRow, shift, dst);
    });
}

// 16 pixels of R, G, B and A words as 4-word pixels, in order, into the four vectors of out.
inline void InterleaveWords4(__m256i r, __m256i g, __m256i b, __m256i a, __m256i out[4]) {
    // Two rounds of unpacks, first words into pairs and then pairs into pixels, build 4-word
    // pixels inside each lane; the lane permutes at the end put pixels 0-7 before 8-15.
    const __m256i rgLow = _mm256_unpacklo_epi16(r, g), rgHigh = _mm256_unpackhi_epi16(r, g);
    const __m256i baLow = _mm256_unpacklo_epi16(b, a), baHigh = _mm256_unpackhi_epi16(b, a);
    // Each holds two pixels of each half: 0-1 | 8-9, 2-3 | 10-11, 4-5 | 12-13, 6-7 | 14-15.
    const __m256i q0 = _mm256_unpacklo_epi32(rgLow, baLow), q1 = _mm256_unpackhi_epi32(rgLow, baLow);
    const __m256i q2 = _mm256_unpacklo_epi32(rgHigh, baHigh), q3 = _mm256_unpackhi_epi32(rgHigh, baHigh);
    out[0] = _mm256_permute2x128_si256(q0, q1, 0x20);
    out[1] = _mm256_permute2x128_si256(q2, q3, 0x20);
    out[2] = _mm256_permute2x128_si256(q0, q1, 0x31);
    out[3] = _mm256_permute2x128_si256(q2, q3, 0x31);
}

std::uint32_t Demosaic16ToWords(const std::uint16_t* up, const std::uint16_t* cur,
                                const std::uint16_t* down, std::uint32_t width, unsigned siteParity,
                                bool redRow, unsigned channels, bool blueFirst, std::uint16_t alpha,
                                std::uint8_t* dst) {
    alignas(32) std::uint16_t maskWords[16];
    for (int i = 0; i < 16; ++i) {
        maskWords[i] = static_cast<unsigned>((1 + i) & 1) == siteParity ? 0xFFFF : 0;
    }
    const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(maskWords));
    // Used as the fourth word of every pixel in both layouts; with three channels it is shuffled
    // away again, which lets both share one interleave.
    const __m256i opaque = _mm256_set1_epi16(static_cast<short>(alpha));
    // Three channels: the fourth word of every pixel dropped, 12 of 16 bytes in each half, then
    // the two halves' 24 bytes joined; each 32-byte store's last 8 bytes are rewritten after it.
    const __m256i dropFourth = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1));
    // Moves the 12 kept bytes of the high half up against those of the low half. The last two
    // entries pick a double word that the shuffle has zeroed, so bytes 24-31 of each store are
    // zeros.
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    const std::uint64_t pixelBytes = 2 * channels;
    std::uint32_t x = 1;
    // The three-channel stores reach 8 bytes (two pixels) past their 16 pixels.
    const std::uint32_t margin = channels == 3 ? 2 : 0;
    // The loads alone need x + 16 <= width - 1. With three channels the last store starts at byte
    // 72 and ends at 104, 8 past the 96 of this step, so it zeroes part of pixels x + 16 and x +
    // 17. The margin keeps these inside the row, and they lie beyond the returned x, so the next
    // step or the caller has yet to write them.
    for (; x + 17 + margin <= width; x += 16) {
        __m256i red, green, blue;
        Demosaic16Step(up, cur, down, x, mask, redRow, red, green, blue);
        __m256i pixels[4];
        InterleaveWords4(blueFirst ? blue : red, green, blueFirst ? red : blue, opaque, pixels);
        std::uint8_t* out = dst + pixelBytes * x;
        for (int k = 0; k < 4; ++k) {
            if (channels == 4) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * k), pixels[k]);
            } else {
                // The stores must run in ascending k: each one covers the 8 zero bytes its
                // predecessor left behind its 24.
                const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(pixels[k], dropFourth), join);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 24 * k), packed);
            }
        }
    }
    return x;
}

// ---- Byte lookups and grouped rows

// The table as 16 rows of 16 entries: one shuffle per row looks up the low nibble, then a tree
// of blends keyed by the four high bits picks the row.
std::uint64_t LookUpBytes(std::uint8_t* bytes, std::uint64_t count, const std::uint8_t table[256],
                          bool keepFourth) {
    // Bytes whose top bit is set in keep keep their value (the alpha of 4-byte pixels).
    const __m256i keep = keepFourth ? _mm256_set1_epi32(static_cast<int>(0xFF000000u)) : _mm256_setzero_si256();
    // Each row sits in both lanes, as the shuffle can reach just the 16 bytes of its own lane.
    __m256i rows[16];
    for (int k = 0; k < 16; ++k) {
        rows[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * k)));
    }
    // The high nibble has to be cleared before the shuffle, which returns 0 for an index byte with
    // bit 7 set and not the table entry.
    const __m256i lowNibble = _mm256_set1_epi8(0x0F);
    std::uint64_t i = 0;
    // Works in place: the 32 bytes are loaded before they are overwritten. Up to 31 bytes at the
    // end stay unchanged, and the returned count, a multiple of 32, tells the caller where to go
    // on.
    for (; i + 32 <= count; i += 32) {
        PrefetchAhead(bytes + i);
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
        const __m256i low = _mm256_and_si256(v, lowNibble);
        // Unrolled by hand (not left to the optimisation level) so that every level stays in a
        // register.
        __m256i level[16];
#pragma GCC unroll 16
        for (int k = 0; k < 16; ++k) {
            // level[k] is the answer for each byte if its high nibble were k; the blends below
            // throw away 15 of the 16 candidates.
            level[k] = _mm256_shuffle_epi8(rows[k], low);
        }
        // blendv looks at bit 7 of every byte: shifting by 3, 2, 1 and 0 puts bits 4, 5, 6 and 7
        // of the index there.
        const __m256i bit4 = _mm256_slli_epi16(v, 3), bit5 = _mm256_slli_epi16(v, 2), bit6 = _mm256_slli_epi16(v, 1);
#pragma GCC unroll 8
        // Each round halves the candidates. For index 0xB7, row 11 passes through level[5] (bit 4
        // set), level[2] (bit 5 set) and level[1] (bit 6 clear), and bit 7 picks it at the end:
        // entry 7 of row 11, which is table[183]. Writing level[k] in place works because later
        // turns read from 2 * k on, past what has been written. The 16-bit shifts spill bits into
        // the neighbouring byte, but never into its bit 7.
        for (int k = 0; k < 8; ++k) {
            level[k] = _mm256_blendv_epi8(level[2 * k], level[2 * k + 1], bit4);
        }
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            level[k] = _mm256_blendv_epi8(level[2 * k], level[2 * k + 1], bit5);
        }
        level[0] = _mm256_blendv_epi8(level[0], level[1], bit6);
        level[1] = _mm256_blendv_epi8(level[2], level[3], bit6);
        // Bit 7 of the index is already where the blend looks, so v itself serves as the mask.
        const __m256i looked = _mm256_blendv_epi8(level[0], level[1], v);
        // The kept bytes are those at offset 3 of each 4. This matches i % 4 == 3 because i moves
        // in steps of 32, provided that bytes starts on a pixel.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes + i), _mm256_blendv_epi8(looked, v, keep));
    }
    return i;
}

// 32 samples a step from 40 or 48 bytes: four loads of 8 samples each (two groups of 5 bytes or
// four of 3), their high bytes shuffled into the quarters of one store.
std::uint64_t GroupHighBytes(const std::uint8_t* src, std::uint64_t count, unsigned bits,
                             std::uint8_t* dst) {
    const bool forty = bits == 10;
    const std::uint64_t groupBytes = forty ? 5 : 3, groupSamples = forty ? 4 : 2;
    // Skips the byte of low bits that ends each group: bytes 4 and 9 at 10 bits; 2, 5 and 8 at 12
    // bits. The eight high bytes go to the lower half of the lane and zeros to the upper half.
    const __m256i first = _mm256_broadcastsi128_si256(
        forty ? _mm_setr_epi8(0, 1, 2, 3, 5, 6, 7, 8, -1, -1, -1, -1, -1, -1, -1, -1)
              : _mm_setr_epi8(0, 1, 3, 4, 6, 7, 9, 10, -1, -1, -1, -1, -1, -1, -1, -1));
    // The same selection into the upper half, so that the two shuffles fill disjoint bytes and can
    // be joined with an OR.
    const __m256i second = _mm256_broadcastsi128_si256(
        forty ? _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, 3, 5, 6, 7, 8)
              : _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 3, 4, 6, 7, 9, 10));
    const std::uint64_t eighth = forty ? 10 : 12;  // bytes of 8 samples
    // Whole groups only: 50 samples at 10 bits are 12 groups, or 60 bytes, and the last two
    // samples are not counted.
    const std::uint64_t inBytes = count / groupSamples * groupBytes;
    std::uint64_t in = 0, out = 0;
    // The last load of a step reads 16 bytes from its last 8 samples' start (6 or 4 past the step).
    for (; in + 3 * eighth + 16 <= inBytes; in += 4 * eighth, out += 32) {
        PrefetchAhead(src + in);
        // Samples 0-7 and 16-23 go here and samples 8-15 and 24-31 in odd. Each lane then receives
        // 16 consecutive samples, and the store needs no lane permute.
        const __m256i even = _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(src + in)),
                                                     Load16(src + in + 2 * eighth), 1);
        const __m256i odd = _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(src + in + eighth)),
                                                    Load16(src + in + 3 * eighth), 1);
        Put32(dst + out, _mm256_or_si256(_mm256_shuffle_epi8(even, first), _mm256_shuffle_epi8(odd, second)));
    }
    // in and out have moved by whole groups, so the 16-byte kernel can start afresh on the
    // remaining samples.
    return out + GroupHighBytesXmm(src + in, count - out, bits, dst + out);
}

// 16 samples a step: two 8-sample loads, one in each half.
std::uint64_t GroupToWords(const std::uint8_t* src, std::uint64_t count, unsigned bits,
                           std::uint8_t* dst) {
    const int kind = bits == 10 ? 0 : 1;
    const int lowBits = static_cast<int>(bits) - 8;
    const std::uint64_t groupBytes = bits == 10 ? 5 : 3, groupSamples = bits == 10 ? 4 : 2;
    // Bytes of 8 samples: two groups of 5 or four groups of 3, so 10 or 12.
    const std::uint64_t stepBytes = 8 / groupSamples * groupBytes;
    const std::uint64_t inBytes = count / groupSamples * groupBytes;
    const __m256i high = Broadcast16(kGroup.high[kind]), low = Broadcast16(kGroup.low[kind]);
    const __m256i multiply = Broadcast16(kGroup.multiply[kind]);
    // Keeps the 2 or 4 low bits of a sample, as the byte they come from also holds those of its
    // group neighbours.
    const __m256i lowMask = _mm256_set1_epi16(static_cast<short>((1 << lowBits) - 1));
    std::uint64_t i = 0, offset = 0;
    // The second load reads 16 bytes from stepBytes on, past the 8 samples it uses, so the byte
    // bound is stricter than the sample bound near the end of the row.
    for (; i + 16 <= count && offset + stepBytes + 16 <= inBytes; i += 16, offset += 2 * stepBytes) {
        PrefetchAhead(src + offset);
        const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(src + offset)),
                                                  Load16(src + offset + stepBytes), 1);
        // A sample is its high byte shifted up, with the low bits from the group's shared byte
        // filled in. At 10 bits, high byte 0xAB and low bits 2 give 0x2AC | 2 = 0x2AE.
        const __m256i top = _mm256_slli_epi16(_mm256_shuffle_epi8(v, high), lowBits);
        // The multiply stands in for a shift that differs from word to word: it lifts each
        // sample's low bits to the top of the low byte, from where one common shift brings them
        // down to bit 0.
        const __m256i bottom = _mm256_and_si256(
            _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_shuffle_epi8(v, low), multiply), 8 - lowBits), lowMask);
        Put32(dst + 2 * i, _mm256_or_si256(top, bottom));
    }
    return i + GroupWordsXmm(src + offset, count - i, bits, dst + 2 * i);
}

// ---- Quarter turns (see StripKernel in simd.h)

// 32-byte vectors: the two 128-bit lanes hold rows i and i + Rows / 2, so that the in-lane
// transposes above leave whole destination rows of Rows pixels.
inline __m256i Load2x128(const std::uint8_t* low, const std::uint8_t* high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(low)), Load16(high), 1);
}
inline void Store256(std::uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// Streaming stores (aligned destinations only) write whole lines without reading them first.
template <bool kStream>
inline void Put256(std::uint8_t* p, __m256i v) {
    // The choice is a template constant, so the store loop carries no branch. The streaming form
    // faults unless p is a multiple of 32.
    if (kStream) {
        _mm256_stream_si256(reinterpret_cast<__m256i*>(p), v);
    } else {
        Store256(p, v);
    }
}

// Expects row i in the low lane of r[i] and row i + 4 in the high lane. Afterwards r[k] holds
// column k of rows 0-7 in order, which is one destination row.
inline void Transpose4x4x32(__m256i* r) {
    const __m256i a0 = _mm256_unpacklo_epi32(r[0], r[1]), a1 = _mm256_unpackhi_epi32(r[0], r[1]);
    const __m256i a2 = _mm256_unpacklo_epi32(r[2], r[3]), a3 = _mm256_unpackhi_epi32(r[2], r[3]);
    r[0] = _mm256_unpacklo_epi64(a0, a2);
    r[1] = _mm256_unpackhi_epi64(a0, a2);
    r[2] = _mm256_unpacklo_epi64(a1, a3);
    r[3] = _mm256_unpackhi_epi64(a1, a3);
}

// Three rounds join 2, 4 and then 8 rows while the columns per vector half drop from 4 to 2 to 1.
// Here rows i and i + 8 share r[i], and r[k] ends as column k of 16 rows.
inline void Transpose8x8x16(__m256i* r) {
    __m256i a[8], b[8];
#pragma GCC unroll 16
    for (int i = 0; i < 4; ++i) {
        a[2 * i] = _mm256_unpacklo_epi16(r[2 * i], r[2 * i + 1]);
        a[2 * i + 1] = _mm256_unpackhi_epi16(r[2 * i], r[2 * i + 1]);
    }
#pragma GCC unroll 16
    for (int h = 0; h < 2; ++h) {
        // b[0] to b[3] hold column pairs 0-1, 2-3, 4-5 and 6-7 of rows 0-3, and b[4] to b[7] the
        // same pairs of rows 4-7, so the last round joins b[j] with b[4 + j].
        b[4 * h + 0] = _mm256_unpacklo_epi32(a[4 * h], a[4 * h + 2]);
        b[4 * h + 1] = _mm256_unpackhi_epi32(a[4 * h], a[4 * h + 2]);
        b[4 * h + 2] = _mm256_unpacklo_epi32(a[4 * h + 1], a[4 * h + 3]);
        b[4 * h + 3] = _mm256_unpackhi_epi32(a[4 * h + 1], a[4 * h + 3]);
    }
#pragma GCC unroll 16
    for (int j = 0; j < 4; ++j) {
        r[2 * j] = _mm256_unpacklo_epi64(b[j], b[4 + j]);
        r[2 * j + 1] = _mm256_unpackhi_epi64(b[j], b[4 + j]);
    }
}

// The same scheme with a fourth round for bytes. After the rounds, a holds pairs of rows with 8
// columns, b four rows with 4 columns and c eight rows with 2 columns, per lane; r[k] ends as
// column k of 32 rows.
inline void Transpose16x16x8(__m256i* r) {
    __m256i a[16], b[16], c[16];
#pragma GCC unroll 16
    for (int i = 0; i < 8; ++i) {
        a[i] = _mm256_unpacklo_epi8(r[2 * i], r[2 * i + 1]);
        a[8 + i] = _mm256_unpackhi_epi8(r[2 * i], r[2 * i + 1]);
    }
#pragma GCC unroll 16
    for (int h = 0; h < 2; ++h) {
#pragma GCC unroll 16
        for (int i = 0; i < 4; ++i) {
            b[8 * h + i] = _mm256_unpacklo_epi16(a[8 * h + 2 * i], a[8 * h + 2 * i + 1]);
            b[8 * h + 4 + i] = _mm256_unpackhi_epi16(a[8 * h + 2 * i], a[8 * h + 2 * i + 1]);
        }
    }
#pragma GCC unroll 16
    for (int g = 0; g < 4; ++g) {
#pragma GCC unroll 16
        for (int j = 0; j < 2; ++j) {
            // b[4 * g + i] holds columns 4g to 4g + 3 of rows 4i to 4i + 3, so neighbours in b
            // join into eight rows. c[2 * p] and c[2 * p + 1] then hold columns 2p and 2p + 1 for
            // the upper and lower eight rows.
            c[4 * g + j] = _mm256_unpacklo_epi32(b[4 * g + 2 * j], b[4 * g + 2 * j + 1]);
            c[4 * g + 2 + j] = _mm256_unpackhi_epi32(b[4 * g + 2 * j], b[4 * g + 2 * j + 1]);
        }
    }
#pragma GCC unroll 16
    for (int p = 0; p < 8; ++p) {
        r[2 * p] = _mm256_unpacklo_epi64(c[2 * p], c[2 * p + 1]);
        r[2 * p + 1] = _mm256_unpackhi_epi64(c[2 * p], c[2 * p + 1]);
    }
}

// Blocks of 32 rows x 16 bytes. Row offsets advance by additions: the multiplications of an
// unrolled loop would take more scalar registers than there are.
void Strip8(const std::uint8_t* src, std::ptrdiff_t ss, std::uint8_t* dst, std::ptrdiff_t ds,
            std::uint32_t blocks) {
    // Distance from row i to row i + 16, which shares its vector. It is signed like the stride, so
    // a source walked from the bottom up works unchanged.
    const std::ptrdiff_t half = 16 * ss;
    std::ptrdiff_t in = 0;
    for (std::uint32_t b = 0; b < blocks; ++b) {
        __m256i r[16];
#pragma GCC unroll 16
        // The loop advances in by 16 rows while also reading the 16 below them; the addition of
        // half afterwards skips those, so that the next block starts 32 rows on.
        for (int i = 0; i < 16; ++i, in += ss) {
            r[i] = Load2x128(src + in, src + in + half);
        }
        in += half;
        Transpose16x16x8(r);
        // A block is 32 one-byte pixels wide in the destination, so block b starts 32 * b bytes
        // into every row.
        std::ptrdiff_t out = 32 * std::ptrdiff_t(b);
#pragma GCC unroll 16
        for (int k = 0; k < 16; ++k, out += ds) {
            Store256(dst + out, r[k]);
        }
    }
}

// Blocks of 16 rows x 8 words.
void Strip16(const std::uint8_t* src, std::ptrdiff_t ss, std::uint8_t* dst, std::ptrdiff_t ds,
             std::uint32_t blocks) {
    // Eight rows apart: 16 rows of 2-byte pixels again fill one 32-byte vector per destination
    // row.
    const std::ptrdiff_t half = 8 * ss;
    std::ptrdiff_t in = 0;
    for (std::uint32_t b = 0; b < blocks; ++b) {
        __m256i r[8];
#pragma GCC unroll 16
        for (int i = 0; i < 8; ++i, in += ss) {
            r[i] = Load2x128(src + in, src + in + half);
        }
        in += half;
        Transpose8x8x16(r);
        std::ptrdiff_t out = 32 * std::ptrdiff_t(b);
#pragma GCC unroll 16
        for (int k = 0; k < 8; ++k, out += ds) {
            Store256(dst + out, r[k]);
        }
    }
}

// Blocks of 8 rows x 8 double words: columns 0-3 and 4-7 transposed apart.
template <bool kStream>
void StripWords32(const std::uint8_t* src, std::ptrdiff_t ss, std::uint8_t* dst, std::ptrdiff_t ds,
                  std::uint32_t blocks) {
    // Four rows apart: 8 rows of 4-byte pixels make up one destination vector.
    const std::ptrdiff_t half = 4 * ss;
    std::ptrdiff_t in = 0;
    for (std::uint32_t b = 0; b < blocks; ++b) {
        __m256i left[4], right[4];
#pragma GCC unroll 16
        for (int i = 0; i < 4; ++i, in += ss) {
            left[i] = Load2x128(src + in, src + in + half);
            // The second 16 bytes of the same rows, columns 4-7, which become destination rows
            // 4-7.
            right[i] = Load2x128(src + in + 16, src + in + half + 16);
        }
        in += half;
        Transpose4x4x32(left);
        Transpose4x4x32(right);
        std::ptrdiff_t out = 32 * std::ptrdiff_t(b);
#pragma GCC unroll 16
        for (int k = 0; k < 4; ++k, out += ds) {
            // Writes destination rows k and k + 4 in one turn. Blocks lie 32 bytes apart, so if
            // each row of the strip starts on a 32-byte boundary, every store here is aligned as
            // streaming demands.
            Put256<kStream>(dst + out, left[k]);
            Put256<kStream>(dst + out + 4 * ds, right[k]);
        }
    }
}

// Blocks of 8 rows x 8 three-byte pixels: each 24-byte row piece is read as bytes 0-15 and
// 8-23, widened to 32-bit lanes, transposed as above and narrowed back to 24 bytes. Every
// block but the strip's last stores 32 bytes per row, the 8 beyond its own being rewritten by
// the next block.
void Strip24(const std::uint8_t* src, std::ptrdiff_t ss, std::uint8_t* dst, std::ptrdiff_t ds,
             std::uint32_t blocks) {
    // Spreads pixels 0-3, bytes 0-11 of the row piece, to one per double word with a zero fourth
    // byte, so that the 32-bit transpose can move whole pixels.
    const __m256i widenLeft = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                               0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    // Pixels 4-7 begin at byte 12 of the piece, which is index 4 of a load from byte 8. Loading
    // from byte 12 itself would reach byte 28, past the 24 bytes of the block.
    const __m256i widenRight = _mm256_setr_epi8(4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1,  //
                                                4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    const __m256i narrow = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                            0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    // The six double words with pixel data go first; the zeroed ones, 3 and 7, end up in bytes
    // 24-31.
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    const std::ptrdiff_t half = 4 * ss;
    std::ptrdiff_t in = 0;
    for (std::uint32_t b = 0; b < blocks; ++b) {
        __m256i left[4], right[4];
#pragma GCC unroll 16
        for (int i = 0; i < 4; ++i, in += ss) {
            left[i] = _mm256_shuffle_epi8(Load2x128(src + in, src + in + half), widenLeft);
            right[i] = _mm256_shuffle_epi8(Load2x128(src + in + 8, src + in + half + 8), widenRight);
        }
        in += half;
        Transpose4x4x32(left);
        Transpose4x4x32(right);
        // Eight pixels of 3 bytes make 24 bytes per block, so full 32-byte stores of neighbouring
        // blocks overlap by 8.
        std::ptrdiff_t out = 24 * std::ptrdiff_t(b);
        const bool last = b + 1 == blocks;
#pragma GCC unroll 16
        for (int k = 0; k < 8; ++k, out += ds) {
            const __m256i v =
                _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(k < 4 ? left[k] : right[k - 4], narrow), join);
            // The blocks must be written in ascending order, since the zeros a full store leaves
            // in its last 8 bytes are replaced by the next block. The last block has no successor,
            // so it writes exactly 16 + 8 bytes and whatever lies beside the strip keeps its
            // value.
            if (!last) {
                Store256(dst + out, v);
            } else {
                Put16(dst + out, _mm256_castsi256_si128(v));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + out + 16), _mm256_extracti128_si256(v, 1));
            }
        }
    }
}


// Gives the plain-store variant the non-template signature of a StripFunction; it accepts any
// destination alignment.
void Strip32(const std::uint8_t* src, std::ptrdiff_t ss, std::uint8_t* dst, std::ptrdiff_t ds, std::uint32_t blocks) {
    StripWords32<false>(src, ss, dst, ds, blocks);
}

// Needs dst and ds to be multiples of 32, as a streaming store to an unaligned address faults.
void Strip32Stream(const std::uint8_t* src, std::ptrdiff_t ss, std::uint8_t* dst, std::ptrdiff_t ds,
                   std::uint32_t blocks) {
    StripWords32<true>(src, ss, dst, ds, blocks);
}

}  // namespace avx2
}  // namespace torv_ipl_impl
