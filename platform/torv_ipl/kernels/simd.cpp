#include "simd.h"

#include <immintrin.h>

#include <cstdlib>
#include <cstring>

namespace torv_ipl_impl {

SimdLevel ActiveSimdLevel() {
    static const SimdLevel level = [] {
        __builtin_cpu_init();
        SimdLevel best = SimdLevel::None;
        if (__builtin_cpu_supports("ssse3")) {
            best = SimdLevel::Ssse3;
        }
        if (__builtin_cpu_supports("avx2")) {
            best = SimdLevel::Avx2;
            // The compiler's check includes the operating system's support of the wide registers.
            if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi")) {
                best = SimdLevel::Avx512;
            }
        }
        if (const char* cap = std::getenv("TORV_IPL_SIMD")) {
            SimdLevel limit = best;
            if (std::strcmp(cap, "none") == 0) {
                limit = SimdLevel::None;
            } else if (std::strcmp(cap, "ssse3") == 0) {
                limit = SimdLevel::Ssse3;
            } else if (std::strcmp(cap, "avx2") == 0) {
                limit = SimdLevel::Avx2;
            }
            best = static_cast<int>(limit) < static_cast<int>(best) ? limit : best;
        }
        return best;
    }();
    return level;
}

namespace {

#define TORV_SSSE3 __attribute__((target("ssse3")))
#define TORV_AVX2 __attribute__((target("avx2")))

// Byte masks of the interleaving of 16 R, G and B bytes into 48 bytes of RGB.
struct InterleaveMasks {
    alignas(16) std::uint8_t m[3][3][16];  // [output block][source channel][byte]
    InterleaveMasks() {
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
const InterleaveMasks kInterleave;

TORV_SSSE3 inline void Interleave3(__m128i a, __m128i b, __m128i c, std::uint8_t* dst) {
    for (int block = 0; block < 3; ++block) {
        const __m128i ma = _mm_load_si128(reinterpret_cast<const __m128i*>(kInterleave.m[block][0]));
        const __m128i mb = _mm_load_si128(reinterpret_cast<const __m128i*>(kInterleave.m[block][1]));
        const __m128i mc = _mm_load_si128(reinterpret_cast<const __m128i*>(kInterleave.m[block][2]));
        const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, ma), _mm_shuffle_epi8(b, mb)),
                                       _mm_shuffle_epi8(c, mc));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * block), v);
    }
}

TORV_SSSE3 inline __m128i Mean4(__m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
    const __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                                     _mm_add_epi16(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero)));
    const __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)),
                                     _mm_add_epi16(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(d, zero)));
    return _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(lo, two), 2), _mm_srli_epi16(_mm_add_epi16(hi, two), 2));
}

TORV_SSSE3 inline __m128i Blend(__m128i notSite, __m128i site, __m128i mask) {
    return _mm_or_si128(_mm_and_si128(mask, site), _mm_andnot_si128(mask, notSite));
}

TORV_SSSE3 inline __m128i Luma16(__m128i r, __m128i g, __m128i b) {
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

// 16 pixels of four bytes each: a, b, c and an opaque fourth byte.
TORV_SSSE3 inline void Interleave4(__m128i a, __m128i b, __m128i c, std::uint8_t* dst) {
    const __m128i opaque = _mm_set1_epi8(-1);
    const __m128i ab0 = _mm_unpacklo_epi8(a, b), ab1 = _mm_unpackhi_epi8(a, b);
    const __m128i cd0 = _mm_unpacklo_epi8(c, opaque), cd1 = _mm_unpackhi_epi8(c, opaque);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi16(ab0, cd0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), _mm_unpackhi_epi16(ab0, cd0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), _mm_unpacklo_epi16(ab1, cd1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 48), _mm_unpackhi_epi16(ab1, cd1));
}

// Output codes: 0 RGB, 1 BGR, 2 luma, 3 RGBa, 4 BGRa.
inline std::uint32_t OutputBytes(int output) { return output == 2 ? 1u : (output >= 3 ? 4u : 3u); }

TORV_SSSE3 inline void Emit(__m128i r, __m128i g, __m128i b, int output, std::uint8_t* dst, std::uint32_t x) {
    switch (output) {
    case 0: Interleave3(r, g, b, dst + 3 * std::uint64_t(x)); break;
    case 1: Interleave3(b, g, r, dst + 3 * std::uint64_t(x)); break;
    case 3: Interleave4(r, g, b, dst + 4 * std::uint64_t(x)); break;
    case 4: Interleave4(b, g, r, dst + 4 * std::uint64_t(x)); break;
    default: _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), Luma16(r, g, b)); break;
    }
}

