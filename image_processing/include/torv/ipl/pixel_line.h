#pragma once
// The pixel values along one row or one column of an image.

#include <torv/ipl/image.h>
#include <torv/ipl/pixel_format.h>
#include <torv_ipl/torv_ipl.h>

#include <cstdint>
#include <vector>

namespace torv {
namespace ipl {

enum Orientation : std::uint32_t {
    Horizontal = 0, // a row; the offset is its y
    Vertical = 1,   // a column; the offset is its x
};

// Sole owner of one pixel-line handle, made from an image that the caller keeps alive while
// the line exists. Every query asks the library afresh.
class PixelLine {
public:
    struct Channel {
        std::vector<std::uint32_t> values; // one per pixel along the line
    };

    PixelLine(const Image& image, ipl::Orientation orientation, std::uint32_t offset);
    PixelLine(const PixelLine&) = delete;
    PixelLine& operator=(const PixelLine&) = delete;
    virtual ~PixelLine();

    ipl::PixelFormatName PixelFormatName() const;
    std::uint32_t Offset() const;
    ipl::Orientation Orientation() const;
    // One entry per channel, in channel order; a failure at any channel returns nothing.
    std::vector<Channel> Channels() const;

private:
    TORV_IPL_PIXEL_LINE_HANDLE handle_ = nullptr;
};

} // namespace ipl
} // namespace torv
