// TORV_IPL_PixelLine_* functions.
#include "c_call.h"
#include "objects.h"
#include "torv_ipl/torv_ipl_pixel_line.h"

using namespace torv_ipl_impl;

extern "C" {

// Copies one row or column of an image into a PixelLine, split by channel, and then serves the
// values from that copy. Construct does all checking and extraction up front; the getters only
// read what it stored, so they need neither the image nor its memory any more. Orientation 0
// selects a row and 1 a column, and offset counts rows or columns accordingly.
TORV_IPL_RETURN_CODE_t TORV_IPL_PixelLine_Construct(TORV_IPL_IMAGE_HANDLE image, uint32_t orientation, uint32_t offset,
                                                    TORV_IPL_PIXEL_LINE_HANDLE* line) {
    return CCall(__func__, [&] {
        const Image& source = ResolveAs<Image>(image, "image");
        RequireArgument(line, "line");
        if (orientation > 1) {
            throw Error(TORV_IPL_RETURN_CODE_INVALID_ARGUMENT,
                        "orientation " + std::to_string(orientation) + " is neither 0 (row) nor 1 (column)");
        }
        // The info is dereferenced below for the unpacked format, so an image without it has to be
        // refused here.
        if (source.view.info == nullptr) {
            throw Error(TORV_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED, "the image has no pixel format");
        }
        const bool vertical = orientation == 1;
        // A column is chosen by its x position, so the width bounds it; a row is bounded by the
        // height. In a 640 x 480 image the last column is 639 and the last row 479. An empty image
        // has limit 0 on at least one side and refuses any offset there.
        const std::uint32_t limit = vertical ? source.view.width : source.view.height;
        if (offset >= limit) {
            throw Error(TORV_IPL_RETURN_CODE_OUT_OF_RANGE, std::string(vertical ? "column " : "row ") +
                                                               std::to_string(offset) + " is outside the image (" +
                                                               std::to_string(limit) + ")");
        }
        auto object = std::make_unique<PixelLine>();
        // Stores the unpacked counterpart rather than the image's own format, so for a packed
        // image TORV_IPL_PixelLine_GetPixelFormat can differ from TORV_IPL_Image_GetPixelFormat.
        object->format = source.view.info->unpacked;
        object->orientation = orientation;
        object->offset = offset;
        object->channels = ExtractLine(source.view, vertical, offset);
        // The line is complete at this point. If extraction or registration throws, the unique_ptr
        // frees the object and *line stays unwritten.
        Register(object.get());
        *line = reinterpret_cast<TORV_IPL_PIXEL_LINE_HANDLE>(object.release());
    });
}

TORV_IPL_RETURN_CODE_t TORV_IPL_PixelLine_Destruct(TORV_IPL_PIXEL_LINE_HANDLE line) {
    return CCall(__func__, [&] { Destroy(line, Kind::PixelLine, "line"); });
}

TORV_IPL_RETURN_CODE_t TORV_IPL_PixelLine_GetPixelFormat(TORV_IPL_PIXEL_LINE_HANDLE line,
                                                         TORV_IPL_PIXEL_FORMAT* format) {
    return CCall(__func__, [&] {
        const PixelLine& object = ResolveAs<PixelLine>(line, "line");
        RequireArgument(format, "format");
        *format = object.format;
    });
}

TORV_IPL_RETURN_CODE_t TORV_IPL_PixelLine_GetOffset(TORV_IPL_PIXEL_LINE_HANDLE line, uint32_t* offset) {
    return CCall(__func__, [&] {
        const PixelLine& object = ResolveAs<PixelLine>(line, "line");
        RequireArgument(offset, "offset");
        *offset = object.offset;
    });
}

TORV_IPL_RETURN_CODE_t TORV_IPL_PixelLine_GetOrientation(TORV_IPL_PIXEL_LINE_HANDLE line, uint32_t* orientation) {
    return CCall(__func__, [&] {
        const PixelLine& object = ResolveAs<PixelLine>(line, "line");
        RequireArgument(orientation, "orientation");
        *orientation = object.orientation;
    });
}

TORV_IPL_RETURN_CODE_t TORV_IPL_PixelLine_GetNumChannels(TORV_IPL_PIXEL_LINE_HANDLE line, size_t* count) {
    return CCall(__func__, [&] {
        const PixelLine& object = ResolveAs<PixelLine>(line, "line");
        RequireArgument(count, "count");
        *count = object.channels.size();
    });
}

TORV_IPL_RETURN_CODE_t TORV_IPL_PixelLine_GetValuesForChannel(TORV_IPL_PIXEL_LINE_HANDLE line, size_t channel,
                                                              uint32_t* values, size_t* count) {
    return CCall(__func__, [&] {
        const PixelLine& object = ResolveAs<PixelLine>(line, "line");
        // Valid channels run from 0 to one less than TORV_IPL_PixelLine_GetNumChannels reports.
        // The index is unsigned, so a negative number passed by a caller turns into a huge one and
        // is refused too.
        if (channel >= object.channels.size()) {
            throw Error(TORV_IPL_RETURN_CODE_OUT_OF_RANGE, "channel " + std::to_string(channel) + " of " +
                                                               std::to_string(object.channels.size()));
        }
        // Hands over the values of one channel; values and count are passed on without a check
        // here.
        WriteList(object.channels[channel], values, count);
    });
}

}  // extern "C"