inline __m128i Load16(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

inline void Put16(std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

TORV_SSSE3 std::uint32_t Demosaic8Ssse3(const std::uint8_t* up, const std::uint8_t* cur, const std::uint8_t* down,
                                        std::uint32_t width, unsigned siteParity, bool redRow, int output,
                                        std::uint8_t* dst) {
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
        Emit(redRow ? own : other, green, redRow ? other : own, output, dst, x);
    }
    return x;
}

TORV_AVX2 inline __m256i Mean4x(__m256i a, __m256i b, __m256i c, __m256i d) {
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

TORV_AVX2 inline __m256i Blendx(__m256i notSite, __m256i site, __m256i mask) {
    return _mm256_blendv_epi8(notSite, site, mask);
}

TORV_AVX2 inline __m256i Load32(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

TORV_AVX2 inline void Put32(std::uint8_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

TORV_AVX2 std::uint32_t Demosaic8Avx2(const std::uint8_t* up, const std::uint8_t* cur, const std::uint8_t* down,
                                      std::uint32_t width, unsigned siteParity, bool redRow, int output,
                                      std::uint8_t* dst) {
    alignas(32) std::uint8_t maskBytes[32];
    for (int i = 0; i < 32; ++i) {
        maskBytes[i] = static_cast<unsigned>((1 + i) & 1) == siteParity ? 0xFF : 0;
    }
    const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(maskBytes));
    std::uint32_t x = 1;
    for (; x + 33 <= width; x += 32) {
        PrefetchAhead(down + x);  // the rows above were read for the row before
        const __m256i c = Load32(cur + x), l = Load32(cur + x - 1), r = Load32(cur + x + 1);
        const __m256i u = Load32(up + x), d = Load32(down + x);
        const __m256i cross = Mean4x(l, r, u, d);
        const __m256i diagonal = Mean4x(Load32(up + x - 1), Load32(up + x + 1), Load32(down + x - 1), Load32(down + x + 1));
        const __m256i green = Blendx(c, cross, mask);
        const __m256i own = Blendx(_mm256_avg_epu8(l, r), c, mask);
        const __m256i other = Blendx(_mm256_avg_epu8(u, d), diagonal, mask);
        const __m256i red = redRow ? own : other, blue = redRow ? other : own;
        Emit(_mm256_castsi256_si128(red), _mm256_castsi256_si128(green), _mm256_castsi256_si128(blue), output, dst, x);
        Emit(_mm256_extracti128_si256(red, 1), _mm256_extracti128_si256(green, 1), _mm256_extracti128_si256(blue, 1),
             output, dst, x + 16);
    }
    // One 16-pixel step more where 32 no longer fit.
    if (x + 17 <= width) {
        x = x - 1 + Demosaic8Ssse3(up + x - 1, cur + x - 1, down + x - 1, width - (x - 1), siteParity ^ ((x - 1) & 1),
                                   redRow, output, dst + OutputBytes(output) * (x - 1));
    }
    return x;
}

// Reverses 16 single bytes.
TORV_SSSE3 std::uint64_t Reverse1Ssse3(const std::uint8_t* src, std::uint8_t* dst, std::uint64_t count) {
    const __m128i rev = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    std::uint64_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + count - i - 16), _mm_shuffle_epi8(v, rev));
    }
    return i;
}

// Reverses 5 three-byte pixels per step, reading 16 bytes and storing 16: the first stored
// byte is filler that lands on the pixel the next step writes.
TORV_SSSE3 std::uint64_t Reverse3Ssse3(const std::uint8_t* src, std::uint8_t* dst, std::uint64_t count) {
    const __m128i rev = _mm_setr_epi8(-1, 12, 13, 14, 9, 10, 11, 6, 7, 8, 3, 4, 5, 0, 1, 2);
    std::uint64_t i = 0;
    for (; i + 6 <= count; i += 5) {  // keeps the filler byte inside dst and the load inside src
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * (count - 5 - i) - 1), _mm_shuffle_epi8(v, rev));
    }
    return i;
}

TORV_AVX2 std::uint64_t Reverse1Avx2(const std::uint8_t* src, std::uint8_t* dst, std::uint64_t count) {
    const __m256i rev = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11,
                                         10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    std::uint64_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i r = _mm256_permute2x128_si256(_mm256_shuffle_epi8(v, rev), _mm256_shuffle_epi8(v, rev), 0x01);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + count - i - 32), r);
    }
    return i;
}

