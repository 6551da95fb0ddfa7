#include "frame_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ksim {
namespace {

constexpr uint32_t kPeriod = 256;
constexpr double kChannelFactor[3] = {0.9, 1.0, 0.7};  // red, green, blue response

// Triangle bands between 10 % and 50 % of full scale at the reference exposure.
double Band(uint32_t phase) {
    const uint32_t v = phase & (kPeriod - 1);
    const double triangle = v < 128 ? v / 127.0 : (255 - v) / 127.0;
    return 0.1 + 0.4 * triangle;
}

// Colour channel (0 red, 1 green, 2 blue) of a Bayer sample, from its column and row parity.
int BayerChannel(Mosaic mosaic, uint32_t columnParity, uint32_t rowParity) {
    static const int kPatterns[4][4] = {
        {0, 1, 1, 2},  // RG / GB
        {1, 0, 2, 1},  // GR / BG
        {1, 2, 0, 1},  // GB / RG
        {2, 1, 1, 0},  // BG / GR
    };
    int pattern = 0;
    switch (mosaic) {
        case Mosaic::BayerRG: pattern = 0; break;
        case Mosaic::BayerGR: pattern = 1; break;
        case Mosaic::BayerGB: pattern = 2; break;
        case Mosaic::BayerBG: pattern = 3; break;
        default: return 1;
    }
    return kPatterns[pattern][rowParity * 2 + columnParity];
}

// Start of image row y inside the period row: moves with the frame, shifts every second row
// pair, and is a multiple of 4 pixels so packed layouts start on whole bytes.
uint32_t RowPhase(const FrameParams& p, uint32_t y) {
    if (p.reverseY) y = p.height - 1 - y;
    const uint32_t rowPair = (y + p.offsetY) >> 1;
    return (4 * (rowPair + static_cast<uint32_t>(p.frameIndex)) + p.offsetX) & (kPeriod - 1);
}

uint32_t Sample(double value, int bits) {
    const double maximum = static_cast<double>((1u << bits) - 1);
    return static_cast<uint32_t>(std::lround(std::min(value, 1.0) * maximum));
}

// First pixel of an image row inside the period row. Mirrored rows read a period row built
// backwards (pixel j holds phase 3 - j), so a window start stays a multiple of 4.
uint32_t WindowStart(const FrameParams& p, uint32_t y) {
    if (!p.reverseX) return RowPhase(p, y);
    return (3 - (RowPhase(p, y) + p.width - 1)) & (kPeriod - 1);
}

}  // namespace

double SceneValue(const FrameParams& p, uint32_t x, uint32_t y, int channel) {
    const double exposure = p.exposureTime * p.gain / kReferenceExposure;
    const uint32_t phase = RowPhase(p, y) + (p.reverseX ? p.width - 1 - x : x);
    const bool mono = p.format->mosaic == Mosaic::Mono;
    const int ch = mono ? 1 : channel;
    const double factor = mono ? 1.0 : kChannelFactor[ch] * p.channelGain[ch];
    return Band(phase) * exposure * factor + p.blackLevel[ch] / 255.0;
}

void FrameRenderer::Render(const FrameParams& p, uint8_t* destination) {
    const PixelFormatInfo& format = *p.format;
    const double exposure = p.exposureTime * p.gain / kReferenceExposure;
    // Sample values per phase and channel for this frame.
    uint32_t lut[3][kPeriod];
    for (int ch = 0; ch < 3; ++ch) {
        const bool mono = format.mosaic == Mosaic::Mono;
        const double factor = mono ? 1.0 : kChannelFactor[ch] * p.channelGain[ch];
        const double black = p.blackLevel[mono ? 1 : ch] / 255.0;
        for (uint32_t v = 0; v < kPeriod; ++v) {
            lut[ch][v] = Sample(Band(v) * exposure * factor + black, format.sampleBits);
        }
    }
    const size_t periodPixels = p.width + kPeriod;
    const size_t periodBytes = periodPixels * static_cast<size_t>(format.bitsPerPixel) / 8 + 8;
    for (uint32_t parity = 0; parity < 2; ++parity) {
        std::vector<uint8_t>& row = period_[parity];
        row.assign(periodBytes, 0);
        auto sampleAt = [&](size_t j, int channel) {
            const int ch = format.mosaic == Mosaic::Mono     ? 1
                           : format.mosaic == Mosaic::Colour ? channel
                                                             : BayerChannel(format.mosaic, j & 1, parity);
            return lut[ch][(p.reverseX ? 3 - j : j) & (kPeriod - 1)];
        };
        for (size_t j = 0; j < periodPixels; ++j) {
            switch (format.layout) {
                case PixelLayout::Unpacked8:
                    row[j] = static_cast<uint8_t>(sampleAt(j, 1));
                    break;
                case PixelLayout::Unpacked16: {
                    const uint32_t s = sampleAt(j, 1);
                    row[2 * j] = static_cast<uint8_t>(s);
                    row[2 * j + 1] = static_cast<uint8_t>(s >> 8);
                    break;
                }
                case PixelLayout::Packed10:
                case PixelLayout::Packed12: {
                    // Least significant bit first, across byte boundaries.
                    const size_t bits = static_cast<size_t>(format.sampleBits);
                    const uint32_t s = sampleAt(j, 1);
                    const size_t bit = j * bits;
                    for (size_t b = 0; b < bits; ++b) {
                        if (s & (1u << b)) {
                            row[(bit + b) >> 3] |= static_cast<uint8_t>(1u << ((bit + b) & 7));
                        }
                    }
                    break;
                }
                case PixelLayout::Group40: {
                    const uint32_t s = sampleAt(j, 1);
                    uint8_t* group = &row[(j / 4) * 5];
                    group[j % 4] = static_cast<uint8_t>(s >> 2);
                    group[4] |= static_cast<uint8_t>((s & 0x3) << (2 * (j % 4)));
                    break;
                }
                case PixelLayout::Group24: {
                    const uint32_t s = sampleAt(j, 1);
                    uint8_t* group = &row[(j / 2) * 3];
                    group[j % 2] = static_cast<uint8_t>(s >> 4);
                    group[2] |= static_cast<uint8_t>((s & 0xF) << (4 * (j % 2)));
                    break;
                }
                case PixelLayout::Rgb8:
                case PixelLayout::Bgr8: {
                    const bool rgb = format.layout == PixelLayout::Rgb8;
                    row[3 * j + 0] = static_cast<uint8_t>(sampleAt(j, rgb ? 0 : 2));
                    row[3 * j + 1] = static_cast<uint8_t>(sampleAt(j, 1));
                    row[3 * j + 2] = static_cast<uint8_t>(sampleAt(j, rgb ? 2 : 0));
                    break;
                }
            }
        }
    }
    const size_t rowBytes = static_cast<size_t>(p.width) * static_cast<size_t>(format.bitsPerPixel) / 8;
    for (uint32_t y = 0; y < p.height; ++y) {
        const size_t startByte = static_cast<size_t>(WindowStart(p, y)) * static_cast<size_t>(format.bitsPerPixel) / 8;
        // The mosaic phase follows the delivered row: the pixel format stays true when flipped.
        std::memcpy(destination + y * rowBytes, period_[(y + p.offsetY) & 1].data() + startByte, rowBytes);
    }
}

}  // namespace ksim
