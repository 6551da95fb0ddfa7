#include "transform.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "simd.h"
#include "thread_pool.h"

namespace torv_ipl_impl {

BayerPhase PhaseAfter(Turn op, BayerPhase phase, std::uint32_t width, std::uint32_t height) {
    // Follow the red sample of the top-left cell to its new place; its parity is the new phase.
    const unsigned x = phase.redX, y = phase.redY;
    const unsigned w1 = (width - 1) & 1, h1 = (height - 1) & 1;
    switch (op) {
    case Turn::MirrorLeftRight:
        return {static_cast<std::uint8_t>((w1 - x) & 1), phase.redY};
    case Turn::MirrorUpDown:
        return {phase.redX, static_cast<std::uint8_t>((h1 - y) & 1)};
    case Turn::Rotate180:
        return {static_cast<std::uint8_t>((w1 - x) & 1), static_cast<std::uint8_t>((h1 - y) & 1)};
    case Turn::Rotate90:  // old (x, y) lands on (y, width - 1 - x)
        return {static_cast<std::uint8_t>(y), static_cast<std::uint8_t>((w1 - x) & 1)};
    case Turn::Rotate270:  // old (x, y) lands on (height - 1 - y, x)
        return {static_cast<std::uint8_t>((h1 - y) & 1), static_cast<std::uint8_t>(x)};
    }
    return phase;
}

namespace {

template <unsigned N>
inline void ReverseFixed(const std::uint8_t* src, std::uint8_t* dst, std::uint64_t count, std::uint64_t from) {
    for (std::uint64_t i = from; i < count; ++i) {
        std::memcpy(dst + N * (count - 1 - i), src + N * i, N);
    }
}

void ReversePixels(const std::uint8_t* src, std::uint8_t* dst, std::uint64_t count, unsigned bytes, SimdLevel simd) {
    const std::uint64_t done = ReversePixelsSimd(src, dst, count, bytes, simd);
    switch (bytes) {
    case 1: ReverseFixed<1>(src, dst, count, done); break;
    case 2: ReverseFixed<2>(src, dst, count, done); break;
    case 3: ReverseFixed<3>(src, dst, count, done); break;
    case 4: ReverseFixed<4>(src, dst, count, done); break;
    case 6: ReverseFixed<6>(src, dst, count, done); break;
    case 8: ReverseFixed<8>(src, dst, count, done); break;
    default:
        for (std::uint64_t i = done; i < count; ++i) {
            std::memcpy(dst + bytes * (count - 1 - i), src + bytes * i, bytes);
        }
    }
}

}  // namespace

void MirrorLeftRight(const ImageView& image, const Exec& exec) {
    const unsigned bytes = BytesPerPixel(*image.info);
    if (exec.reference) {
        for (std::uint32_t y = 0; y < image.height; ++y) {
            std::uint8_t* row = image.Row(y);
            for (std::uint32_t x = 0; x < image.width / 2; ++x) {
                for (unsigned b = 0; b < bytes; ++b) {
                    std::swap(row[std::uint64_t(x) * bytes + b], row[std::uint64_t(image.width - 1 - x) * bytes + b]);
                }
            }
        }
        return;
    }
    ParallelRows(exec, image.height, image.rowBytes, [&](std::uint32_t first, std::uint32_t last) {
        std::vector<std::uint8_t> scratch(image.rowBytes);
        for (std::uint32_t y = first; y < last; ++y) {
            ReversePixels(image.Row(y), scratch.data(), image.width, bytes, exec.simd);
            std::memcpy(image.Row(y), scratch.data(), image.rowBytes);
        }
    });
}

void MirrorUpDown(const ImageView& image, const Exec& exec) {
    const std::uint32_t pairs = image.height / 2;
    if (exec.reference) {
        for (std::uint32_t y = 0; y < pairs; ++y) {
            std::swap_ranges(image.Row(y), image.Row(y) + image.rowBytes, image.Row(image.height - 1 - y));
        }
        return;
    }
    ParallelRows(exec, pairs, 2 * image.rowBytes, [&](std::uint32_t first, std::uint32_t last) {
        std::vector<std::uint8_t> scratch(std::min<std::uint64_t>(image.rowBytes, 16384));
        for (std::uint32_t y = first; y < last; ++y) {
            std::uint8_t* a = image.Row(y);
            std::uint8_t* b = image.Row(image.height - 1 - y);
            for (std::uint64_t done = 0; done < image.rowBytes; done += scratch.size()) {
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(scratch.size(), image.rowBytes - done));
                std::memcpy(scratch.data(), a + done, n);
                std::memcpy(a + done, b + done, n);
                std::memcpy(b + done, scratch.data(), n);
            }
        }
    });
}