TORV_SSSE3 std::uint64_t SwapRedBlueSsse3(const std::uint8_t* src, std::uint8_t* dst, std::uint64_t count) {
    const __m128i swap = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    std::uint64_t i = 0;
    // 5 pixels per step; the 16th byte is copied unchanged and rewritten by the next step.
    for (; i + 6 <= count; i += 5) {
        PrefetchAhead(src + 3 * i);
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i), _mm_shuffle_epi8(v, swap));
    }
    return i;
}

TORV_SSSE3 std::uint64_t Narrow16To8Ssse3(const std::uint8_t* src, std::uint8_t* dst, std::uint64_t count,
                                          std::uint16_t mask, unsigned shift) {
    const __m128i m = _mm_set1_epi16(static_cast<short>(mask));
    const __m128i sh = _mm_cvtsi32_si128(static_cast<int>(shift));
    std::uint64_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i a = _mm_srl_epi16(_mm_and_si128(Load16(src + 2 * i), m), sh);
        const __m128i b = _mm_srl_epi16(_mm_and_si128(Load16(src + 2 * i + 16), m), sh);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(a, b));
    }
    return i;
}

TORV_AVX2 std::uint64_t Narrow16To8Avx2(const std::uint8_t* src, std::uint8_t* dst, std::uint64_t count,
                                        std::uint16_t mask, unsigned shift) {
    const __m256i m = _mm256_set1_epi16(static_cast<short>(mask));
    const __m128i sh = _mm_cvtsi32_si128(static_cast<int>(shift));
    std::uint64_t i = 0;
    for (; i + 32 <= count; i += 32) {
        PrefetchAhead(src + 2 * i);
        const __m256i a = _mm256_srl_epi16(_mm256_and_si256(Load32(src + 2 * i), m), sh);
        const __m256i b = _mm256_srl_epi16(_mm256_and_si256(Load32(src + 2 * i + 32), m), sh);
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), packed);
    }
    return i + Narrow16To8Ssse3(src + 2 * i, dst + i, count - i, mask, shift);
}

// Word-forming shuffles and per-lane multipliers that bring every sample of a 10- or 12-bit
// stream to the top of a 16-bit lane: 8 samples from 10 (or 12) bytes.
struct StreamMasks {
    alignas(16) std::uint8_t shuffle[2][16];
    alignas(16) std::uint16_t multiply[2][8];
    StreamMasks() {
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
const StreamMasks kStream;

// 8 samples of a stream as words, shifted down by down from the top of their lanes.
TORV_SSSE3 inline __m128i UnpackStep(const std::uint8_t* p, __m128i shuffle, __m128i multiply, int down) {
    return _mm_srli_epi16(_mm_mullo_epi16(_mm_shuffle_epi8(Load16(p), shuffle), multiply), down);
}

TORV_SSSE3 std::uint64_t UnpackStreamSsse3(const std::uint8_t* src, std::uint64_t count, unsigned bits,
                                           bool toBytes, std::uint8_t* dst) {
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

// 16 samples of a stream as words (8 from p, 8 from p + stepBytes), shifted as UnpackStep.
TORV_AVX2 inline __m256i UnpackStep16(const std::uint8_t* p, std::uint64_t stepBytes, __m256i shuffle,
                                      __m256i multiply, int down) {
    const __m256i raw = _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(p)), Load16(p + stepBytes), 1);
    return _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_shuffle_epi8(raw, shuffle), multiply), down);
}

TORV_AVX2 std::uint64_t UnpackStreamAvx2(const std::uint8_t* src, std::uint64_t count, unsigned bits, bool toBytes,
                                         std::uint8_t* dst) {
    const int kind = bits == 10 ? 0 : 1;
    const std::uint64_t stepBytes = bits == 10 ? 10 : 12;
    const std::uint64_t available = (count * bits + 7) / 8;
    const __m256i shuffle =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kStream.shuffle[kind])));
    const __m256i multiply =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kStream.multiply[kind])));
    const int down = toBytes ? 8 : 16 - static_cast<int>(bits);
    std::uint64_t i = 0, offset = 0;
    if (toBytes) {  // 32 samples a step: two 16-sample halves packed into one whole store
        for (; i + 32 <= count && offset + 3 * stepBytes + 16 <= available; i += 32, offset += 4 * stepBytes) {
            PrefetchAhead(src + offset);
            const __m256i low = UnpackStep16(src + offset, stepBytes, shuffle, multiply, down);
            const __m256i high = UnpackStep16(src + offset + 2 * stepBytes, stepBytes, shuffle, multiply, down);
            Put32(dst + i, _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8));
        }
    }
    for (; i + 16 <= count && offset + stepBytes + 16 <= available; i += 16, offset += 2 * stepBytes) {
        PrefetchAhead(src + offset);
        const __m256i values = UnpackStep16(src + offset, stepBytes, shuffle, multiply, down);
        if (toBytes) {
            const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(values, values), 0x08);
            Put16(dst + i, _mm256_castsi256_si128(packed));
        } else {
            Put32(dst + 2 * i, values);
        }
    }
    return i + UnpackStreamSsse3(src + offset, count - i, bits, toBytes, dst + (toBytes ? i : 2 * i));
}

}  // namespace

