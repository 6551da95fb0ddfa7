#include "transform.h"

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

// Destination rows [first, last) of a quarter turn, walked in square tiles so that both the
// reads and the writes stay within a few cache lines per row.
template <unsigned N>
void RotateRows(const ImageView& src, const ImageView& dst, bool ccw, std::uint32_t first, std::uint32_t last) {
    constexpr std::uint32_t kTile = 64;
    const std::uint32_t W = src.width, H = src.height;
    for (std::uint32_t y0 = first; y0 < last; y0 += kTile) {
        const std::uint32_t y1 = std::min(last, y0 + kTile);
        for (std::uint32_t x0 = 0; x0 < dst.width; x0 += kTile) {
            const std::uint32_t x1 = std::min(dst.width, x0 + kTile);
            for (std::uint32_t y = y0; y < y1; ++y) {
                std::uint8_t* out = dst.Row(y);
                // Counter-clockwise: dst (x, y) = src (W - 1 - y, x); clockwise: src (y, H - 1 - x).
                const std::uint64_t column = ccw ? (W - 1 - y) : y;
                for (std::uint32_t x = x0; x < x1; ++x) {
                    const std::uint32_t row = ccw ? x : H - 1 - x;
                    std::memcpy(out + std::uint64_t(x) * N, src.Row(row) + column * N, N);
                }
            }
        }
    }
}

// One destination pixel of a quarter turn, the slow way.
template <unsigned N>
inline void RotatePixel(const ImageView& src, const ImageView& dst, bool ccw, std::uint32_t x, std::uint32_t y) {
    const std::uint32_t sx = ccw ? src.width - 1 - y : y;
    const std::uint32_t sy = ccw ? x : src.height - 1 - x;
    std::memcpy(dst.Row(y) + std::uint64_t(x) * N, src.Row(sy) + std::uint64_t(sx) * N, N);
}

// Destination rows [first, last) in blocks of B x B pixels turned in vector registers by block,
// walked in tiles of 64 x 64 so that the pages and lines of both images stay cached. Blocks
// that do not fit, or for which block declines (returns false), go pixel by pixel.
template <unsigned N, std::uint32_t B, typename Block>
void RotateBlocks(const ImageView& src, const ImageView& dst, bool ccw, std::uint32_t first, std::uint32_t last,
                  Block block) {
    constexpr std::uint32_t kTile = 64;
    const std::uint32_t blockEnd = first + (last - first) / B * B;
    const std::uint32_t blockCols = dst.width / B * B;
    for (std::uint32_t ty = first; ty < blockEnd; ty += kTile) {
        const std::uint32_t tyEnd = std::min(blockEnd, ty + kTile);
        for (std::uint32_t tx = 0; tx < blockCols; tx += kTile) {
            const std::uint32_t txEnd = std::min(blockCols, tx + kTile);
            for (std::uint32_t y0 = ty; y0 < tyEnd; y0 += B) {
                for (std::uint32_t x0 = tx; x0 < txEnd; x0 += B) {
                    if (!block(y0, x0)) {
                        for (std::uint32_t y = y0; y < y0 + B; ++y) {
                            for (std::uint32_t x = x0; x < x0 + B; ++x) {
                                RotatePixel<N>(src, dst, ccw, x, y);
                            }
                        }
                    }
                }
            }
        }
        for (std::uint32_t y = ty; y < tyEnd; ++y) {
            for (std::uint32_t x = blockCols; x < dst.width; ++x) {
                RotatePixel<N>(src, dst, ccw, x, y);
            }
        }
    }
    if (blockEnd < last) {
        RotateRows<N>(src, dst, ccw, blockEnd, last);
    }
}