namespace {

#define TORV_SSSE3 __attribute__((target("ssse3")))
#define TORV_AVX2 __attribute__((target("avx2")))

// A quarter turn, with or without a mirror, is a transpose in which the destination rows walk
// the source columns up or down and the destination columns walk the source rows up or down.
// Destination (x, y) takes source (ColumnOf(y), RowOf(x)).
struct Walk {
    std::uint32_t width, height;  // of the source
    bool columnsDown;             // destination row y is source column width - 1 - y
    bool rowsUp;                  // destination column x is source row height - 1 - x

    std::uint32_t ColumnOf(std::uint32_t y) const { return columnsDown ? width - 1 - y : y; }
    std::uint32_t RowOf(std::uint32_t x) const { return rowsUp ? height - 1 - x : x; }
};

Walk WalkOf(const ImageView& src, bool ccw, bool mirrorLeftRight) {
    // Counter-clockwise: (x, y) <- (W - 1 - y, x); clockwise: (y, H - 1 - x); a left-right mirror
    // of the result reverses the source rows once more.
    return Walk{src.width, src.height, ccw, ccw == mirrorLeftRight};
}

// Destination pixels [x0, x1) x [y0, y1) one by one, in square tiles so that the column walks
// of the source stay within a few cache lines and pages.
template <unsigned N>
void TurnPixels(const ImageView& src, const ImageView& dst, const Walk& walk, std::uint32_t x0, std::uint32_t x1,
                std::uint32_t y0, std::uint32_t y1) {
    constexpr std::uint32_t kTile = 64;
    for (std::uint32_t ty = y0; ty < y1; ty += kTile) {
        const std::uint32_t tyEnd = std::min(y1, ty + kTile);
        for (std::uint32_t tx = x0; tx < x1; tx += kTile) {
            const std::uint32_t txEnd = std::min(x1, tx + kTile);
            for (std::uint32_t y = ty; y < tyEnd; ++y) {
                std::uint8_t* out = dst.Row(y);
                const std::uint64_t column = walk.ColumnOf(y);
                for (std::uint32_t x = tx; x < txEnd; ++x) {
                    std::memcpy(out + std::uint64_t(x) * N, src.Row(walk.RowOf(x)) + column * N, N);
                }
            }
        }
    }
}

// Vector transposes of strips of blocks. A block reads Rows source rows (rows srcStride apart,
// which may be negative) of Cols pixels each and writes Cols destination rows (dstStride apart)
// of Rows pixels each: destination row k holds source column k, top to bottom. A strip is
// `blocks` blocks side by side in the destination; block b reads from src + b * Rows *
// srcStride and writes from dst + b * Rows * pixel bytes. No load or store leaves the block.
using StripFunction = void (*)(const std::uint8_t* src, std::ptrdiff_t srcStride, std::uint8_t* dst,
                               std::ptrdiff_t dstStride, std::uint32_t blocks);

inline __m128i Load128(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store128(std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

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

// Row offsets are kept as integers and added to the image pointers at each access, so that no
// pointer is formed outside the images when the strides are negative or a strip ends. Every
// loop over registers is unrolled by pragma: at -O2, which the product is built with, GCC
// otherwise keeps the register arrays in memory and the kernels run at half speed.

// 16-byte vectors (SSE2, part of every x86-64; 3-byte pixels need SSSE3).
void StripSse8(const std::uint8_t* src, std::ptrdiff_t ss, std::uint8_t* dst, std::ptrdiff_t ds, std::uint32_t blocks) {
    std::ptrdiff_t in = 0;
    for (std::uint32_t b = 0; b < blocks; ++b) {
        __m128i r[16];
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i, in += ss) {
            r[i] = Load128(src + in);
        }
        Transpose16x16x8(r);
        std::ptrdiff_t out = 16 * std::ptrdiff_t(b);
#pragma GCC unroll 16
        for (int k = 0; k < 16; ++k, out += ds) {
            Store128(dst + out, r[k]);
        }
    }
}

void StripSse16(const std::uint8_t* src, std::ptrdiff_t ss, std::uint8_t* dst, std::ptrdiff_t ds,
                std::uint32_t blocks) {
    std::ptrdiff_t in = 0;
    for (std::uint32_t b = 0; b < blocks; ++b) {
        __m128i r[8];
#pragma GCC unroll 16
        for (int i = 0; i < 8; ++i, in += ss) {
            r[i] = Load128(src + in);
        }
        Transpose8x8x16(r);
        std::ptrdiff_t out = 16 * std::ptrdiff_t(b);
#pragma GCC unroll 16
        for (int k = 0; k < 8; ++k, out += ds) {
            Store128(dst + out, r[k]);
        }
    }
}

void StripSse32(const std::uint8_t* src, std::ptrdiff_t ss, std::uint8_t* dst, std::ptrdiff_t ds,
                std::uint32_t blocks) {
    std::ptrdiff_t in = 0;
    for (std::uint32_t b = 0; b < blocks; ++b) {
        __m128i r[4];
#pragma GCC unroll 16
        for (int i = 0; i < 4; ++i, in += ss) {
            r[i] = Load128(src + in);
        }
        Transpose4x4x32(r);
        std::ptrdiff_t out = 16 * std::ptrdiff_t(b);
#pragma GCC unroll 16
        for (int k = 0; k < 4; ++k, out += ds) {
            Store128(dst + out, r[k]);
        }
    }
}

TORV_SSSE3 void StripSsse3x24(const std::uint8_t* src, std::ptrdiff_t ss, std::uint8_t* dst, std::ptrdiff_t ds,
                              std::uint32_t blocks) {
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
                Store128(dst + out, v);
            } else {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + out), v);
                const int tail = _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
                std::memcpy(dst + out + 8, &tail, 4);
            }
        }
    }
}

