// TORV_IPL_ImageConverter_* functions.
#include "../kernels/convert.h"
#include "c_call.h"
#include "objects.h"
#include "torv_ipl/torv_ipl_image_converter.h"

using namespace torv_ipl_impl;

extern "C" {

// Converts images from one pixel format to another and lists the formats on offer for a given
// input. The converter object holds no settings that these functions use; its handle is only
// checked. Convert tests the format pair, allocates the result, fills it and registers it last, so
// the input is left as it was and the caller gets a separate image to destruct.
TORV_IPL_RETURN_CODE_t TORV_IPL_ImageConverter_Construct(TORV_IPL_IMAGE_CONVERTER_HANDLE* converter) {
    return CCall(__func__, [&] {
        RequireArgument(converter, "converter");
        auto object = std::make_unique<Converter>();
        Register(object.get());
        *converter = reinterpret_cast<TORV_IPL_IMAGE_CONVERTER_HANDLE>(object.release());
    });
}

TORV_IPL_RETURN_CODE_t TORV_IPL_ImageConverter_Destruct(TORV_IPL_IMAGE_CONVERTER_HANDLE converter) {
    return CCall(__func__, [&] { Destroy(converter, Kind::Converter, "converter"); });
}

TORV_IPL_RETURN_CODE_t TORV_IPL_ImageConverter_Convert(TORV_IPL_IMAGE_CONVERTER_HANDLE converter,
                                                       TORV_IPL_IMAGE_HANDLE input, TORV_IPL_PIXEL_FORMAT outputFormat,
                                                       TORV_IPL_IMAGE_HANDLE* output) {
    return CCall(__func__, [&] {
        ResolveAs<Converter>(converter, "converter");
        const Image& source = ResolveAs<Image>(input, "input");
        RequireArgument(output, "output");
        // Tested before allocating, so a refused pair costs no memory.
        if (!IsOffered(source.format, outputFormat)) {
            throw Error(TORV_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED,
                        "no conversion from " + FormatText(source.format) + " to " + FormatText(outputFormat));
        }
        // Always new memory, also for the same format: the input's buffer is reused at once.
        std::unique_ptr<Image> result = NewImage(outputFormat, source.view.width, source.view.height, false);
        ConvertPixels(source.view, result->view, Exec{});
        // Reached only once the pixels are converted. If conversion or registration throws, the
        // unique_ptr frees the result and *output stays unwritten.
        Register(result.get());
        *output = reinterpret_cast<TORV_IPL_IMAGE_HANDLE>(result.release());
    });
}

TORV_IPL_RETURN_CODE_t TORV_IPL_ImageConverter_GetSupportedOutputPixelFormats(
    TORV_IPL_IMAGE_CONVERTER_HANDLE converter, TORV_IPL_PIXEL_FORMAT inputFormat, TORV_IPL_PIXEL_FORMAT* formats,
    size_t* count) {
    return CCall(__func__, [&] {
        ResolveAs<Converter>(converter, "converter");
        // The list depends on the input format alone; formats and count are passed on without a
        // check here.
        WriteList(SupportedOutputs(inputFormat), formats, count);
    });
}

}  // extern "C"