std::uint32_t Demosaic8Simd(const std::uint8_t* up, const std::uint8_t* cur, const std::uint8_t* down,
                            std::uint32_t width, unsigned siteParity, bool redRow, int output, std::uint8_t* dst,
                            SimdLevel cap) {
    switch (UsableLevel(cap)) {
    case SimdLevel::Avx512:  // not returned by UsableLevel
    case SimdLevel::Avx2:
        return Demosaic8Avx2(up, cur, down, width, siteParity, redRow, output, dst);
    case SimdLevel::Ssse3:
        return Demosaic8Ssse3(up, cur, down, width, siteParity, redRow, output, dst);
    case SimdLevel::None:
        break;
    }
    return 0;
}

std::uint64_t ReversePixelsSimd(const std::uint8_t* src, std::uint8_t* dst, std::uint64_t count,
                                unsigned pixelBytes, SimdLevel cap) {
    const SimdLevel level = UsableLevel(cap);
    if (level == SimdLevel::None) {
        return 0;
    }
    if (pixelBytes == 1) {
        return level == SimdLevel::Avx2 ? Reverse1Avx2(src, dst, count) : Reverse1Ssse3(src, dst, count);
    }
    if (pixelBytes == 3) {
        return Reverse3Ssse3(src, dst, count);
    }
    return 0;
}

std::uint64_t SwapRedBlue8Simd(const std::uint8_t* src, std::uint8_t* dst, std::uint64_t count, SimdLevel cap) {
    if (UsableLevel(cap) == SimdLevel::None) {
        return 0;
    }
    return SwapRedBlueSsse3(src, dst, count);
}

}  // namespace torv_ipl_impl

namespace torv_ipl_impl {

std::uint64_t Narrow16To8Simd(const std::uint8_t* src, std::uint8_t* dst, std::uint64_t count, std::uint16_t mask,
                              unsigned shift, SimdLevel cap) {
    switch (UsableLevel(cap)) {
    case SimdLevel::Avx512:  // not returned by UsableLevel
    case SimdLevel::Avx2: return Narrow16To8Avx2(src, dst, count, mask, shift);
    case SimdLevel::Ssse3: return Narrow16To8Ssse3(src, dst, count, mask, shift);
    case SimdLevel::None: break;
    }
    return 0;
}

std::uint64_t UnpackBitstreamSimd(const std::uint8_t* src, std::uint64_t count, unsigned bits, bool toBytes,
                                  std::uint8_t* dst, SimdLevel cap) {
    if (bits != 10 && bits != 12) {
        return 0;
    }
    switch (UsableLevel(cap)) {
    case SimdLevel::Avx512:  // not returned by UsableLevel
    case SimdLevel::Avx2: return UnpackStreamAvx2(src, count, bits, toBytes, dst);
    case SimdLevel::Ssse3: return UnpackStreamSsse3(src, count, bits, toBytes, dst);
    case SimdLevel::None: break;
    }
    return 0;
}

}  // namespace torv_ipl_impl

namespace torv_ipl_impl {
namespace {

TORV_AVX2 inline __m256i Load16x16(const std::uint16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

TORV_AVX2 inline __m256i Mean4Words(__m256i a, __m256i b, __m256i c, __m256i d) {
    // Sums of four samples of at most 12 bits stay below 2^16.
    const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(a, b), _mm256_add_epi16(c, d));
    return _mm256_srli_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(2)), 2);
}

// R, G and B of 16 pixels starting at x, at the samples' depth.
TORV_AVX2 inline void Demosaic16Step(const std::uint16_t* up, const std::uint16_t* cur, const std::uint16_t* down,
                                     std::uint32_t x, __m256i mask, bool redRow, __m256i& red, __m256i& green,
                                     __m256i& blue) {
    const __m256i c = Load16x16(cur + x), l = Load16x16(cur + x - 1), r = Load16x16(cur + x + 1);
    const __m256i u = Load16x16(up + x), d = Load16x16(down + x);
    const __m256i cross = Mean4Words(l, r, u, d);
    const __m256i diagonal =
        Mean4Words(Load16x16(up + x - 1), Load16x16(up + x + 1), Load16x16(down + x - 1), Load16x16(down + x + 1));
    green = _mm256_blendv_epi8(c, cross, mask);
    const __m256i own = _mm256_blendv_epi8(_mm256_avg_epu16(l, r), c, mask);
    const __m256i other = _mm256_blendv_epi8(_mm256_avg_epu16(u, d), diagonal, mask);
    red = redRow ? own : other;
    blue = redRow ? other : own;
}

