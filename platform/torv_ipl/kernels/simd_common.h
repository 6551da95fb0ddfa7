#pragma once
// Helpers and 16-byte kernels shared by the level files, and nothing else includes it. Each
// level file is compiled with its own level's instructions (see CMakeLists.txt); everything
// here goes into that level's namespace, named from those instructions, so every level gets its
// own copy in its own encoding and the linker can never merge one level's copy into another's
// code. The AVX2 kernels use the 16-byte kernels for the pixels left after their last 32-byte
// step.
//
// Nothing here may need code to run when the library loads (constant tables are constexpr):
// the level files' code must only run once the machine is known to have the level.

#include <immintrin.h>

#include <cstdint>
#include <type_traits>

#if defined(__AVX512BW__) && defined(__AVX512VBMI__)
#define TORV_SIMD_LEVEL avx512
#elif defined(__AVX2__)
#define TORV_SIMD_LEVEL avx2
#elif defined(__SSSE3__)
#define TORV_SIMD_LEVEL ssse3
#else
#error "simd_common.h is for the level files, each compiled with its level's instructions"
#endif

namespace torv_ipl_impl {
namespace TORV_SIMD_LEVEL {

// Asks for the line a page after p (as simd.h's PrefetchAhead, of which this is the level's
// own copy).
inline void PrefetchAhead(const void* p) {
    constexpr std::uintptr_t kDistance = 4096;
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p) + kDistance));
}

inline __m128i Load16(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Put16(std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// ---- Demosaic of 8-bit mosaics, 16 pixels a step

// Byte masks of the interleaving of 16 R, G and B bytes into 48 bytes of RGB.
struct InterleaveMasks {
    alignas(16) std::uint8_t m[3][3][16] = {};  // [output block][source channel][byte]
    constexpr InterleaveMasks() {
        for (int block = 0; block < 3; ++block) {
            for (int source = 0; source < 3; ++source) {
                for (int t = 0; t < 16; ++t) {
                    const int j = 16 * block + t;
                    m[block][source][t] = (j % 3 == source) ? static_cast<std::uint8_t>(j / 3) : 0x80;
                }
            }
        }
    }
};
inline constexpr InterleaveMasks kInterleave{};

inline void Interleave3(__m128i a, __m128i b, __m128i c, std::uint8_t* dst) {
    for (int block = 0; block < 3; ++block) {
        const __m128i ma = _mm_load_si128(reinterpret_cast<const __m128i*>(kInterleave.m[block][0]));
        const __m128i mb = _mm_load_si128(reinterpret_cast<const __m128i*>(kInterleave.m[block][1]));
        const __m128i mc = _mm_load_si128(reinterpret_cast<const __m128i*>(kInterleave.m[block][2]));
        const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, ma), _mm_shuffle_epi8(b, mb)),
                                       _mm_shuffle_epi8(c, mc));
        Put16(dst + 16 * block, v);
    }
}

// 16 pixels of four bytes each: a, b, c and an opaque fourth byte.
inline void Interleave4(__m128i a, __m128i b, __m128i c, std::uint8_t* dst) {
    const __m128i opaque = _mm_set1_epi8(-1);
    const __m128i ab0 = _mm_unpacklo_epi8(a, b), ab1 = _mm_unpackhi_epi8(a, b);
    const __m128i cd0 = _mm_unpacklo_epi8(c, opaque), cd1 = _mm_unpackhi_epi8(c, opaque);
    Put16(dst, _mm_unpacklo_epi16(ab0, cd0));
    Put16(dst + 16, _mm_unpackhi_epi16(ab0, cd0));
    Put16(dst + 32, _mm_unpacklo_epi16(ab1, cd1));
    Put16(dst + 48, _mm_unpackhi_epi16(ab1, cd1));
}

inline __m128i Mean4(__m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
    const __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                                     _mm_add_epi16(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero)));
    const __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)),
                                     _mm_add_epi16(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(d, zero)));
    return _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(lo, two), 2), _mm_srli_epi16(_mm_add_epi16(hi, two), 2));
}

inline __m128i Blend(__m128i notSite, __m128i site, __m128i mask) {
    return _mm_or_si128(_mm_and_si128(mask, site), _mm_andnot_si128(mask, notSite));
}

