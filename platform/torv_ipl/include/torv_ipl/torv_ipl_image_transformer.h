#ifndef TORV_IPL_IMAGE_TRANSFORMER_H
#define TORV_IPL_IMAGE_TRANSFORMER_H
/*
 * Mirrors and rotations in place on the same image handle, for unpacked formats (packed ones
 * fail with IMAGE_FORMAT_NOT_SUPPORTED). A Bayer image takes the phase its mosaic has after the
 * operation, which depends on whether its width or height is even. Quarter turns exchange
 * width and height and move the pixels to memory the image owns.
 */

#include "torv_ipl/torv_ipl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_ImageTransformer_Construct(TORV_IPL_IMAGE_TRANSFORMER_HANDLE* transformer);
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_ImageTransformer_Destruct(TORV_IPL_IMAGE_TRANSFORMER_HANDLE transformer);
/* Pixel (x, y) moves to (x, height - 1 - y). */
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_ImageTransformer_MirrorUpDownInPlace(
    TORV_IPL_IMAGE_TRANSFORMER_HANDLE transformer, TORV_IPL_IMAGE_HANDLE image);
/* Pixel (x, y) moves to (width - 1 - x, y). */
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_ImageTransformer_MirrorLeftRightInPlace(
    TORV_IPL_IMAGE_TRANSFORMER_HANDLE transformer, TORV_IPL_IMAGE_HANDLE image);
/* Both mirrors at once. */
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_ImageTransformer_MirrorUpDownLeftRightInPlace(
    TORV_IPL_IMAGE_TRANSFORMER_HANDLE transformer, TORV_IPL_IMAGE_HANDLE image);
/* angle 90 turns counter-clockwise (new (x, y) = old (width - 1 - y, x)), 180 half a turn, 270
 * clockwise; any other angle is INVALID_ARGUMENT. */
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_ImageTransformer_RotateInPlace(
    TORV_IPL_IMAGE_TRANSFORMER_HANDLE transformer, TORV_IPL_IMAGE_HANDLE image, uint16_t angle);

#ifdef __cplusplus
}
#endif

#endif /* TORV_IPL_IMAGE_TRANSFORMER_H */
