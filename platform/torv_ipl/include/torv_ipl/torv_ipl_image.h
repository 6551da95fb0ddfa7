#ifndef TORV_IPL_IMAGE_H
#define TORV_IPL_IMAGE_H
/* Images: a pixel format, a size and contiguous rows, over memory of their own or borrowed. */

#include "torv_ipl/torv_ipl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A new image owning zero-filled memory. Format 0 is accepted for a 0 x 0 image only; a known
 * format with a width or height of 0 gives an empty image. */
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_Image_Construct(TORV_IPL_PIXEL_FORMAT format, uint32_t width,
                                                             uint32_t height, TORV_IPL_IMAGE_HANDLE* image);
/* A new image over buffer, without a copy; the library never frees or writes beyond it, and the
 * caller keeps it alive while the image uses it. BUFFER_TOO_SMALL when bufferSize is below
 * height rows of the format; a larger buffer is fine. */
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_Image_ConstructFromBuffer(TORV_IPL_PIXEL_FORMAT format,
                                                                       uint8_t* buffer, uint64_t bufferSize,
                                                                       uint32_t width, uint32_t height,
                                                                       TORV_IPL_IMAGE_HANDLE* image);
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_Image_GetWidth(TORV_IPL_IMAGE_HANDLE image, uint32_t* width);
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_Image_GetHeight(TORV_IPL_IMAGE_HANDLE image, uint32_t* height);
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_Image_GetPixelFormat(TORV_IPL_IMAGE_HANDLE image,
                                                                  TORV_IPL_PIXEL_FORMAT* format);
/* The first pixel byte (null for an empty image); a quarter turn moves the pixels to new memory,
 * so read it again after transforming. */
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_Image_GetData(TORV_IPL_IMAGE_HANDLE image, uint8_t** data);
/* The byte that holds the first bit of pixel (x, y); OUT_OF_RANGE outside the image. */
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_Image_GetPixelPointer(TORV_IPL_IMAGE_HANDLE image, uint32_t x,
                                                                   uint32_t y, uint8_t** pointer);
/* An independent copy that owns its memory, also of an image over borrowed memory. */
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_Image_Clone(TORV_IPL_IMAGE_HANDLE image, TORV_IPL_IMAGE_HANDLE* clone);
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_Image_Destruct(TORV_IPL_IMAGE_HANDLE image);

#ifdef __cplusplus
}
#endif

#endif /* TORV_IPL_IMAGE_H */
