#pragma once
// Renders the simulated scene: diagonal bands that move by a few pixels per frame, with a
// brightness proportional to exposure time x gain (clipped at the format's maximum).

#include "pixel_formats.h"

#include <cstdint>
#include <vector>

namespace ksim {

// Exposure time (microseconds) x gain at which the scene's brightest band reaches half scale.
constexpr double kReferenceExposure = 10000.0;

struct FrameParams {
    const PixelFormatInfo* format = nullptr;
    uint32_t width = 0;    // multiple of 8
    uint32_t height = 0;
    uint32_t offsetX = 0;  // multiple of 8
    uint32_t offsetY = 0;  // multiple of 2
    double exposureTime = kReferenceExposure;
    double gain = 1.0;
    double channelGain[3] = {1.0, 1.0, 1.0};  // red, green, blue; ignored for mono formats
    double blackLevel[3] = {0.0, 0.0, 0.0};   // added, in 8-bit steps, per channel
    bool reverseX = false;                    // columns come right first
    bool reverseY = false;                    // rows come bottom first
    uint64_t frameIndex = 0;
};

// The scene's value (0..1 before clipping) at a pixel as seen through a colour channel
// (0 red, 1 green, 2 blue; ignored for mono formats). Given so tests can check frames against it.
double SceneValue(const FrameParams& params, uint32_t x, uint32_t y, int channel);

class FrameRenderer {
public:
    // Writes ImageBytes(format, width, height) bytes to destination.
    void Render(const FrameParams& params, uint8_t* destination);

private:
    // One precomputed row per row parity, 256 pixels longer than the image: every image row is
    // a window of it, so rendering a row is one copy.
    std::vector<uint8_t> period_[2];
};

}  // namespace ksim
