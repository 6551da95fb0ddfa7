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
    const StripKernel kernel = StripKernelFor(N, exec.simd);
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