// 32 words shifted down to 32 bytes, in order.
TORV_AVX2 inline __m256i NarrowWords(__m256i a, __m256i b, __m128i shift) {
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(_mm256_srl_epi16(a, shift), _mm256_srl_epi16(b, shift)), 0xD8);
}

TORV_AVX2 std::uint32_t Demosaic16To8Avx2(const std::uint16_t* up, const std::uint16_t* cur, const std::uint16_t* down,
                                          std::uint32_t width, unsigned siteParity, bool redRow, unsigned shift,
                                          int output, std::uint8_t* dst) {
    alignas(32) std::uint16_t maskWords[16];
    for (int i = 0; i < 16; ++i) {
        maskWords[i] = static_cast<unsigned>((1 + i) & 1) == siteParity ? 0xFFFF : 0;
    }
    const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(maskWords));
    const __m128i sh = _mm_cvtsi32_si128(static_cast<int>(shift));
    std::uint32_t x = 1;
    for (; x + 33 <= width; x += 32) {
        __m256i r0, g0, b0, r1, g1, b1;
        Demosaic16Step(up, cur, down, x, mask, redRow, r0, g0, b0);
        Demosaic16Step(up, cur, down, x + 16, mask, redRow, r1, g1, b1);
        const __m256i red = NarrowWords(r0, r1, sh), green = NarrowWords(g0, g1, sh), blue = NarrowWords(b0, b1, sh);
        Emit(_mm256_castsi256_si128(red), _mm256_castsi256_si128(green), _mm256_castsi256_si128(blue), output, dst, x);
        Emit(_mm256_extracti128_si256(red, 1), _mm256_extracti128_si256(green, 1), _mm256_extracti128_si256(blue, 1),
             output, dst, x + 16);
    }
    return x;
}

// 16 pixels of R, G, B and A words as 4-word pixels, in order, into the four vectors of out.
TORV_AVX2 inline void InterleaveWords4(__m256i r, __m256i g, __m256i b, __m256i a, __m256i out[4]) {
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

TORV_AVX2 std::uint32_t Demosaic16ToWordsAvx2(const std::uint16_t* up, const std::uint16_t* cur,
                                              const std::uint16_t* down, std::uint32_t width, unsigned siteParity,
                                              bool redRow, unsigned channels, bool blueFirst, std::uint16_t alpha,
                                              std::uint8_t* dst) {
    alignas(32) std::uint16_t maskWords[16];
    for (int i = 0; i < 16; ++i) {
        maskWords[i] = static_cast<unsigned>((1 + i) & 1) == siteParity ? 0xFFFF : 0;
    }
    const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(maskWords));
    const __m256i opaque = _mm256_set1_epi16(static_cast<short>(alpha));
    // Three channels: the fourth word of every pixel dropped, 12 of 16 bytes in each half, then
    // the two halves' 24 bytes joined; each 32-byte store's last 8 bytes are rewritten after it.
    const __m256i dropFourth = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1));
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    const std::uint64_t pixelBytes = 2 * channels;
    std::uint32_t x = 1;
    // The three-channel stores reach 8 bytes (two pixels) past their 16 pixels.
    const std::uint32_t margin = channels == 3 ? 2 : 0;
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
                const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(pixels[k], dropFourth), join);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 24 * k), packed);
            }
        }
    }
    return x;
}

}  // namespace

std::uint32_t Demosaic16ToWordsSimd(const std::uint16_t* up, const std::uint16_t* cur, const std::uint16_t* down,
                                    std::uint32_t width, unsigned siteParity, bool redRow, unsigned channels,
                                    bool blueFirst, std::uint16_t alpha, std::uint8_t* dst, SimdLevel cap) {
    if (UsableLevel(cap) != SimdLevel::Avx2 || (channels != 3 && channels != 4)) {
        return 0;
    }
    return Demosaic16ToWordsAvx2(up, cur, down, width, siteParity, redRow, channels, blueFirst, alpha, dst);
}

