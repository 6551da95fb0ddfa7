#pragma once
// Per-channel histogram of an image.

#include <torv/ipl/image.h>
#include <torv/ipl/pixel_format.h>
#include <torv_ipl/torv_ipl.h>

#include <cstdint>
#include <vector>

namespace torv {
namespace ipl {

// Sole owner of one histogram handle, made from an image that the caller keeps alive while
// the histogram exists. Every query asks the library afresh.
class Histogram {
public:
    struct HistogramChannel {
        std::uint64_t pixelSum = 0;    // sum of the channel's pixel values
        std::uint64_t pixelCount = 0;  // pixels counted
        std::vector<std::uint64_t> bins;
    };

    explicit Histogram(const Image& image);
    Histogram(const Histogram&) = delete;
    Histogram& operator=(const Histogram&) = delete;
    ~Histogram();

    // The pixel format of the image the histogram was made from.
    PixelFormatName PixelFormat() const;
    // One entry per channel, in channel order; a failure at any channel returns nothing.
    std::vector<HistogramChannel> Channels() const;

private:
    TORV_IPL_HISTOGRAM_HANDLE handle_ = nullptr;
};

} // namespace ipl
} // namespace torv