inline __m128i Luma16(__m128i r, __m128i g, __m128i b) {
    const __m128i zero = _mm_setzero_si128();
    auto half = [&](__m128i rr, __m128i gg, __m128i bb) {
        __m128i s = _mm_mullo_epi16(rr, _mm_set1_epi16(77));
        s = _mm_add_epi16(s, _mm_mullo_epi16(gg, _mm_set1_epi16(150)));
        s = _mm_add_epi16(s, _mm_mullo_epi16(bb, _mm_set1_epi16(29)));
        return _mm_srli_epi16(_mm_add_epi16(s, _mm_set1_epi16(128)), 8);
    };
    const __m128i lo = half(_mm_unpacklo_epi8(r, zero), _mm_unpacklo_epi8(g, zero), _mm_unpacklo_epi8(b, zero));
    const __m128i hi = half(_mm_unpackhi_epi8(r, zero), _mm_unpackhi_epi8(g, zero), _mm_unpackhi_epi8(b, zero));
    return _mm_packus_epi16(lo, hi);
}

// Output codes: 0 RGB, 1 BGR, 2 luma, 3 RGBa, 4 BGRa.
inline std::uint32_t OutputBytes(int output) { return output == 2 ? 1u : (output >= 3 ? 4u : 3u); }

// Runs body(std::integral_constant<int, output>{}): the layout is chosen once per row, and each
// layout's loop gets its stores inlined instead of a call that picks them in every step.
template <typename Body>
inline auto WithOutput(int output, Body body) {
    switch (output) {
    case 0: return body(std::integral_constant<int, 0>{});
    case 1: return body(std::integral_constant<int, 1>{});
    case 3: return body(std::integral_constant<int, 3>{});
    case 4: return body(std::integral_constant<int, 4>{});
    default: return body(std::integral_constant<int, 2>{});
    }
}

// 16 pixels from x on, in the layout of output kOutput.
template <int kOutput>
inline void Emit(__m128i r, __m128i g, __m128i b, std::uint8_t* dst, std::uint32_t x) {
    if constexpr (kOutput == 0) {
        Interleave3(r, g, b, dst + 3 * std::uint64_t(x));
    } else if constexpr (kOutput == 1) {
        Interleave3(b, g, r, dst + 3 * std::uint64_t(x));
    } else if constexpr (kOutput == 3) {
        Interleave4(r, g, b, dst + 4 * std::uint64_t(x));
    } else if constexpr (kOutput == 4) {
        Interleave4(b, g, r, dst + 4 * std::uint64_t(x));
    } else {
        Put16(dst + x, Luma16(r, g, b));
    }
}

template <int kOutput>
inline std::uint32_t Demosaic8XmmAs(const std::uint8_t* up, const std::uint8_t* cur, const std::uint8_t* down,
                                    std::uint32_t width, unsigned siteParity, bool redRow, std::uint8_t* dst) {
    // Lane i holds column x + i with x odd, so its parity is (1 + i) & 1.
    alignas(16) std::uint8_t maskBytes[16];
    for (int i = 0; i < 16; ++i) {
        maskBytes[i] = static_cast<unsigned>((1 + i) & 1) == siteParity ? 0xFF : 0;
    }
    const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(maskBytes));
    std::uint32_t x = 1;
    for (; x + 17 <= width; x += 16) {
        const __m128i c = Load16(cur + x), l = Load16(cur + x - 1), r = Load16(cur + x + 1);
        const __m128i u = Load16(up + x), d = Load16(down + x);
        const __m128i cross = Mean4(l, r, u, d);
        const __m128i diagonal = Mean4(Load16(up + x - 1), Load16(up + x + 1), Load16(down + x - 1), Load16(down + x + 1));
        const __m128i green = Blend(c, cross, mask);
        const __m128i own = Blend(_mm_avg_epu8(l, r), c, mask);
        const __m128i other = Blend(_mm_avg_epu8(u, d), diagonal, mask);
        Emit<kOutput>(redRow ? own : other, green, redRow ? other : own, dst, x);
    }
    return x;
}

inline std::uint32_t Demosaic8Xmm(const std::uint8_t* up, const std::uint8_t* cur, const std::uint8_t* down,
                                  std::uint32_t width, unsigned siteParity, bool redRow, int output,
                                  std::uint8_t* dst) {
    return WithOutput(output, [&](auto layout) {
        return Demosaic8XmmAs<decltype(layout)::value>(up, cur, down, width, siteParity, redRow, dst);
    });
}

// ---- Narrowing, unpacking and grouped rows, 16 bytes a step

