// TORV_IPL_ImageTransformer_* functions.
#include "../kernels/transform.h"
#include "c_call.h"
#include "objects.h"
#include "torv_ipl/torv_ipl_image_transformer.h"

using namespace torv_ipl_impl;

namespace {

// The image to transform in place, refused when its format cannot be.
Image& Transformable(TORV_IPL_IMAGE_TRANSFORMER_HANDLE transformer, TORV_IPL_IMAGE_HANDLE handle) {
    ResolveAs<Transformer>(transformer, "transformer");
    Image& image = ResolveAs<Image>(handle, "image");
    // Packed pixels share bytes, and the kernels that mirror in place require unpacked images. The
    // null test protects the dereference after it.
    if (image.view.info == nullptr || !IsUnpacked(*image.view.info)) {
        throw Error(TORV_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED,
                    "images of pixel format " + FormatText(image.format) + " cannot be transformed");
    }
    return image;
}

// Gives a Bayer image the phase its mosaic has after op (sizes taken before op).
void FollowPhase(Image& image, Turn op) {
    const FormatInfo& info = *image.view.info;
    // Other families have no mosaic, so their format is the same after any turn.
    if (info.family != Family::Bayer) {
        return;
    }
    // Whether the phase changes depends on the size. Mirrored left to right, a row R G R G becomes
    // G R G R, but R G R G R with its odd width reads the same as before.
    const BayerPhase phase = PhaseAfter(op, info.phase, image.view.width, image.view.height);
    image.format = BayerFormat(phase, info.bits);
    // The format and the info pointer describe the same thing and must change together, or later
    // calls would read the image with the old phase.
    image.view.info = FindFormat(image.format);
}

// With both flags set this is a half turn. The second step starts from the phase the first one
// left: at even sizes RGGB becomes GRBG and then BGGR.
void Mirror(Image& image, bool leftRight, bool upDown) {
    if (leftRight) {
        MirrorLeftRight(image.view, Exec{});
        FollowPhase(image, Turn::MirrorLeftRight);
    }
    if (upDown) {
        MirrorUpDown(image.view, Exec{});
        FollowPhase(image, Turn::MirrorUpDown);
    }
}

}  // namespace

extern "C" {

TORV_IPL_RETURN_CODE_t TORV_IPL_ImageTransformer_Construct(TORV_IPL_IMAGE_TRANSFORMER_HANDLE* transformer) {
    return CCall(__func__, [&] {
        RequireArgument(transformer, "transformer");
        auto object = std::make_unique<Transformer>();
        Register(object.get());
        *transformer = reinterpret_cast<TORV_IPL_IMAGE_TRANSFORMER_HANDLE>(object.release());
    });
}

TORV_IPL_RETURN_CODE_t TORV_IPL_ImageTransformer_Destruct(TORV_IPL_IMAGE_TRANSFORMER_HANDLE transformer) {
    return CCall(__func__, [&] { Destroy(transformer, Kind::Transformer, "transformer"); });
}

TORV_IPL_RETURN_CODE_t TORV_IPL_ImageTransformer_MirrorUpDownInPlace(TORV_IPL_IMAGE_TRANSFORMER_HANDLE transformer,
                                                                     TORV_IPL_IMAGE_HANDLE image) {
    return CCall(__func__, [&] { Mirror(Transformable(transformer, image), false, true); });
}

TORV_IPL_RETURN_CODE_t TORV_IPL_ImageTransformer_MirrorLeftRightInPlace(TORV_IPL_IMAGE_TRANSFORMER_HANDLE transformer,
                                                                        TORV_IPL_IMAGE_HANDLE image) {
    return CCall(__func__, [&] { Mirror(Transformable(transformer, image), true, false); });
}

TORV_IPL_RETURN_CODE_t TORV_IPL_ImageTransformer_MirrorUpDownLeftRightInPlace(
    TORV_IPL_IMAGE_TRANSFORMER_HANDLE transformer, TORV_IPL_IMAGE_HANDLE image) {
    return CCall(__func__, [&] { Mirror(Transformable(transformer, image), true, true); });
}

TORV_IPL_RETURN_CODE_t TORV_IPL_ImageTransformer_RotateInPlace(TORV_IPL_IMAGE_TRANSFORMER_HANDLE transformer,
                                                               TORV_IPL_IMAGE_HANDLE image, uint16_t angle) {
    return CCall(__func__, [&] {
        if (angle != 90 && angle != 180 && angle != 270) {
            // Resolved here so that a bad transformer handle is reported ahead of a bad angle; the
            // image handle is not looked at in this case.
            ResolveAs<Transformer>(transformer, "transformer");
            throw Error(TORV_IPL_RETURN_CODE_INVALID_ARGUMENT,
                        "angle " + std::to_string(angle) + " is not 90, 180 or 270 degrees");
        }
        Image& target = Transformable(transformer, image);
        // A half turn keeps width and height, so two mirrors do it within the existing memory.
        if (angle == 180) {
            Mirror(target, true, true);
            return;
        }
        const bool ccw = angle == 90;
        const ImageView& view = target.view;
        // A quarter turn exchanges the sizes, 640 x 480 becoming 480 x 640, and cannot write over
        // its own source. If this allocation throws, the target is still unchanged.
        std::unique_ptr<Image> turned = NewImage(target.format, view.height, view.width, false);
        // An empty image has no pixels to move, yet its sizes are still exchanged: 0 x 5 becomes 5
        // x 0.
        if (view.width > 0 && view.height > 0) {
            RotateQuarter(view, turned->view, ccw, Exec{});
        }
        // Must run while target still has its old view, because the phase is derived from the
        // sizes before the turn.
        FollowPhase(target, ccw ? Turn::Rotate90 : Turn::Rotate270);
        // The new view was made with the format from before the turn. Without this line the
        // assignment of the view below would bring the old phase back.
        turned->view.info = target.view.info;
        // The same handle now stands for new memory. An image that lay over a caller's buffer
        // stops using it, and that buffer keeps the unturned pixels.
        target.owned = std::move(turned->owned);
        target.view = turned->view;
    });
}

}  // extern "C"
