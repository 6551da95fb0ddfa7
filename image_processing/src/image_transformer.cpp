/*
 * Wraps an image transformer handle of the C library: the constructor obtains it, move assignment
 * passes it on, the destructor gives it back, and the mirror and rotate methods hand it to the
 * library together with the caller's image, which is changed in place.
 */
#include <torv/ipl/image_transformer.h>

#include <torv/ipl/exception.h>

namespace torv {
namespace ipl {

ImageTransformer::ImageTransformer() {
    ExecuteAndMapReturnCodes([&] { return TORV_IPL_ImageTransformer_Construct(&handle_); });
}

ImageTransformer& ImageTransformer::operator=(ImageTransformer&& other) noexcept {
    if (this != &other) {
        TORV_IPL_ImageTransformer_Destruct(handle_);
        handle_ = other.handle_;
        // Without this both objects would hold the same handle and it would be destructed twice.
        other.handle_ = nullptr;
    }
    return *this;
}

ImageTransformer::~ImageTransformer() {
    TORV_IPL_ImageTransformer_Destruct(handle_);
}

void ImageTransformer::MirrorUpDownInPlace(Image& image) const {
    ExecuteAndMapReturnCodes([&] { return TORV_IPL_ImageTransformer_MirrorUpDownInPlace(handle_, image.Handle()); });
}

void ImageTransformer::MirrorLeftRightInPlace(Image& image) const {
    ExecuteAndMapReturnCodes(
        [&] { return TORV_IPL_ImageTransformer_MirrorLeftRightInPlace(handle_, image.Handle()); });
}

void ImageTransformer::MirrorUpDownLeftRightInPlace(Image& image) const {
    ExecuteAndMapReturnCodes(
        [&] { return TORV_IPL_ImageTransformer_MirrorUpDownLeftRightInPlace(handle_, image.Handle()); });
}

void ImageTransformer::RotateInPlace(Image& image, RotationAngle angle) const {
    // The library takes the angle as a plain number, so the enumerator's own value is passed on.
    const std::uint16_t degrees = angle;
    ExecuteAndMapReturnCodes(
        [&] { return TORV_IPL_ImageTransformer_RotateInPlace(handle_, image.Handle(), degrees); });
}

} // namespace ipl
} // namespace torv