std::uint32_t Demosaic16To8Simd(const std::uint16_t* up, const std::uint16_t* cur, const std::uint16_t* down,
                                std::uint32_t width, unsigned siteParity, bool redRow, unsigned shift, int output,
                                std::uint8_t* dst, SimdLevel cap) {
    if (UsableLevel(cap) != SimdLevel::Avx2 || output == 2) {
        return 0;
    }
    return Demosaic16To8Avx2(up, cur, down, width, siteParity, redRow, shift, output, dst);
}

}  // namespace torv_ipl_impl

namespace torv_ipl_impl {
namespace {

// The table as 16 rows of 16 entries: one shuffle per row looks up the low nibble, then a tree
// of blends keyed by the four high bits picks the row.
TORV_AVX2 std::uint64_t LookUpBytesAvx2(std::uint8_t* bytes, std::uint64_t count, const std::uint8_t table[256],
                                        bool keepFourth) {
    // Bytes whose top bit is set in keep keep their value (the alpha of 4-byte pixels).
    const __m256i keep = keepFourth ? _mm256_set1_epi32(static_cast<int>(0xFF000000u)) : _mm256_setzero_si256();
    __m256i rows[16];
    for (int k = 0; k < 16; ++k) {
        rows[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * k)));
    }
    const __m256i lowNibble = _mm256_set1_epi8(0x0F);
    std::uint64_t i = 0;
    for (; i + 32 <= count; i += 32) {
        PrefetchAhead(bytes + i);
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
        const __m256i low = _mm256_and_si256(v, lowNibble);
        // Unrolled by hand (not left to the optimisation level) so that every level stays in a
        // register.
        __m256i level[16];
#pragma GCC unroll 16
        for (int k = 0; k < 16; ++k) {
            level[k] = _mm256_shuffle_epi8(rows[k], low);
        }
        // blendv looks at bit 7 of every byte: shifting by 3, 2, 1 and 0 puts bits 4, 5, 6 and 7
        // of the index there.
        const __m256i bit4 = _mm256_slli_epi16(v, 3), bit5 = _mm256_slli_epi16(v, 2), bit6 = _mm256_slli_epi16(v, 1);
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) {
            level[k] = _mm256_blendv_epi8(level[2 * k], level[2 * k + 1], bit4);
        }
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            level[k] = _mm256_blendv_epi8(level[2 * k], level[2 * k + 1], bit5);
        }
        level[0] = _mm256_blendv_epi8(level[0], level[1], bit6);
        level[1] = _mm256_blendv_epi8(level[2], level[3], bit6);
        const __m256i looked = _mm256_blendv_epi8(level[0], level[1], v);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes + i), _mm256_blendv_epi8(looked, v, keep));
    }
    return i;
}

// Without blendv: each half of the table is looked up by 8 shuffles whose rows hold the
// differences (xor) of neighbouring rows. Shuffle k sees the index minus 16 k: it is zero once
// that goes negative (bit 7 set), so the rows up to the index's own xor together into it. Bit 7
// of the index then picks the half.
struct TelescopedTable {
    alignas(16) std::uint8_t rows[16][16];
    explicit TelescopedTable(const std::uint8_t table[256]) {
        for (int k = 0; k < 16; ++k) {
            for (int l = 0; l < 16; ++l) {
                rows[k][l] = static_cast<std::uint8_t>(table[16 * k + l] ^ (k % 8 != 0 ? table[16 * (k - 1) + l] : 0));
            }
        }
    }
};

TORV_SSSE3 std::uint64_t LookUpBytesSsse3(std::uint8_t* bytes, std::uint64_t count, const std::uint8_t table[256],
                                          bool keepFourth) {
    const TelescopedTable t(table);
    __m128i rows[16];
    for (int k = 0; k < 16; ++k) {
        rows[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(t.rows[k]));
    }
    const __m128i keep = keepFourth ? _mm_set1_epi32(static_cast<int>(0xFF000000u)) : _mm_setzero_si128();
    const __m128i sixteen = _mm_set1_epi8(16), top = _mm_set1_epi8(-128);
    std::uint64_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        __m128i lowIndex = v, highIndex = _mm_xor_si128(v, top);
        __m128i low = _mm_shuffle_epi8(rows[0], lowIndex), high = _mm_shuffle_epi8(rows[8], highIndex);
#pragma GCC unroll 7
        for (int k = 1; k < 8; ++k) {
            lowIndex = _mm_sub_epi8(lowIndex, sixteen);
            highIndex = _mm_sub_epi8(highIndex, sixteen);
            low = _mm_xor_si128(low, _mm_shuffle_epi8(rows[k], lowIndex));
            high = _mm_xor_si128(high, _mm_shuffle_epi8(rows[8 + k], highIndex));
        }
        const __m128i upper = _mm_cmplt_epi8(v, _mm_setzero_si128());  // bit 7 of the index
        const __m128i looked = _mm_or_si128(_mm_and_si128(upper, high), _mm_andnot_si128(upper, low));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i),
                         _mm_or_si128(_mm_and_si128(keep, v), _mm_andnot_si128(keep, looked)));
    }
    return i;
}