// 32-byte vectors: the two 128-bit lanes hold rows i and i + Rows / 2, so that the in-lane
// transposes above leave whole destination rows of Rows pixels.
TORV_AVX2 inline __m256i Load2x128(const std::uint8_t* low, const std::uint8_t* high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(Load128(low)), Load128(high), 1);
}
TORV_AVX2 inline void Store256(std::uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// Streaming stores (aligned destinations only) write whole lines without reading them first.
template <bool kStream>
TORV_AVX2 inline void Put256(std::uint8_t* p, __m256i v) {
    if (kStream) {
        _mm256_stream_si256(reinterpret_cast<__m256i*>(p), v);
    } else {
        Store256(p, v);
    }
}

TORV_AVX2 inline void Transpose4x4x32(__m256i* r) {
    const __m256i a0 = _mm256_unpacklo_epi32(r[0], r[1]), a1 = _mm256_unpackhi_epi32(r[0], r[1]);
    const __m256i a2 = _mm256_unpacklo_epi32(r[2], r[3]), a3 = _mm256_unpackhi_epi32(r[2], r[3]);
    r[0] = _mm256_unpacklo_epi64(a0, a2);
    r[1] = _mm256_unpackhi_epi64(a0, a2);
    r[2] = _mm256_unpacklo_epi64(a1, a3);
    r[3] = _mm256_unpackhi_epi64(a1, a3);
}

TORV_AVX2 inline void Transpose8x8x16(__m256i* r) {
    __m256i a[8], b[8];
#pragma GCC unroll 16
    for (int i = 0; i < 4; ++i) {
        a[2 * i] = _mm256_unpacklo_epi16(r[2 * i], r[2 * i + 1]);
        a[2 * i + 1] = _mm256_unpackhi_epi16(r[2 * i], r[2 * i + 1]);
    }
#pragma GCC unroll 16
    for (int h = 0; h < 2; ++h) {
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

TORV_AVX2 inline void Transpose16x16x8(__m256i* r) {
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
TORV_AVX2 void StripAvx8(const std::uint8_t* src, std::ptrdiff_t ss, std::uint8_t* dst, std::ptrdiff_t ds,
                         std::uint32_t blocks) {
    const std::ptrdiff_t half = 16 * ss;
    std::ptrdiff_t in = 0;
    for (std::uint32_t b = 0; b < blocks; ++b) {
        __m256i r[16];
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i, in += ss) {
            r[i] = Load2x128(src + in, src + in + half);
        }
        in += half;
        Transpose16x16x8(r);
        std::ptrdiff_t out = 32 * std::ptrdiff_t(b);
#pragma GCC unroll 16
        for (int k = 0; k < 16; ++k, out += ds) {
            Store256(dst + out, r[k]);
        }
    }
}

// Blocks of 16 rows x 8 words.
TORV_AVX2 void StripAvx16(const std::uint8_t* src, std::ptrdiff_t ss, std::uint8_t* dst, std::ptrdiff_t ds,
                          std::uint32_t blocks) {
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
TORV_AVX2 void StripAvx32(const std::uint8_t* src, std::ptrdiff_t ss, std::uint8_t* dst, std::ptrdiff_t ds,
                          std::uint32_t blocks) {
    const std::ptrdiff_t half = 4 * ss;
    std::ptrdiff_t in = 0;
    for (std::uint32_t b = 0; b < blocks; ++b) {
        __m256i left[4], right[4];
#pragma GCC unroll 16
        for (int i = 0; i < 4; ++i, in += ss) {
            left[i] = Load2x128(src + in, src + in + half);
            right[i] = Load2x128(src + in + 16, src + in + half + 16);
        }
        in += half;
        Transpose4x4x32(left);
        Transpose4x4x32(right);
        std::ptrdiff_t out = 32 * std::ptrdiff_t(b);
#pragma GCC unroll 16
        for (int k = 0; k < 4; ++k, out += ds) {
            Put256<kStream>(dst + out, left[k]);
            Put256<kStream>(dst + out + 4 * ds, right[k]);
        }
    }
}

// Blocks of 8 rows x 8 three-byte pixels: each 24-byte row piece is read as bytes 0-15 and
// 8-23, widened to 32-bit lanes, transposed as above and narrowed back to 24 bytes. Every
// block but the strip's last stores 32 bytes per row, the 8 beyond its own being rewritten by
// the next block.
TORV_AVX2 void StripAvx24(const std::uint8_t* src, std::ptrdiff_t ss, std::uint8_t* dst, std::ptrdiff_t ds,
                          std::uint32_t blocks) {
    const __m256i widenLeft = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                               0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i widenRight = _mm256_setr_epi8(4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1,  //
                                                4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    const __m256i narrow = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                            0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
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
        std::ptrdiff_t out = 24 * std::ptrdiff_t(b);
        const bool last = b + 1 == blocks;
#pragma GCC unroll 16
        for (int k = 0; k < 8; ++k, out += ds) {
            const __m256i v =
                _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(k < 4 ? left[k] : right[k - 4], narrow), join);
            if (!last) {
                Store256(dst + out, v);
            } else {
                Store128(dst + out, _mm256_castsi256_si128(v));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + out + 16), _mm256_extracti128_si256(v, 1));
            }
        }
    }
}

struct StripKernel {
    std::uint32_t rows = 0, cols = 0;  // of the source block; 0 without a vector kernel
    StripFunction strip = nullptr;
    // The same with streaming stores, for large aligned destinations; blocks 32 bytes wide.
    // Only where measured faster: 4-byte pixels (8 destination rows open at a time). With 16
    // rows open (1-byte pixels) the write-combining buffers run out and it is slower.
    StripFunction stream = nullptr;
};

StripKernel KernelFor(unsigned bytes, SimdLevel cap) {
    const SimdLevel level = UsableLevel(cap);
    if (level == SimdLevel::Avx2) {
        switch (bytes) {
        case 1: return {32, 16, StripAvx8, nullptr};
        case 2: return {16, 8, StripAvx16, nullptr};
        case 3: return {8, 8, StripAvx24, nullptr};
        case 4: return {8, 8, StripAvx32<false>, StripAvx32<true>};
        default: return {};
        }
    }
    if (level == SimdLevel::Ssse3) {
        switch (bytes) {
        case 1: return {16, 16, StripSse8};
        case 2: return {8, 8, StripSse16};
        case 3: return {4, 4, StripSsse3x24};
        case 4: return {4, 4, StripSse32};
        default: return {};
        }
    }
    return {};
}

// Whether rows rowBytes apart crowd into few sets of a 4 KB-way cache (rows a multiple of 1 or
// 2 KB long, as in many camera widths): the tiles' column walks then evict their own lines.
bool CrowdsCacheSets(std::uint64_t rowBytes) {
    std::uint64_t sets = 0;
    for (std::uint64_t r = 0; r < 64; ++r) {
        sets |= std::uint64_t(1) << (r * rowBytes % 4096 / 64);
    }
    return __builtin_popcountll(sets) < 32;
}

// Destination rows [first, last) by vector blocks in tiles; what the blocks leave at the right
// and bottom edges goes pixel by pixel.
template <unsigned N>
void TurnBlocks(const ImageView& src, const ImageView& dst, const Walk& walk, const StripKernel& kernel,
                std::uint32_t first, std::uint32_t last) {
    const std::uint32_t R = kernel.rows, C = kernel.cols;
    // Tiles of 64 to 128 KB of source pixels: both images' lines of a tile stay in the level 2
    // cache while it is turned, and its source rows in the translation buffers.
    const std::uint32_t tileW = N == 4 ? 128 : 256, tileH = N >= 3 ? 128 : 256;
    const std::uint32_t tileCols = std::max(R, tileW / R * R), tileRows = std::max(C, tileH / C * C);
    const std::uint32_t blockEnd = first + (last - first) / C * C;
    const std::uint32_t blockCols = dst.width / R * R;
    // Streaming stores pay where the destination is far beyond the level 2 cache anyway; they
    // need every block's rows on 32-byte boundaries.
    constexpr std::uint64_t kStreamFrom = 4u << 20;
    const bool aligned = reinterpret_cast<std::uintptr_t>(dst.data) % 32 == 0 && dst.rowBytes % 32 == 0;
    const StripFunction strip =
        kernel.stream != nullptr && aligned && dst.Bytes() >= kStreamFrom ? kernel.stream : kernel.strip;
    // Source rows that crowd into few cache sets are first copied, a tile at a time, into rows
    // of a padded scratch block in destination column order.
    const bool staged = CrowdsCacheSets(src.rowBytes);
    const std::uint64_t stageStride = std::uint64_t(tileRows) * N + 64;
    thread_local std::vector<std::uint8_t> stage;
    if (staged && stage.size() < stageStride * tileCols) {
        stage.resize(stageStride * tileCols);
    }
    const std::ptrdiff_t srcStride = staged ? static_cast<std::ptrdiff_t>(stageStride)
                                     : walk.rowsUp ? -static_cast<std::ptrdiff_t>(src.rowBytes)
                                                   : static_cast<std::ptrdiff_t>(src.rowBytes);
    const std::ptrdiff_t dstStride = walk.columnsDown ? -static_cast<std::ptrdiff_t>(dst.rowBytes)
                                                      : static_cast<std::ptrdiff_t>(dst.rowBytes);
    for (std::uint32_t ty = first; ty < blockEnd; ty += tileRows) {
        const std::uint32_t tyEnd = std::min(blockEnd, ty + tileRows);
        // The tile's lowest source column, and its bytes in every source row.
        const std::uint32_t c0 = std::min(walk.ColumnOf(ty), walk.ColumnOf(tyEnd - 1));
        const std::uint64_t bytes = std::uint64_t(tyEnd - ty) * N;
        for (std::uint32_t tx = 0; tx < blockCols; tx += tileCols) {
            const std::uint32_t txEnd = std::min(blockCols, tx + tileCols);
            if (txEnd < blockCols) {
                // The next tile's source lines: the hardware prefetchers do not follow a walk
                // that enters a new page at every row.
                const std::uint32_t nextEnd = std::min(blockCols, txEnd + tileCols);
                for (std::uint32_t x = txEnd; x < nextEnd; ++x) {
                    const std::uint8_t* line = src.Row(walk.RowOf(x)) + std::uint64_t(c0) * N;
                    for (std::uint64_t o = 0; o < bytes; o += 64) {
                        __builtin_prefetch(line + o);
                    }
                    __builtin_prefetch(line + bytes - 1);
                }
            }
            if (staged) {
                for (std::uint32_t x = tx; x < txEnd; ++x) {
                    std::memcpy(stage.data() + std::uint64_t(x - tx) * stageStride,
                                src.Row(walk.RowOf(x)) + std::uint64_t(c0) * N, bytes);
                }
            }
            for (std::uint32_t y0 = ty; y0 < tyEnd; y0 += C) {
                // Destination rows y0 .. y0 + C - 1 are source columns ColumnOf(y0 .. y0 + C - 1);
                // the kernel takes them in rising source order.
                const std::uint32_t column = walk.columnsDown ? walk.ColumnOf(y0 + C - 1) : walk.ColumnOf(y0);
                std::uint8_t* out = dst.Row(walk.columnsDown ? y0 + C - 1 : y0) + std::uint64_t(tx) * N;
                const std::uint8_t* in = staged ? stage.data() + std::uint64_t(column - c0) * N
                                                : src.Row(walk.RowOf(tx)) + std::uint64_t(column) * N;
                strip(in, srcStride, out, dstStride, (txEnd - tx) / R);
            }
        }
    }
    if (strip != kernel.strip) {
        _mm_sfence();  // streaming stores are weakly ordered: make them visible before the band ends
    }
    if (blockCols < dst.width) {
        TurnPixels<N>(src, dst, walk, blockCols, dst.width, first, blockEnd);
    }
    if (blockEnd < last) {
        TurnPixels<N>(src, dst, walk, 0, dst.width, blockEnd, last);
    }
}

template <unsigned N>
void TurnAll(const ImageView& src, const ImageView& dst, const Walk& walk, const Exec& exec) {
    if (exec.reference) {
        for (std::uint32_t y = 0; y < dst.height; ++y) {
            for (std::uint32_t x = 0; x < dst.width; ++x) {
                std::memcpy(dst.Row(y) + std::uint64_t(x) * N,
                            src.Row(walk.RowOf(x)) + std::uint64_t(walk.ColumnOf(y)) * N, N);
            }
        }
        return;
    }
    const StripKernel kernel = KernelFor(N, exec.simd);
    // Bands of whole block rows, so that only the image's last rows go pixel by pixel.
    const std::uint32_t unit = kernel.strip != nullptr ? kernel.cols : 1;
    const std::uint32_t units = (dst.height + unit - 1) / unit;
    ParallelRows(exec, units, unit * dst.rowBytes, [&](std::uint32_t first, std::uint32_t last) {
        const std::uint32_t y0 = first * unit, y1 = std::min(dst.height, last * unit);
        if (kernel.strip != nullptr) {
            TurnBlocks<N>(src, dst, walk, kernel, y0, y1);
        } else {
            TurnPixels<N>(src, dst, walk, 0, dst.width, y0, y1);
        }
    });
}

}  // namespace

void RotateQuarter(const ImageView& src, const ImageView& dst, bool counterClockwise, const Exec& exec,
                   bool thenMirrorLeftRight) {
    const Walk walk = WalkOf(src, counterClockwise, thenMirrorLeftRight);
    switch (BytesPerPixel(*src.info)) {
    case 1: TurnAll<1>(src, dst, walk, exec); break;
    case 2: TurnAll<2>(src, dst, walk, exec); break;
    case 3: TurnAll<3>(src, dst, walk, exec); break;
    case 4: TurnAll<4>(src, dst, walk, exec); break;
    case 6: TurnAll<6>(src, dst, walk, exec); break;
    case 8: TurnAll<8>(src, dst, walk, exec); break;
    default: break;
    }
}

}  // namespace torv_ipl_impl