inline std::uint64_t Narrow16To8Xmm(const std::uint8_t* src, std::uint8_t* dst, std::uint64_t count,
                                    std::uint16_t mask, unsigned shift) {
    const __m128i m = _mm_set1_epi16(static_cast<short>(mask));
    const __m128i sh = _mm_cvtsi32_si128(static_cast<int>(shift));
    std::uint64_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i a = _mm_srl_epi16(_mm_and_si128(Load16(src + 2 * i), m), sh);
        const __m128i b = _mm_srl_epi16(_mm_and_si128(Load16(src + 2 * i + 16), m), sh);
        Put16(dst + i, _mm_packus_epi16(a, b));
    }
    return i;
}

// Word-forming shuffles and per-lane multipliers that bring every sample of a 10- or 12-bit
// stream to the top of a 16-bit lane: 8 samples from 10 (or 12) bytes.
struct StreamMasks {
    alignas(16) std::uint8_t shuffle[2][16] = {};
    alignas(16) std::uint16_t multiply[2][8] = {};
    constexpr StreamMasks() {
        for (int lane = 0; lane < 8; ++lane) {
            // 10 bits: groups of 4 samples in 5 bytes; 12 bits: groups of 2 in 3 bytes.
            const int b10 = 5 * (lane / 4) + lane % 4, b12 = 3 * (lane / 2) + lane % 2;
            shuffle[0][2 * lane] = static_cast<std::uint8_t>(b10);
            shuffle[0][2 * lane + 1] = static_cast<std::uint8_t>(b10 + 1);
            shuffle[1][2 * lane] = static_cast<std::uint8_t>(b12);
            shuffle[1][2 * lane + 1] = static_cast<std::uint8_t>(b12 + 1);
            multiply[0][lane] = static_cast<std::uint16_t>(64 >> (2 * (lane % 4)));
            multiply[1][lane] = static_cast<std::uint16_t>(lane % 2 == 0 ? 16 : 1);
        }
    }
};
inline constexpr StreamMasks kStream{};

// 8 samples of a stream as words, shifted down by down from the top of their lanes.
inline __m128i UnpackStep(const std::uint8_t* p, __m128i shuffle, __m128i multiply, int down) {
    return _mm_srli_epi16(_mm_mullo_epi16(_mm_shuffle_epi8(Load16(p), shuffle), multiply), down);
}

inline std::uint64_t UnpackStreamXmm(const std::uint8_t* src, std::uint64_t count, unsigned bits, bool toBytes,
                                     std::uint8_t* dst) {
    const int kind = bits == 10 ? 0 : 1;
    const std::uint64_t stepBytes = bits == 10 ? 10 : 12;
    const std::uint64_t available = (count * bits + 7) / 8;
    const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(kStream.shuffle[kind]));
    const __m128i multiply = _mm_load_si128(reinterpret_cast<const __m128i*>(kStream.multiply[kind]));
    const int down = toBytes ? 8 : 16 - static_cast<int>(bits);
    std::uint64_t i = 0, offset = 0;
    if (toBytes) {  // two steps per store, so that every store is a whole 16 bytes
        for (; i + 16 <= count && offset + stepBytes + 16 <= available; i += 16, offset += 2 * stepBytes) {
            Put16(dst + i, _mm_packus_epi16(UnpackStep(src + offset, shuffle, multiply, down),
                                            UnpackStep(src + offset + stepBytes, shuffle, multiply, down)));
        }
    }
    for (; i + 8 <= count && offset + 16 <= available; i += 8, offset += stepBytes) {
        const __m128i values = UnpackStep(src + offset, shuffle, multiply, down);
        if (toBytes) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(values, values));
        } else {
            Put16(dst + 2 * i, values);
        }
    }
    return i;
}