void RotateRows3(const ImageView& src, const ImageView& dst, bool ccw, std::uint32_t first, std::uint32_t last,
                 SimdLevel simd) {
    if (UsableLevel(simd) == SimdLevel::None) {
        RotateRows<3>(src, dst, ccw, first, last);
        return;
    }
    constexpr std::uint32_t kTile = 64;
    const std::uint32_t W = src.width, H = src.height;
    const std::uint8_t* srcEnd = src.data + src.Bytes();
    const std::uint32_t blockEnd = first + (last - first) / 4 * 4;
    const std::uint32_t blockCols = dst.width / 4 * 4;
    // Successive blocks of a strip go 4 source rows down (counter-clockwise) or up (clockwise).
    const std::ptrdiff_t step = (ccw ? 4 : -4) * static_cast<std::ptrdiff_t>(src.rowBytes);
    for (std::uint32_t ty = first; ty < blockEnd; ty += kTile) {
        const std::uint32_t tyEnd = std::min(blockEnd, ty + kTile);
        for (std::uint32_t tx = 0; tx < blockCols; tx += kTile) {
            const std::uint32_t txEnd = std::min(blockCols, tx + kTile);
            for (std::uint32_t y0 = ty; y0 < tyEnd; y0 += 4) {
                const std::uint32_t r0 = ccw ? tx : H - 4 - tx;
                const std::uint32_t c0 = ccw ? W - 4 - y0 : y0;
                const std::uint32_t blocks = (txEnd - tx) / 4;
                const std::uint32_t done =
                    RotateStripRgb(src.Row(r0) + 3 * std::uint64_t(c0), step, src.rowBytes, srcEnd,
                                   dst.Row(y0) + 3 * std::uint64_t(tx), dst.rowBytes, blocks, ccw);
                for (std::uint32_t y = y0; y < y0 + 4; ++y) {
                    for (std::uint32_t x = tx + 4 * done; x < txEnd; ++x) {
                        RotatePixel<3>(src, dst, ccw, x, y);
                    }
                }
            }
        }
        for (std::uint32_t y = ty; y < tyEnd; ++y) {
            for (std::uint32_t x = blockCols; x < dst.width; ++x) {
                RotatePixel<3>(src, dst, ccw, x, y);
            }
        }
    }
    if (blockEnd < last) {
        RotateRows<3>(src, dst, ccw, blockEnd, last);
    }
}

// 1-, 2- and 4-byte pixels: blocks of 16 x 16, 8 x 8 or 4 x 4 turned in vector registers.
template <unsigned N>
void RotateRowsWords(const ImageView& src, const ImageView& dst, bool ccw, std::uint32_t first, std::uint32_t last,
                     SimdLevel simd) {
    if (UsableLevel(simd) == SimdLevel::None) {
        RotateRows<N>(src, dst, ccw, first, last);
        return;
    }
    constexpr std::uint32_t B = 16 / N;
    const std::uint32_t W = src.width, H = src.height;
    RotateBlocks<N, B>(src, dst, ccw, first, last, [&](std::uint32_t y0, std::uint32_t x0) {
        const std::uint32_t r0 = ccw ? x0 : H - B - x0;
        const std::uint32_t c0 = ccw ? W - B - y0 : y0;
        const std::uint8_t* in = src.Row(r0) + std::uint64_t(c0) * N;
        std::uint8_t* out = dst.Row(y0) + std::uint64_t(x0) * N;
        if (N == 1) {
            RotateBlock8(in, src.rowBytes, out, dst.rowBytes, ccw);
        } else if (N == 2) {
            RotateBlock16(in, src.rowBytes, out, dst.rowBytes, ccw);
        } else {
            RotateBlock32(in, src.rowBytes, out, dst.rowBytes, ccw);
        }
        return true;
    });
}

template <unsigned N>
void RotateAll(const ImageView& src, const ImageView& dst, bool ccw, const Exec& exec) {
    if (exec.reference) {
        for (std::uint32_t y = 0; y < dst.height; ++y) {
            for (std::uint32_t x = 0; x < dst.width; ++x) {
                const std::uint32_t sx = ccw ? src.width - 1 - y : y;
                const std::uint32_t sy = ccw ? x : src.height - 1 - x;
                std::memcpy(dst.Row(y) + std::uint64_t(x) * N, src.Row(sy) + std::uint64_t(sx) * N, N);
            }
        }
        return;
    }
    ParallelRows(exec, dst.height, dst.rowBytes, [&](std::uint32_t first, std::uint32_t last) {
        if (N == 3) {
            RotateRows3(src, dst, ccw, first, last, exec.simd);
        } else if (N == 1 || N == 2 || N == 4) {
            RotateRowsWords<N>(src, dst, ccw, first, last, exec.simd);
        } else {
            RotateRows<N>(src, dst, ccw, first, last);
        }
    });
}

}  // namespace

void RotateQuarter(const ImageView& src, const ImageView& dst, bool counterClockwise, const Exec& exec) {
    switch (BytesPerPixel(*src.info)) {
    case 1: RotateAll<1>(src, dst, counterClockwise, exec); break;
    case 2: RotateAll<2>(src, dst, counterClockwise, exec); break;
    case 3: RotateAll<3>(src, dst, counterClockwise, exec); break;
    case 4: RotateAll<4>(src, dst, counterClockwise, exec); break;
    case 6: RotateAll<6>(src, dst, counterClockwise, exec); break;
    case 8: RotateAll<8>(src, dst, counterClockwise, exec); break;
    default: break;
    }
}

}  // namespace torv_ipl_impl
