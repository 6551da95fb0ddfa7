#pragma once
// Conversion of images into other pixel formats.

#include <torv/ipl/image.h>
#include <torv/ipl/pixel_format.h>
#include <torv_ipl/torv_ipl.h>

#include <vector>

namespace torv {
namespace ipl {

// Sole owner of one converter handle. The const operations may run on one object from
// several threads at once; construction, move assignment and destruction must not overlap
// any other use.
class ImageConverter {
public:
    ImageConverter();
    ImageConverter(const ImageConverter&) = delete;
    ImageConverter& operator=(const ImageConverter&) = delete;
    // Gives back this object's handle first, then takes over the other's.
    ImageConverter& operator=(ImageConverter&& other) noexcept;
    ~ImageConverter();

    // A new image of outputPixelFormat with the same size; the input stays unchanged.
    Image Convert(const Image& image, const PixelFormat& outputPixelFormat) const;
    // The formats Convert can make from inputPixelFormat, in the library's order.
    std::vector<PixelFormatName> SupportedOutputPixelFormatNames(const PixelFormat& inputPixelFormat) const;

private:
    TORV_IPL_IMAGE_CONVERTER_HANDLE handle_ = nullptr;
};

} // namespace ipl
} // namespace torv