#define TORV_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// Two permutes of 128 entries each and a blend by bit 7; the masked tail leaves nothing over.
TORV_AVX512 std::uint64_t LookUpBytesAvx512(std::uint8_t* bytes, std::uint64_t count, const std::uint8_t table[256],
                                            bool keepFourth) {
    const __m512i t0 = _mm512_loadu_si512(table), t1 = _mm512_loadu_si512(table + 64);
    const __m512i t2 = _mm512_loadu_si512(table + 128), t3 = _mm512_loadu_si512(table + 192);
    // Bytes written: all, or all but every fourth (the alpha of 4-byte pixels).
    const __mmask64 write = keepFourth ? 0x7777777777777777ull : ~0ull;
    std::uint64_t i = 0;
    for (; i + 64 <= count; i += 64) {
        const __m512i v = _mm512_loadu_si512(bytes + i);
        const __m512i lower = _mm512_permutex2var_epi8(t0, v, t1), upper = _mm512_permutex2var_epi8(t2, v, t3);
        _mm512_mask_storeu_epi8(bytes + i, write, _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), lower, upper));
    }
    if (i < count) {
        const __mmask64 tail = (~0ull) >> (64 - (count - i));
        const __m512i v = _mm512_maskz_loadu_epi8(tail, bytes + i);
        const __m512i lower = _mm512_permutex2var_epi8(t0, v, t1), upper = _mm512_permutex2var_epi8(t2, v, t3);
        _mm512_mask_storeu_epi8(bytes + i, write & tail,
                                _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), lower, upper));
        i = count;
    }
    return i;
}

}  // namespace

std::uint64_t LookUpBytesSimd(std::uint8_t* bytes, std::uint64_t count, const std::uint8_t table[256],
                              bool keepFourth, SimdLevel cap) {
    switch (WidestLevel(cap)) {
    case SimdLevel::Avx512: return LookUpBytesAvx512(bytes, count, table, keepFourth);
    case SimdLevel::Avx2: return LookUpBytesAvx2(bytes, count, table, keepFourth);
    case SimdLevel::Ssse3: return LookUpBytesSsse3(bytes, count, table, keepFourth);
    case SimdLevel::None: break;
    }
    return 0;
}

}  // namespace torv_ipl_impl

namespace torv_ipl_impl {
namespace {

// 8 samples are two groups of 5 bytes or four of 3: the main loop shuffles the high bytes of 8
// samples from each of two loads into the halves of one 16-byte store. The rest goes 12 or 10
// samples a step (the whole groups of one load), each store's spare tail overwritten by the next.
TORV_SSSE3 std::uint64_t GroupHighBytesSsse3(const std::uint8_t* src, std::uint64_t count, unsigned bits,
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
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + out), _mm_shuffle_epi8(Load16(src + in), keep));
    }
    return out;
}

// 32 samples a step from 40 or 48 bytes: four loads of 8 samples each (two groups of 5 bytes or
// four of 3), their high bytes shuffled into the quarters of one store.
TORV_AVX2 std::uint64_t GroupHighBytesAvx2(const std::uint8_t* src, std::uint64_t count, unsigned bits,
                                           std::uint8_t* dst) {
    const bool forty = bits == 10;
    const std::uint64_t groupBytes = forty ? 5 : 3, groupSamples = forty ? 4 : 2;
    const __m256i first = _mm256_broadcastsi128_si256(
        forty ? _mm_setr_epi8(0, 1, 2, 3, 5, 6, 7, 8, -1, -1, -1, -1, -1, -1, -1, -1)
              : _mm_setr_epi8(0, 1, 3, 4, 6, 7, 9, 10, -1, -1, -1, -1, -1, -1, -1, -1));
    const __m256i second = _mm256_broadcastsi128_si256(
        forty ? _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, 3, 5, 6, 7, 8)
              : _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 3, 4, 6, 7, 9, 10));
    const std::uint64_t eighth = forty ? 10 : 12;  // bytes of 8 samples
    const std::uint64_t inBytes = count / groupSamples * groupBytes;
    std::uint64_t in = 0, out = 0;
    // The last load of a step reads 16 bytes from its last 8 samples' start (6 or 4 past the step).
    for (; in + 3 * eighth + 16 <= inBytes; in += 4 * eighth, out += 32) {
        PrefetchAhead(src + in);
        const __m256i even = _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(src + in)),
                                                     Load16(src + in + 2 * eighth), 1);
        const __m256i odd = _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(src + in + eighth)),
                                                    Load16(src + in + 3 * eighth), 1);
        Put32(dst + out, _mm256_or_si256(_mm256_shuffle_epi8(even, first), _mm256_shuffle_epi8(odd, second)));
    }
    return out + GroupHighBytesSsse3(src + in, count - out, bits, dst + out);
}

}  // namespace

