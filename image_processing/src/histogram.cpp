/*
 * Makes a library histogram from an image and copies its figures into plain vectors. The
 * constructor obtains the handle that the queries use and the destructor gives it back. Channels
 * asks for the channel count first, then for each channel's sum, count and bins.
 */
#include <torv/ipl/histogram.h>

#include <torv/ipl/exception.h>

#include <cstddef>
#include <utility>

namespace torv {
namespace ipl {

Histogram::Histogram(const Image& image) {
    ExecuteAndMapReturnCodes([&] { return TORV_IPL_Histogram_Construct(image.Handle(), &handle_); });
}

Histogram::~Histogram() {
    TORV_IPL_Histogram_Destruct(handle_);
}

PixelFormatName Histogram::PixelFormat() const {
    TORV_IPL_PIXEL_FORMAT format = 0;
    ExecuteAndMapReturnCodes([&] { return TORV_IPL_Histogram_GetPixelFormat(handle_, &format); });
    return static_cast<PixelFormatName>(format);
}

// The list is local until the end, so an exception at a later channel discards the channels
// already read.
std::vector<Histogram::HistogramChannel> Histogram::Channels() const {
    std::vector<HistogramChannel> channels;
    std::size_t channelCount = 0;
    ExecuteAndMapReturnCodes([&] { return TORV_IPL_Histogram_GetNumChannels(handle_, &channelCount); });

    for (std::size_t index = 0; index < channelCount; ++index) {
        HistogramChannel channel;
        ExecuteAndMapReturnCodes(
            [&] { return TORV_IPL_Histogram_GetPixelSumForChannel(handle_, index, &channel.pixelSum); });
        ExecuteAndMapReturnCodes(
            [&] { return TORV_IPL_Histogram_GetPixelCountForChannel(handle_, index, &channel.pixelCount); });

        std::size_t binCount = 0;
        // The null pointer asks only for the number of bins.
        ExecuteAndMapReturnCodes(
            [&] { return TORV_IPL_Histogram_GetBinsForChannel(handle_, index, nullptr, &binCount); });
        // The bins keep the size of the first call, whatever the second writes back.
        channel.bins.assign(binCount, 0);
        // A separate variable takes what the second call writes back. With 256 bins announced and
        // 200 filled, the vector still has 256 entries, the last 56 of them 0.
        std::size_t filled = binCount;
        ExecuteAndMapReturnCodes([&] {
            return TORV_IPL_Histogram_GetBinsForChannel(
                handle_, index, channel.bins.empty() ? nullptr : channel.bins.data(), &filled);
        });
        channels.push_back(std::move(channel));
    }
    return channels;
}

} // namespace ipl
} // namespace torv
