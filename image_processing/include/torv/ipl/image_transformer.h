#pragma once
// Mirroring and rotation of images in place.

#include <torv/ipl/image.h>
#include <torv_ipl/torv_ipl.h>

#include <cstdint>

namespace torv {
namespace ipl {

// Sole owner of one transformer handle. The transformations keep the image object and its
// handle but may change its size and pixel format (a quarter turn swaps width and height, a
// mirror may change a Bayer order): read them back afterwards, never derive them.
class ImageTransformer {
public:
    // The angle in degrees; no call is made for no rotation.
    enum RotationAngle : std::uint16_t {
        Degree90 = 90,
        Degree180 = 180,
        Degree270 = 270,
    };

    ImageTransformer();
    ImageTransformer(const ImageTransformer&) = delete;
    ImageTransformer& operator=(const ImageTransformer&) = delete;
    ImageTransformer& operator=(ImageTransformer&& other) noexcept;
    ~ImageTransformer();

    void MirrorUpDownInPlace(Image& image) const;
    void MirrorLeftRightInPlace(Image& image) const;
    // Both mirrors in one library call.
    void MirrorUpDownLeftRightInPlace(Image& image) const;
    void RotateInPlace(Image& image, RotationAngle angle) const;

private:
    TORV_IPL_IMAGE_TRANSFORMER_HANDLE handle_ = nullptr;
};

} // namespace ipl
} // namespace torv
