#pragma once
// One image of the image library: pixel format, size and pixel memory behind one handle.

#include <torv/ipl/pixel_format.h>
#include <torv_ipl/torv_ipl.h>

#include <cstddef>
#include <cstdint>

namespace torv {
namespace ipl {

// Sole owner of one image handle; movable, never implicitly copied (Clone makes a copy).
// Every method but the destructor throws the torv::ipl exception of a failed library call.
class Image {
public:
    // The empty image: pixel format 0, 0 x 0.
    Image();
    // An image whose pixel memory the library allocates.
    Image(const ipl::PixelFormat& pixelFormat, std::uint32_t width, std::uint32_t height);
    // An image over memory the caller keeps alive for the image's lifetime; nothing is copied.
    Image(const ipl::PixelFormat& pixelFormat, std::uint8_t* buffer, std::uint32_t bufferSize, std::uint32_t width,
          std::uint32_t height);
    // Takes over a handle the library has just handed out (clones, converter results).
    explicit Image(TORV_IPL_IMAGE_HANDLE handle) noexcept : handle_(handle) {}

    Image(Image&& other) noexcept;
    Image& operator=(Image&& other) noexcept;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    ~Image();

    std::uint32_t Width() const;
    std::uint32_t Height() const;
    ipl::PixelFormatName PixelFormat() const;
    // First byte of the pixel memory.
    std::uint8_t* Data() const;
    // First byte of pixel (x, y); a row starts at PixelPointer(0, row) and is
    // PixelFormat(...).CalculateStorageSizeOfPixels(Width()) bytes long.
    std::uint8_t* PixelPointer(std::uint32_t x, std::uint32_t y) const;
    // An independent copy made by the library.
    Image Clone() const;

    // The library handle, for the binding's other classes; null after a move.
    TORV_IPL_IMAGE_HANDLE Handle() const noexcept { return handle_; }

private:
    TORV_IPL_IMAGE_HANDLE handle_ = nullptr;
};

// Frees the pixel memory the library keeps for reuse once images are gone (a closed camera's
// frame sizes are not asked again); returns its bytes. Live images keep theirs.
std::size_t ReleaseCachedPixelMemory();

} // namespace ipl
} // namespace torv
