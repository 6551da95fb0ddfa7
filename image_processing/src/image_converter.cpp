/*
 * Wraps the library's image converter, which makes new images in other pixel formats and lists the
 * formats it can produce. The constructor obtains the handle, both operations use it without
 * changing the object, and the destructor gives it back. Failures outside move assignment and the
 * destructor are thrown.
 */
#include <torv/ipl/image_converter.h>

#include <torv/ipl/exception.h>

#include <cstddef>

namespace torv {
namespace ipl {

ImageConverter::ImageConverter() {
    ExecuteAndMapReturnCodes([&] { return TORV_IPL_ImageConverter_Construct(&handle_); });
}

ImageConverter& ImageConverter::operator=(ImageConverter&& other) noexcept {
    // Self-assignment must be skipped, as the handle would otherwise be destroyed before it is
    // taken over.
    if (this != &other) {
        TORV_IPL_ImageConverter_Destruct(handle_);
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

ImageConverter::~ImageConverter() {
    TORV_IPL_ImageConverter_Destruct(handle_);
}

Image ImageConverter::Convert(const Image& image, const PixelFormat& outputPixelFormat) const {
    const auto output = static_cast<TORV_IPL_PIXEL_FORMAT>(outputPixelFormat.Name());
    TORV_IPL_IMAGE_HANDLE converted = nullptr;
    ExecuteAndMapReturnCodes(
        [&] { return TORV_IPL_ImageConverter_Convert(handle_, image.Handle(), output, &converted); });
    // The returned Image becomes the owner of the new handle and gives it back when destroyed.
    return Image(converted);
}

std::vector<PixelFormatName> ImageConverter::SupportedOutputPixelFormatNames(
    const PixelFormat& inputPixelFormat) const {
    const auto input = static_cast<TORV_IPL_PIXEL_FORMAT>(inputPixelFormat.Name());
    std::size_t count = 0;
    // Called with a null list to learn only the count; the second call then fills a list of that
    // size.
    ExecuteAndMapReturnCodes(
        [&] { return TORV_IPL_ImageConverter_GetSupportedOutputPixelFormats(handle_, input, nullptr, &count); });

    // The list keeps the size of the first call, whatever the second writes back.
    std::vector<TORV_IPL_PIXEL_FORMAT> formats(count, 0);
    std::size_t filled = count;
    ExecuteAndMapReturnCodes([&] {
        return TORV_IPL_ImageConverter_GetSupportedOutputPixelFormats(
            handle_, input, formats.empty() ? nullptr : formats.data(), &filled);
    });

    std::vector<PixelFormatName> names;
    names.reserve(formats.size());
    for (const auto format : formats) {
        // Formats without a name in PixelFormatName are kept in the list as their bare numbers.
        names.push_back(static_cast<PixelFormatName>(format));
    }
    return names;
}

} // namespace ipl
} // namespace torv
