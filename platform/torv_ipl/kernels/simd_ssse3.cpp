// The SSSE3 level's kernels, compiled with -mssse3 only (see simd_levels.h).
#include <cstring>

#include "simd_common.h"
#include "simd_levels.h"

namespace torv_ipl_impl {
namespace ssse3 {

std::uint32_t Demosaic8(const std::uint8_t* up, const std::uint8_t* cur, const std::uint8_t* down,
                        std::uint32_t width, unsigned siteParity, bool redRow, int output, std::uint8_t* dst) {
    return Demosaic8Xmm(up, cur, down, width, siteParity, redRow, output, dst);
}

std::uint64_t Narrow16To8(const std::uint8_t* src, std::uint8_t* dst, std::uint64_t count, std::uint16_t mask,
                          unsigned shift) {
    return Narrow16To8Xmm(src, dst, count, mask, shift);
}

std::uint64_t UnpackStream(const std::uint8_t* src, std::uint64_t count, unsigned bits, bool toBytes,
                           std::uint8_t* dst) {
    return UnpackStreamXmm(src, count, bits, toBytes, dst);
}

std::uint64_t GroupHighBytes(const std::uint8_t* src, std::uint64_t count, unsigned bits, std::uint8_t* dst) {
    return GroupHighBytesXmm(src, count, bits, dst);
}

std::uint64_t GroupToWords(const std::uint8_t* src, std::uint64_t count, unsigned bits, std::uint8_t* dst) {
    return GroupWordsXmm(src, count, bits, dst);
}

// Reverses 16 single bytes a step.
std::uint64_t Reverse1(const std::uint8_t* src, std::uint8_t* dst, std::uint64_t count) {
    const __m128i rev = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    std::uint64_t i = 0;
    for (; i + 16 <= count; i += 16) {
        Put16(dst + count - i - 16, _mm_shuffle_epi8(Load16(src + i), rev));
    }
    return i;
}

// Reverses 5 three-byte pixels per step, reading 16 bytes and storing 16: the first stored
// byte is filler that lands on the pixel the next step writes.
std::uint64_t Reverse3(const std::uint8_t* src, std::uint8_t* dst, std::uint64_t count) {
    const __m128i rev = _mm_setr_epi8(-1, 12, 13, 14, 9, 10, 11, 6, 7, 8, 3, 4, 5, 0, 1, 2);
    std::uint64_t i = 0;
    for (; i + 6 <= count; i += 5) {  // keeps the filler byte inside dst and the load inside src
        Put16(dst + 3 * (count - 5 - i) - 1, _mm_shuffle_epi8(Load16(src + 3 * i), rev));
    }
    return i;
}

std::uint64_t SwapRedBlue8(const std::uint8_t* src, std::uint8_t* dst, std::uint64_t count) {
    const __m128i swap = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    std::uint64_t i = 0;
    // 5 pixels per step; the 16th byte is copied unchanged and rewritten by the next step.
    for (; i + 6 <= count; i += 5) {
        PrefetchAhead(src + 3 * i);
        Put16(dst + 3 * i, _mm_shuffle_epi8(Load16(src + 3 * i), swap));
    }
    return i;
}

namespace {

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

}  // namespace

std::uint64_t LookUpBytes(std::uint8_t* bytes, std::uint64_t count, const std::uint8_t table[256], bool keepFourth) {
    const TelescopedTable t(table);
    __m128i rows[16];
    for (int k = 0; k < 16; ++k) {
        rows[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(t.rows[k]));
    }
    const __m128i keep = keepFourth ? _mm_set1_epi32(static_cast<int>(0xFF000000u)) : _mm_setzero_si128();
    const __m128i sixteen = _mm_set1_epi8(16), top = _mm_set1_epi8(-128);
    std::uint64_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i v = Load16(bytes + i);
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
        Put16(bytes + i, _mm_or_si128(_mm_and_si128(keep, v), _mm_andnot_si128(keep, looked)));
    }
    return i;
}

// ---- Quarter turns: transposes of 16-byte rows (see StripKernel in simd.h)

namespace {

// r[0..3]: rows of 4 double words -> r[c]: column c.
inline void Transpose4x4x32(__m128i* r) {
    const __m128i a0 = _mm_unpacklo_epi32(r[0], r[1]), a1 = _mm_unpackhi_epi32(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi32(r[2], r[3]), a3 = _mm_unpackhi_epi32(r[2], r[3]);
    r[0] = _mm_unpacklo_epi64(a0, a2);
    r[1] = _mm_unpackhi_epi64(a0, a2);
    r[2] = _mm_unpacklo_epi64(a1, a3);
    r[3] = _mm_unpackhi_epi64(a1, a3);
}

// r[0..7]: rows of 8 words -> r[c]: column c.
inline void Transpose8x8x16(__m128i* r) {
    __m128i a[8], b[8];
#pragma GCC unroll 16
    for (int i = 0; i < 4; ++i) {  // a[2i], a[2i + 1]: rows 2i and 2i + 1 interleaved, columns 0-3 and 4-7
        a[2 * i] = _mm_unpacklo_epi16(r[2 * i], r[2 * i + 1]);
        a[2 * i + 1] = _mm_unpackhi_epi16(r[2 * i], r[2 * i + 1]);
    }
#pragma GCC unroll 16
    for (int h = 0; h < 2; ++h) {  // b[4h + j]: rows 4h to 4h + 3, columns 2j and 2j + 1
        b[4 * h + 0] = _mm_unpacklo_epi32(a[4 * h], a[4 * h + 2]);
        b[4 * h + 1] = _mm_unpackhi_epi32(a[4 * h], a[4 * h + 2]);
        b[4 * h + 2] = _mm_unpacklo_epi32(a[4 * h + 1], a[4 * h + 3]);
        b[4 * h + 3] = _mm_unpackhi_epi32(a[4 * h + 1], a[4 * h + 3]);
    }
#pragma GCC unroll 16
    for (int j = 0; j < 4; ++j) {
        r[2 * j] = _mm_unpacklo_epi64(b[j], b[4 + j]);
        r[2 * j + 1] = _mm_unpackhi_epi64(b[j], b[4 + j]);
    }
}

// r[0..15]: rows of 16 bytes -> r[c]: column c.
inline void Transpose16x16x8(__m128i* r) {
    __m128i a[16], b[16], c[16];
#pragma GCC unroll 16
    for (int i = 0; i < 8; ++i) {  // a[i]: rows 2i, 2i + 1, columns 0-7; a[8 + i]: columns 8-15
        a[i] = _mm_unpacklo_epi8(r[2 * i], r[2 * i + 1]);
        a[8 + i] = _mm_unpackhi_epi8(r[2 * i], r[2 * i + 1]);
    }
#pragma GCC unroll 16
    for (int h = 0; h < 2; ++h) {  // b[8h + i]: rows 4i to 4i + 3, columns 8h to 8h + 3; b[8h + 4 + i]: + 4
#pragma GCC unroll 16
        for (int i = 0; i < 4; ++i) {
            b[8 * h + i] = _mm_unpacklo_epi16(a[8 * h + 2 * i], a[8 * h + 2 * i + 1]);
            b[8 * h + 4 + i] = _mm_unpackhi_epi16(a[8 * h + 2 * i], a[8 * h + 2 * i + 1]);
        }
    }
#pragma GCC unroll 16
    for (int g = 0; g < 4; ++g) {  // c[4g + j]: rows 8j to 8j + 7, columns 4g, 4g + 1; c[4g + 2 + j]: + 2
#pragma GCC unroll 16
        for (int j = 0; j < 2; ++j) {
            c[4 * g + j] = _mm_unpacklo_epi32(b[4 * g + 2 * j], b[4 * g + 2 * j + 1]);
            c[4 * g + 2 + j] = _mm_unpackhi_epi32(b[4 * g + 2 * j], b[4 * g + 2 * j + 1]);
        }
    }
#pragma GCC unroll 16
    for (int p = 0; p < 8; ++p) {
        r[2 * p] = _mm_unpacklo_epi64(c[2 * p], c[2 * p + 1]);
        r[2 * p + 1] = _mm_unpackhi_epi64(c[2 * p], c[2 * p + 1]);
    }
}

}  // namespace

// Row offsets are kept as integers and added to the image pointers at each access, so that no
// pointer is formed outside the images when the strides are negative or a strip ends. Every
// loop over registers is unrolled by pragma: at -O2, which the product is built with, GCC
// otherwise keeps the register arrays in memory and the kernels run at half speed.

void Strip8(const std::uint8_t* src, std::ptrdiff_t ss, std::uint8_t* dst, std::ptrdiff_t ds, std::uint32_t blocks) {
    std::ptrdiff_t in = 0;
    for (std::uint32_t b = 0; b < blocks; ++b) {
        __m128i r[16];
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i, in += ss) {
            r[i] = Load16(src + in);
        }
        Transpose16x16x8(r);
        std::ptrdiff_t out = 16 * std::ptrdiff_t(b);
#pragma GCC unroll 16
        for (int k = 0; k < 16; ++k, out += ds) {
            Put16(dst + out, r[k]);
        }
    }
}

void Strip16(const std::uint8_t* src, std::ptrdiff_t ss, std::uint8_t* dst, std::ptrdiff_t ds, std::uint32_t blocks) {
    std::ptrdiff_t in = 0;
    for (std::uint32_t b = 0; b < blocks; ++b) {
        __m128i r[8];
#pragma GCC unroll 16
        for (int i = 0; i < 8; ++i, in += ss) {
            r[i] = Load16(src + in);
        }
        Transpose8x8x16(r);
        std::ptrdiff_t out = 16 * std::ptrdiff_t(b);
#pragma GCC unroll 16
        for (int k = 0; k < 8; ++k, out += ds) {
            Put16(dst + out, r[k]);
        }
    }
}

void Strip32(const std::uint8_t* src, std::ptrdiff_t ss, std::uint8_t* dst, std::ptrdiff_t ds, std::uint32_t blocks) {
    std::ptrdiff_t in = 0;
    for (std::uint32_t b = 0; b < blocks; ++b) {
        __m128i r[4];
#pragma GCC unroll 16
        for (int i = 0; i < 4; ++i, in += ss) {
            r[i] = Load16(src + in);
        }
        Transpose4x4x32(r);
        std::ptrdiff_t out = 16 * std::ptrdiff_t(b);
#pragma GCC unroll 16
        for (int k = 0; k < 4; ++k, out += ds) {
            Put16(dst + out, r[k]);
        }
    }
}

void Strip24(const std::uint8_t* src, std::ptrdiff_t ss, std::uint8_t* dst, std::ptrdiff_t ds, std::uint32_t blocks) {
    // Each 12-byte row piece is read as bytes 0-7 and 4-11 (nothing beyond the block), widened
    // to four 32-bit lanes, transposed, and narrowed back to 12 bytes. Every block but the
    // strip's last stores 16 bytes per row, the 4 beyond its own being rewritten by the next.
    const __m128i widen = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    const __m128i narrow = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    std::ptrdiff_t in = 0;
    for (std::uint32_t b = 0; b < blocks; ++b) {
        __m128i r[4];
#pragma GCC unroll 16
        for (int i = 0; i < 4; ++i, in += ss) {
            const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + in));
            const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + in + 4));
            r[i] = _mm_shuffle_epi8(_mm_unpacklo_epi64(lo, hi), widen);
        }
        Transpose4x4x32(r);
        const bool last = b + 1 == blocks;
        std::ptrdiff_t out = 12 * std::ptrdiff_t(b);
#pragma GCC unroll 16
        for (int k = 0; k < 4; ++k, out += ds) {
            const __m128i v = _mm_shuffle_epi8(r[k], narrow);
            if (!last) {
                Put16(dst + out, v);
            } else {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + out), v);
                const int tail = _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
                std::memcpy(dst + out + 8, &tail, 4);
            }
        }
    }
}

}  // namespace ssse3
}  // namespace torv_ipl_impl
