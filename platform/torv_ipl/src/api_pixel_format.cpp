// TORV_IPL_PixelFormat_* functions.
#include "../kernels/pixel_formats.h"
#include "c_call.h"
#include "torv_ipl/torv_ipl_pixel_format.h"

using namespace torv_ipl_impl;

namespace {

// Answers questions about pixel formats from the format table alone, with no handle or stored
// state. This lookup turns an unknown format into an error, so the functions below can use the
// entry directly. They check the result pointer first, so a call with a null pointer and an
// unknown format reports the pointer.
const FormatInfo& Known(TORV_IPL_PIXEL_FORMAT format) {
    const FormatInfo* info = FindFormat(format);
    if (info == nullptr) {
        throw Error(TORV_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED, "unknown pixel format " + FormatText(format));
    }
    return *info;
}

}  // namespace

extern "C" {

TORV_IPL_RETURN_CODE_t TORV_IPL_PixelFormat_GetNumSignificantBitsPerChannel(TORV_IPL_PIXEL_FORMAT format,
                                                                            uint32_t* bits) {
    return CCall(__func__, [&] {
        RequireArgument(bits, "bits");
        *bits = Known(format).bits;
    });
}

TORV_IPL_RETURN_CODE_t TORV_IPL_PixelFormat_GetNumChannels(TORV_IPL_PIXEL_FORMAT format, uint32_t* channels) {
    return CCall(__func__, [&] {
        RequireArgument(channels, "channels");
        *channels = Known(format).channels;
    });
}

TORV_IPL_RETURN_CODE_t TORV_IPL_PixelFormat_GetMaximumValuePerChannel(TORV_IPL_PIXEL_FORMAT format,
                                                                      uint32_t* maximum) {
    return CCall(__func__, [&] {
        RequireArgument(maximum, "maximum");
        *maximum = MaxValue(Known(format));
    });
}

TORV_IPL_RETURN_CODE_t TORV_IPL_PixelFormat_CalculateStorageSizeOfPixels(TORV_IPL_PIXEL_FORMAT format,
                                                                         uint64_t count, uint64_t* bytes) {
    return CCall(__func__, [&] {
        RequireArgument(bytes, "bytes");
        std::uint64_t size = 0;
        // Counts one unbroken run of pixels and knows nothing of rows.
        // TORV_IPL_Image_ConstructFromBuffer sizes a single row this way and multiplies by the
        // height, so size a buffer likewise: 3 pixels of 12 bits take 36 bits, which is not a
        // whole number of bytes.
        if (!StorageSize(Known(format), count, &size)) {
            throw Error(TORV_IPL_RETURN_CODE_OUT_OF_RANGE, "the storage of " + std::to_string(count) +
                                                               " pixels does not fit in 64 bits");
        }
        *bytes = size;
    });
}

}  // extern "C"
