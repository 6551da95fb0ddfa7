#pragma once
// The pixel formats the simulated cameras deliver, with their PFNC numbers and layouts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ksim {

enum class PixelLayout {
    Unpacked8,   // one byte per sample
    Unpacked16,  // two bytes per sample, little endian, value in the low bits
    Packed10,    // PFNC "p": samples bit-packed least significant bit first, 4 in 5 bytes
    Packed12,    // PFNC "p": 2 samples in 3 bytes
    Group40,     // maker "g40": 4 samples in 5 bytes; bytes 0-3 bits 9..2, byte 4 bits 1..0 of
                 // sample k at bit 2k
    Group24,     // maker "g24": 2 samples in 3 bytes; bytes 0-1 bits 11..4, byte 2 bits 3..0
                 // of sample 0 (low nibble) and 1 (high nibble)
    Rgb8,        // R, G, B bytes
    Bgr8         // B, G, R bytes
};

enum class Mosaic { Mono, BayerRG, BayerGR, BayerGB, BayerBG, Colour };

struct PixelFormatInfo {
    const char* name;
    uint32_t pfnc;
    PixelLayout layout;
    Mosaic mosaic;
    int bitsPerPixel;  // bytes per pixel x 8 for the unpacked layouts
    int sampleBits;    // significant bits of one sample
};

// The table is constant data, usable from any thread at any time, process exit included.
struct PixelFormatList {
    const PixelFormatInfo* first;
    const PixelFormatInfo* last;
    const PixelFormatInfo* begin() const { return first; }
    const PixelFormatInfo* end() const { return last; }
};
PixelFormatList PixelFormats();
const PixelFormatInfo* FindPixelFormat(const std::string& name);
const PixelFormatInfo* FindPixelFormat(uint32_t pfnc);

// Bytes of one image; width must be a multiple of 8 (every layout then ends rows on bytes).
size_t ImageBytes(const PixelFormatInfo& format, size_t width, size_t height);

}  // namespace ksim
