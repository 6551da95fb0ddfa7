/*
 * Wraps the library's image handle: constructors and Clone obtain one, moves pass it on, and the
 * destructor gives it back. The queries ask the library each time and keep no copy of size, format
 * or address, so they follow changes made in place through the handle. Failed calls outside the
 * moves and the destructor throw.
 */
#include <torv/ipl/image.h>

#include <torv/ipl/exception.h>

namespace torv {
namespace ipl {

Image::Image() {
    ExecuteAndMapReturnCodes([&] { return TORV_IPL_Image_Construct(0, 0, 0, &handle_); });
}

Image::Image(const ipl::PixelFormat& pixelFormat, std::uint32_t width, std::uint32_t height) {
    const auto name = static_cast<TORV_IPL_PIXEL_FORMAT>(pixelFormat.Name());
    ExecuteAndMapReturnCodes([&] { return TORV_IPL_Image_Construct(name, width, height, &handle_); });
}

Image::Image(const ipl::PixelFormat& pixelFormat, std::uint8_t* buffer, std::uint32_t bufferSize,
             std::uint32_t width, std::uint32_t height) {
    const auto name = static_cast<TORV_IPL_PIXEL_FORMAT>(pixelFormat.Name());
    const std::uint64_t size = bufferSize;
    ExecuteAndMapReturnCodes(
        [&] { return TORV_IPL_Image_ConstructFromBuffer(name, buffer, size, width, height, &handle_); });
}

// The source must be set to null, or both destructors would give back the same handle.
Image::Image(Image&& other) noexcept : handle_(other.handle_) {
    other.handle_ = nullptr;
}

Image& Image::operator=(Image&& other) noexcept {
    // Without this test, assigning an image to itself would destroy its handle and then lose it.
    if (this != &other) {
        TORV_IPL_Image_Destruct(handle_);
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

Image::~Image() {
    TORV_IPL_Image_Destruct(handle_);
}

std::uint32_t Image::Width() const {
    std::uint32_t width = 0;
    ExecuteAndMapReturnCodes([&] { return TORV_IPL_Image_GetWidth(handle_, &width); });
    return width;
}

std::uint32_t Image::Height() const {
    std::uint32_t height = 0;
    ExecuteAndMapReturnCodes([&] { return TORV_IPL_Image_GetHeight(handle_, &height); });
    return height;
}

PixelFormatName Image::PixelFormat() const {
    TORV_IPL_PIXEL_FORMAT format = 0;
    ExecuteAndMapReturnCodes([&] { return TORV_IPL_Image_GetPixelFormat(handle_, &format); });
    // The enum has a fixed 32-bit underlying type, so a format number without a name here survives
    // the cast unchanged.
    return static_cast<PixelFormatName>(format);
}

std::uint8_t* Image::Data() const {
    std::uint8_t* data = nullptr;
    ExecuteAndMapReturnCodes([&] { return TORV_IPL_Image_GetData(handle_, &data); });
    return data;
}

// The coordinates go to the library unchecked; what it refuses arrives as an exception, not as a
// null result.
std::uint8_t* Image::PixelPointer(std::uint32_t x, std::uint32_t y) const {
    std::uint8_t* pixel = nullptr;
    ExecuteAndMapReturnCodes([&] { return TORV_IPL_Image_GetPixelPointer(handle_, x, y, &pixel); });
    return pixel;
}

// The new handle gets its owner only after the call has succeeded; a failure throws before a
// second Image exists.
Image Image::Clone() const {
    TORV_IPL_IMAGE_HANDLE clone = nullptr;
    ExecuteAndMapReturnCodes([&] { return TORV_IPL_Image_Clone(handle_, &clone); });
    return Image(clone);
}

// Works on the library as a whole and needs no image handle.
std::size_t ReleaseCachedPixelMemory() {
    std::size_t released = 0;
    ExecuteAndMapReturnCodes([&] { return TORV_IPL_Library_ReleaseCachedMemory(&released); });
    return released;
}

} // namespace ipl
} // namespace torv