std::uint64_t GroupHighBytesSimd(const std::uint8_t* src, std::uint64_t count, unsigned bits, std::uint8_t* dst,
                                 SimdLevel cap) {
    if (bits != 10 && bits != 12) {
        return 0;
    }
    switch (UsableLevel(cap)) {
    case SimdLevel::Avx512:  // not returned by UsableLevel
    case SimdLevel::Avx2: return GroupHighBytesAvx2(src, count, bits, dst);
    case SimdLevel::Ssse3: return GroupHighBytesSsse3(src, count, bits, dst);
    case SimdLevel::None: break;
    }
    return 0;
}

namespace {

// Shuffles and multipliers that take 8 samples of a grouped row apart: each sample's high byte
// and its group's byte of low bits go to separate words; the multiplier lifts the sample's low
// bits to the top of the low byte's word, so that one shift brings them down to bit 0.
struct GroupMasks {
    alignas(16) std::uint8_t high[2][16];
    alignas(16) std::uint8_t low[2][16];
    alignas(16) std::uint16_t multiply[2][8];
    GroupMasks() {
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
const GroupMasks kGroup;

// Loads 8 samples from 10 (bits 10) or 12 (bits 12) bytes as words: (high << lowBits) | low.
TORV_SSSE3 std::uint64_t GroupWordsSsse3(const std::uint8_t* src, std::uint64_t count, unsigned bits,
                                         std::uint8_t* dst) {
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

TORV_AVX2 inline __m256i Broadcast16(const void* p) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(p)));
}

// 16 samples a step: two 8-sample loads, one in each half.
TORV_AVX2 std::uint64_t GroupWordsAvx2(const std::uint8_t* src, std::uint64_t count, unsigned bits,
                                       std::uint8_t* dst) {
    const int kind = bits == 10 ? 0 : 1;
    const int lowBits = static_cast<int>(bits) - 8;
    const std::uint64_t groupBytes = bits == 10 ? 5 : 3, groupSamples = bits == 10 ? 4 : 2;
    const std::uint64_t stepBytes = 8 / groupSamples * groupBytes;
    const std::uint64_t inBytes = count / groupSamples * groupBytes;
    const __m256i high = Broadcast16(kGroup.high[kind]), low = Broadcast16(kGroup.low[kind]);
    const __m256i multiply = Broadcast16(kGroup.multiply[kind]);
    const __m256i lowMask = _mm256_set1_epi16(static_cast<short>((1 << lowBits) - 1));
    std::uint64_t i = 0, offset = 0;
    for (; i + 16 <= count && offset + stepBytes + 16 <= inBytes; i += 16, offset += 2 * stepBytes) {
        PrefetchAhead(src + offset);
        const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(src + offset)),
                                                  Load16(src + offset + stepBytes), 1);
        const __m256i top = _mm256_slli_epi16(_mm256_shuffle_epi8(v, high), lowBits);
        const __m256i bottom = _mm256_and_si256(
            _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_shuffle_epi8(v, low), multiply), 8 - lowBits), lowMask);
        Put32(dst + 2 * i, _mm256_or_si256(top, bottom));
    }
    return i + GroupWordsSsse3(src + offset, count - i, bits, dst + 2 * i);
}

}  // namespace

std::uint64_t GroupToWordsSimd(const std::uint8_t* src, std::uint64_t count, unsigned bits, std::uint8_t* dst,
                               SimdLevel cap) {
    if (bits != 10 && bits != 12) {
        return 0;
    }
    switch (UsableLevel(cap)) {
    case SimdLevel::Avx512:  // not returned by UsableLevel
    case SimdLevel::Avx2: return GroupWordsAvx2(src, count, bits, dst);
    case SimdLevel::Ssse3: return GroupWordsSsse3(src, count, bits, dst);
    case SimdLevel::None: break;
    }
    return 0;
}

}  // namespace torv_ipl_impl
