#ifndef TORV_IPL_PIXEL_LINE_H
#define TORV_IPL_PIXEL_LINE_H
/*
 * The values along one row or column of an image, read when constructed. Channels as for
 * histograms (memory order, alpha left out), values in the format's own units.
 */

#include "torv_ipl/torv_ipl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* orientation 0 takes row offset (y), 1 column offset (x); INVALID_ARGUMENT for another
 * orientation, OUT_OF_RANGE for an offset outside the image. */
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_PixelLine_Construct(TORV_IPL_IMAGE_HANDLE image, uint32_t orientation,
                                                                 uint32_t offset, TORV_IPL_PIXEL_LINE_HANDLE* line);
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_PixelLine_Destruct(TORV_IPL_PIXEL_LINE_HANDLE line);
/* The image's format, or for a packed one the unpacked format of the same depth and family. */
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_PixelLine_GetPixelFormat(TORV_IPL_PIXEL_LINE_HANDLE line,
                                                                      TORV_IPL_PIXEL_FORMAT* format);
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_PixelLine_GetOffset(TORV_IPL_PIXEL_LINE_HANDLE line, uint32_t* offset);
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_PixelLine_GetOrientation(TORV_IPL_PIXEL_LINE_HANDLE line,
                                                                      uint32_t* orientation);
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_PixelLine_GetNumChannels(TORV_IPL_PIXEL_LINE_HANDLE line, size_t* count);
/* One value per pixel along the line, a list read in two calls. */
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_PixelLine_GetValuesForChannel(TORV_IPL_PIXEL_LINE_HANDLE line,
                                                                           size_t channel, uint32_t* values,
                                                                           size_t* count);

#ifdef __cplusplus
}
#endif

#endif /* TORV_IPL_PIXEL_LINE_H */