// 8 samples are two groups of 5 bytes or four of 3: the main loop shuffles the high bytes of 8
// samples from each of two loads into the halves of one 16-byte store. The rest goes 12 or 10
// samples a step (the whole groups of one load), each store's spare tail overwritten by the next.
inline std::uint64_t GroupHighBytesXmm(const std::uint8_t* src, std::uint64_t count, unsigned bits,
                                       std::uint8_t* dst) {
    const bool forty = bits == 10;
    const std::uint64_t groupBytes = forty ? 5 : 3, groupSamples = forty ? 4 : 2;
    const __m128i first = forty ? _mm_setr_epi8(0, 1, 2, 3, 5, 6, 7, 8, -1, -1, -1, -1, -1, -1, -1, -1)
                                : _mm_setr_epi8(0, 1, 3, 4, 6, 7, 9, 10, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i second = forty ? _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, 3, 5, 6, 7, 8)
                                 : _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 3, 4, 6, 7, 9, 10);
    const __m128i keep = forty ? _mm_setr_epi8(0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13, -1, -1, -1, -1)
                               : _mm_setr_epi8(0, 1, 3, 4, 6, 7, 9, 10, 12, 13, -1, -1, -1, -1, -1, -1);
    const std::uint64_t eighth = forty ? 10 : 12;  // bytes of 8 samples
    const std::uint64_t inStep = 15, outStep = forty ? 12 : 10;
    const std::uint64_t groups = count / groupSamples;
    const std::uint64_t inBytes = groups * groupBytes, outBytes = groups * groupSamples;
    std::uint64_t in = 0, out = 0;
    for (; in + eighth + 16 <= inBytes; in += 2 * eighth, out += 16) {
        PrefetchAhead(src + in);
        Put16(dst + out, _mm_or_si128(_mm_shuffle_epi8(Load16(src + in), first),
                                      _mm_shuffle_epi8(Load16(src + in + eighth), second)));
    }
    for (; in + 16 <= inBytes && out + 16 <= outBytes; in += inStep, out += outStep) {
        Put16(dst + out, _mm_shuffle_epi8(Load16(src + in), keep));
    }
    return out;
}

// Shuffles and multipliers that take 8 samples of a grouped row apart: each sample's high byte
// and its group's byte of low bits go to separate words; the multiplier lifts the sample's low
// bits to the top of the low byte's word, so that one shift brings them down to bit 0.
struct GroupMasks {
    alignas(16) std::uint8_t high[2][16] = {};
    alignas(16) std::uint8_t low[2][16] = {};
    alignas(16) std::uint16_t multiply[2][8] = {};
    constexpr GroupMasks() {
        for (int lane = 0; lane < 8; ++lane) {
            // 10 bits: groups of 4 samples in 5 bytes, low bits 2k..2k+1 of byte 4;
            // 12 bits: groups of 2 in 3 bytes, low bits 4k..4k+3 of byte 2.
            const int g40 = lane / 4, k40 = lane % 4, g24 = lane / 2, k24 = lane % 2;
            high[0][2 * lane] = static_cast<std::uint8_t>(5 * g40 + k40);
            low[0][2 * lane] = static_cast<std::uint8_t>(5 * g40 + 4);
            multiply[0][lane] = static_cast<std::uint16_t>(64 >> (2 * k40));
            high[1][2 * lane] = static_cast<std::uint8_t>(3 * g24 + k24);
            low[1][2 * lane] = static_cast<std::uint8_t>(3 * g24 + 2);
            multiply[1][lane] = static_cast<std::uint16_t>(16 >> (4 * k24));
            high[0][2 * lane + 1] = high[1][2 * lane + 1] = 0x80;  // zero
            low[0][2 * lane + 1] = low[1][2 * lane + 1] = 0x80;
        }
    }
};
inline constexpr GroupMasks kGroup{};

// Loads 8 samples from 10 (bits 10) or 12 (bits 12) bytes as words: (high << lowBits) | low.
inline std::uint64_t GroupWordsXmm(const std::uint8_t* src, std::uint64_t count, unsigned bits, std::uint8_t* dst) {
    const int kind = bits == 10 ? 0 : 1;
    const int lowBits = static_cast<int>(bits) - 8;
    const std::uint64_t groupBytes = bits == 10 ? 5 : 3, groupSamples = bits == 10 ? 4 : 2;
    const std::uint64_t stepBytes = 8 / groupSamples * groupBytes;
    const std::uint64_t inBytes = count / groupSamples * groupBytes;
    const __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(kGroup.high[kind]));
    const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(kGroup.low[kind]));
    const __m128i multiply = _mm_load_si128(reinterpret_cast<const __m128i*>(kGroup.multiply[kind]));
    const __m128i lowMask = _mm_set1_epi16(static_cast<short>((1 << lowBits) - 1));
    std::uint64_t i = 0, offset = 0;
    for (; i + 8 <= count && offset + 16 <= inBytes; i += 8, offset += stepBytes) {
        const __m128i v = Load16(src + offset);
        const __m128i top = _mm_slli_epi16(_mm_shuffle_epi8(v, high), lowBits);
        const __m128i bottom =
            _mm_and_si128(_mm_srli_epi16(_mm_mullo_epi16(_mm_shuffle_epi8(v, low), multiply), 8 - lowBits), lowMask);
        Put16(dst + 2 * i, _mm_or_si128(top, bottom));
    }
    return i;
}

}  // namespace TORV_SIMD_LEVEL
}  // namespace torv_ipl_impl
