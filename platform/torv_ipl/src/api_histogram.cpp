// TORV_IPL_Histogram_* functions.
#include "c_call.h"
#include "objects.h"
#include "torv_ipl/torv_ipl_histogram.h"

using namespace torv_ipl_impl;

namespace {

// Counts the pixel values of an image once, when the histogram is constructed, and afterwards only
// hands out the stored results. Construct keeps the format and the per-channel data but not the
// image, so later changes to the image do not show up here. The per-channel getters go through
// this lookup, which checks the handle and then the index: with 3 channels, 0 to 2 pass and 3 is
// refused. The reference it returns points into the histogram and must not outlive it.
const ChannelHistogram& ChannelOf(TORV_IPL_HISTOGRAM_HANDLE histogram, size_t channel) {
    const Histogram& object = ResolveAs<Histogram>(histogram, "histogram");
    if (channel >= object.channels.size()) {
        throw Error(TORV_IPL_RETURN_CODE_OUT_OF_RANGE, "channel " + std::to_string(channel) + " of " +
                                                           std::to_string(object.channels.size()));
    }
    return object.channels[channel];
}

}  // namespace

extern "C" {

TORV_IPL_RETURN_CODE_t TORV_IPL_Histogram_Construct(TORV_IPL_IMAGE_HANDLE image, TORV_IPL_HISTOGRAM_HANDLE* histogram) {
    return CCall(__func__, [&] {
        const Image& source = ResolveAs<Image>(image, "image");
        RequireArgument(histogram, "histogram");
        // An image can lack format info, and without it there is no telling how to read the
        // pixels.
        if (source.view.info == nullptr) {
            throw Error(TORV_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED, "the image has no pixel format");
        }
        auto object = std::make_unique<Histogram>();
        // The format is copied as it is now; a later mirror or turn may give a Bayer image another
        // one.
        object->format = source.format;
        object->channels = ComputeHistogram(source.view, Exec{});
        // The counting is done by now, so an object is registered only when complete, and
        // *histogram is written last. If a step before that throws, the unique_ptr frees the
        // object.
        Register(object.get());
        *histogram = reinterpret_cast<TORV_IPL_HISTOGRAM_HANDLE>(object.release());
    });
}

TORV_IPL_RETURN_CODE_t TORV_IPL_Histogram_Destruct(TORV_IPL_HISTOGRAM_HANDLE histogram) {
    return CCall(__func__, [&] { Destroy(histogram, Kind::Histogram, "histogram"); });
}

TORV_IPL_RETURN_CODE_t TORV_IPL_Histogram_GetPixelFormat(TORV_IPL_HISTOGRAM_HANDLE histogram,
                                                         TORV_IPL_PIXEL_FORMAT* format) {
    return CCall(__func__, [&] {
        const Histogram& object = ResolveAs<Histogram>(histogram, "histogram");
        RequireArgument(format, "format");
        *format = object.format;
    });
}

TORV_IPL_RETURN_CODE_t TORV_IPL_Histogram_GetNumChannels(TORV_IPL_HISTOGRAM_HANDLE histogram, size_t* count) {
    return CCall(__func__, [&] {
        const Histogram& object = ResolveAs<Histogram>(histogram, "histogram");
        RequireArgument(count, "count");
        *count = object.channels.size();
    });
}

TORV_IPL_RETURN_CODE_t TORV_IPL_Histogram_GetPixelSumForChannel(TORV_IPL_HISTOGRAM_HANDLE histogram, size_t channel,
                                                                uint64_t* sum) {
    return CCall(__func__, [&] {
        // The channel is looked up before the result pointer is checked, so a call wrong in both
        // ways reports the channel.
        const ChannelHistogram& data = ChannelOf(histogram, channel);
        RequireArgument(sum, "sum");
        *sum = data.pixelSum;
    });
}

TORV_IPL_RETURN_CODE_t TORV_IPL_Histogram_GetPixelCountForChannel(TORV_IPL_HISTOGRAM_HANDLE histogram, size_t channel,
                                                                  uint64_t* count) {
    return CCall(__func__, [&] {
        const ChannelHistogram& data = ChannelOf(histogram, channel);
        RequireArgument(count, "count");
        *count = data.pixelCount;
    });
}

TORV_IPL_RETURN_CODE_t TORV_IPL_Histogram_GetBinsForChannel(TORV_IPL_HISTOGRAM_HANDLE histogram, size_t channel,
                                                            uint64_t* bins, size_t* count) {
    return CCall(__func__, [&] {
        const ChannelHistogram& data = ChannelOf(histogram, channel);
        static_assert(sizeof(std::uint64_t) == sizeof(uint64_t), "bins are 64-bit");
        // Unlike the other getters, this one does not check its pointers itself; bins and count go
        // to WriteList as they came.
        WriteList(data.bins, bins, count);
    });
}

}  // extern "C"
