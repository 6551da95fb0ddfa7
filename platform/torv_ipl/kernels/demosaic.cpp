#include "demosaic.h"

#include "row_codec.h"
#include "samples.h"
#include "simd.h"

namespace torv_ipl_impl {
namespace {

inline std::uint32_t Reflect(std::int64_t i, std::uint32_t n) {
    if (n == 1) {
        return 0;
    }
    if (i < 0) {
        return static_cast<std::uint32_t>(-i);
    }
    if (i >= n) {
        return static_cast<std::uint32_t>(2 * std::int64_t(n) - 2 - i);
    }
    return static_cast<std::uint32_t>(i);
}

// One pixel from three row pointers: own is the colour of the row's red or blue sites, other
// the opposite one; x's neighbours reflect at the row ends.
template <typename T>
inline void PixelAt(const T* up, const T* cur, const T* down, std::uint32_t width, std::uint32_t x, bool site,
                    std::uint32_t& own, std::uint32_t& green, std::uint32_t& other) {
    const std::uint32_t l = Reflect(std::int64_t(x) - 1, width), r = Reflect(std::int64_t(x) + 1, width);
    if (site) {
        own = cur[x];
        green = (cur[l] + cur[r] + up[x] + down[x] + 2) >> 2;
        other = (up[l] + up[r] + down[l] + down[r] + 2) >> 2;
    } else {
        green = cur[x];
        own = (cur[l] + cur[r] + 1) >> 1;
        other = (up[x] + down[x] + 1) >> 1;
    }
}

// Stores one 8-bit pixel of a fast path's output.
inline void Store8(Demosaic8Output output, std::uint32_t red, std::uint32_t green, std::uint32_t blue,
                   std::uint8_t* dst, std::uint32_t x) {
    auto put = [](std::uint8_t* p, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        p[0] = static_cast<std::uint8_t>(a);
        p[1] = static_cast<std::uint8_t>(b);
        p[2] = static_cast<std::uint8_t>(c);
    };
    std::uint8_t* p3 = dst + 3 * std::uint64_t(x);
    std::uint8_t* p4 = dst + 4 * std::uint64_t(x);
    switch (output) {
    case Demosaic8Output::RGB: put(p3, red, green, blue); break;
    case Demosaic8Output::BGR: put(p3, blue, green, red); break;
    case Demosaic8Output::RGBa: put(p4, red, green, blue), p4[3] = 0xFF; break;
    case Demosaic8Output::BGRa: put(p4, blue, green, red), p4[3] = 0xFF; break;
    case Demosaic8Output::Mono: dst[x] = static_cast<std::uint8_t>(Luma(red, green, blue)); break;
    }
}

}  // namespace

void DemosaicPixelReference(const ImageView& in, std::uint32_t x, std::uint32_t y, std::uint32_t rgb[3]) {
    const FormatInfo& f = *in.info;
    auto at = [&](std::int64_t px, std::int64_t py) {
        const std::uint32_t rx = Reflect(px, in.width), ry = Reflect(py, in.height);
        return ReadSample(f, in.Row(ry), rx);
    };
    // 0 red, 1 green, 2 blue, by the 2x2 cell of the format's phase.
    auto colourAt = [&](std::uint32_t px, std::uint32_t py) {
        const bool redX = (px & 1) == f.phase.redX, redY = (py & 1) == f.phase.redY;
        return redX && redY ? 0 : (!redX && !redY ? 2 : 1);
    };
    const std::int64_t X = x, Y = y;  // neighbours of the first row and column are negative
    const int c = colourAt(x, y);
    const std::uint32_t centre = at(X, Y);
    const std::uint32_t cross = (at(X - 1, Y) + at(X + 1, Y) + at(X, Y - 1) + at(X, Y + 1) + 2) >> 2;
    const std::uint32_t diagonal =
        (at(X - 1, Y - 1) + at(X + 1, Y - 1) + at(X - 1, Y + 1) + at(X + 1, Y + 1) + 2) >> 2;
    const std::uint32_t horizontal = (at(X - 1, Y) + at(X + 1, Y) + 1) >> 1;
    const std::uint32_t vertical = (at(X, Y - 1) + at(X, Y + 1) + 1) >> 1;
    if (c == 0) {
        rgb[0] = centre, rgb[1] = cross, rgb[2] = diagonal;
    } else if (c == 2) {
        rgb[0] = diagonal, rgb[1] = cross, rgb[2] = centre;
    } else {
        rgb[1] = centre;
        const bool redRow = (y & 1) == f.phase.redY;  // a green site's row neighbours share its row's colour
        rgb[0] = redRow ? horizontal : vertical;
        rgb[2] = redRow ? vertical : horizontal;
    }
}

void DemosaicRow16(const std::uint16_t* up, const std::uint16_t* cur, const std::uint16_t* down,
                   std::uint32_t width, BayerPhase phase, bool redRow, std::uint16_t alpha, std::uint16_t* rgba) {
    const unsigned siteParity = redRow ? phase.redX : 1u - phase.redX;
    const unsigned ownIndex = redRow ? 0 : 2, otherIndex = redRow ? 2 : 0;
    auto edge = [&](std::uint32_t x) {
        std::uint32_t own, green, other;
        PixelAt(up, cur, down, width, x, (x & 1) == siteParity, own, green, other);
        std::uint16_t* p = rgba + 4 * std::uint64_t(x);
        p[ownIndex] = static_cast<std::uint16_t>(own);
        p[1] = static_cast<std::uint16_t>(green);
        p[otherIndex] = static_cast<std::uint16_t>(other);
        p[3] = alpha;
    };
    if (width < 3) {
        for (std::uint32_t x = 0; x < width; ++x) {
            edge(x);
        }
        return;
    }
    edge(0);
    for (std::uint32_t x = 1; x + 1 < width; ++x) {
        std::uint16_t* p = rgba + 4 * std::uint64_t(x);
        if ((x & 1) == siteParity) {
            p[ownIndex] = cur[x];
            p[1] = static_cast<std::uint16_t>((cur[x - 1] + cur[x + 1] + up[x] + down[x] + 2) >> 2);
            p[otherIndex] =
                static_cast<std::uint16_t>((up[x - 1] + up[x + 1] + down[x - 1] + down[x + 1] + 2) >> 2);
        } else {
            p[1] = cur[x];
            p[ownIndex] = static_cast<std::uint16_t>((cur[x - 1] + cur[x + 1] + 1) >> 1);
            p[otherIndex] = static_cast<std::uint16_t>((up[x] + down[x] + 1) >> 1);
        }
        p[3] = alpha;
    }
    edge(width - 1);
}

void DemosaicRow16To8(const std::uint16_t* up, const std::uint16_t* cur, const std::uint16_t* down,
                      std::uint32_t width, BayerPhase phase, bool redRow, unsigned shift, Demosaic8Output output,
                      SimdLevel simd, std::uint8_t* dst) {
    const unsigned siteParity = redRow ? phase.redX : 1u - phase.redX;
    const std::uint32_t done =
        width >= 40 ? Demosaic16To8Simd(up, cur, down, width, siteParity, redRow, shift, static_cast<int>(output),
                                        dst, simd)
                    : 0;
    auto write = [&](std::uint32_t x) {
        std::uint32_t own, green, other;
        PixelAt(up, cur, down, width, x, (x & 1) == siteParity, own, green, other);
        const std::uint32_t red = redRow ? own : other, blue = redRow ? other : own;
        Store8(output, red >> shift, green >> shift, blue >> shift, dst, x);
    };
    if (done == 0) {
        for (std::uint32_t x = 0; x < width; ++x) {
            write(x);
        }
        return;
    }
    write(0);
    for (std::uint32_t x = done; x < width; ++x) {
        write(x);
    }
}

void DemosaicRow16ToWords(const std::uint16_t* up, const std::uint16_t* cur, const std::uint16_t* down,
                          std::uint32_t width, BayerPhase phase, bool redRow, unsigned channels, bool blueFirst,
                          std::uint16_t alpha, SimdLevel simd, std::uint8_t* dst) {
    const unsigned siteParity = redRow ? phase.redX : 1u - phase.redX;
    const std::uint32_t done =
        width >= 40 ? Demosaic16ToWordsSimd(up, cur, down, width, siteParity, redRow, channels, blueFirst, alpha,
                                            dst, simd)
                    : 0;
    auto put = [](std::uint8_t* p, std::uint32_t v) {
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
    };
    auto write = [&](std::uint32_t x) {
        std::uint32_t own, green, other;
        PixelAt(up, cur, down, width, x, (x & 1) == siteParity, own, green, other);
        const std::uint32_t red = redRow ? own : other, blue = redRow ? other : own;
        std::uint8_t* p = dst + 2 * std::uint64_t(channels) * x;
        put(p, blueFirst ? blue : red);
        put(p + 2, green);
        put(p + 4, blueFirst ? red : blue);
        if (channels == 4) {
            put(p + 6, alpha);
        }
    };
    if (done == 0) {
        for (std::uint32_t x = 0; x < width; ++x) {
            write(x);
        }
        return;
    }
    write(0);
    for (std::uint32_t x = done; x < width; ++x) {
        write(x);
    }
}

void DemosaicRow8(const std::uint8_t* up, const std::uint8_t* cur, const std::uint8_t* down, std::uint32_t width,
                  BayerPhase phase, bool redRow, Demosaic8Output output, SimdLevel simd, std::uint8_t* dst) {
    const unsigned siteParity = redRow ? phase.redX : 1u - phase.redX;
    std::uint32_t done = 0;  // pixels [1, done) were written by the vector kernel
    if (width >= 20) {
        done = Demosaic8Simd(up, cur, down, width, siteParity, redRow, static_cast<int>(output), dst, simd);
    }
    auto write = [&](std::uint32_t x) {
        std::uint32_t own, green, other;
        PixelAt(up, cur, down, width, x, (x & 1) == siteParity, own, green, other);
        const std::uint32_t red = redRow ? own : other, blue = redRow ? other : own;
        Store8(output, red, green, blue, dst, x);
    };
    if (done == 0) {
        for (std::uint32_t x = 0; x < width; ++x) {
            write(x);
        }
        return;
    }
    write(0);
    for (std::uint32_t x = done; x < width; ++x) {
        write(x);
    }
}

}  // namespace torv_ipl_impl
