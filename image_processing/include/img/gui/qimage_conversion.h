#pragma once
// Images of the image library as Qt images for display.

#include <torv/ipl/image.h>

#include <QImage>

#include <memory>

namespace img {
namespace gui {

// A QImage that owns a copy of the image's pixels. 8-bit formats are copied row by row,
// RGB10p32 is copied unchanged into Format_BGR30, everything else is first converted by the
// image library into RGB8, an 8-bit Bayer mosaic (shown grey) or Mono8, and that conversion
// is kept by the QImage as its pixels where Qt can show it as it is (see ShareAsQImage). Unsupported formats
// and allocation failures throw utilx::CustomModuleException of the camera module; failures
// of the image library come as torv::ipl exceptions.
QImage ConvertToQImage(const torv::ipl::Image& image);

// The copy for images whose channels have 8 significant bits: RGBa8, RGB8, or one channel.
QImage Convert8BitFormatToQImage(const torv::ipl::Image& image);

// A read-only QImage over the image's own pixels, which it keeps alive: no copy. For RGBa8,
// RGB8 and one-channel 8-bit images whose rows start on 4-byte boundaries; a null QImage for
// any other. Whoever writes to the QImage writes to a copy of its own (Qt detaches it).
QImage ShareAsQImage(const std::shared_ptr<const torv::ipl::Image>& image);

// A new QImage; throws when Qt cannot make it (no size, or no memory).
QImage AllocateQImage(int width, int height, QImage::Format format);

// Copies every row of image to the start of target's scan line of the same number.
void CopyImageToQImage(QImage& target, const torv::ipl::Image& image);

} // namespace gui
} // namespace img
