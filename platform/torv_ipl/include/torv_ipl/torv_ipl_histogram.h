#ifndef TORV_IPL_HISTOGRAM_H
#define TORV_IPL_HISTOGRAM_H
/*
 * Histograms, computed when constructed. Channels are in memory order: one for Mono and Bayer
 * formats (the whole mosaic), three for colour formats (alpha left out). Values are in the
 * format's own units; a histogram has 2^bits bins, bin v counting value v.
 */

#include "torv_ipl/torv_ipl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_Histogram_Construct(TORV_IPL_IMAGE_HANDLE image,
                                                                 TORV_IPL_HISTOGRAM_HANDLE* histogram);
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_Histogram_Destruct(TORV_IPL_HISTOGRAM_HANDLE histogram);
/* The format of the image it was made from. */
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_Histogram_GetPixelFormat(TORV_IPL_HISTOGRAM_HANDLE histogram,
                                                                      TORV_IPL_PIXEL_FORMAT* format);
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_Histogram_GetNumChannels(TORV_IPL_HISTOGRAM_HANDLE histogram,
                                                                      size_t* count);
/* Per channel (OUT_OF_RANGE for a channel not below the count): the sum of all values,
 * the number of pixels, and the bins as a list read in two calls. */
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_Histogram_GetPixelSumForChannel(TORV_IPL_HISTOGRAM_HANDLE histogram,
                                                                             size_t channel, uint64_t* sum);
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_Histogram_GetPixelCountForChannel(TORV_IPL_HISTOGRAM_HANDLE histogram,
                                                                               size_t channel, uint64_t* count);
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_Histogram_GetBinsForChannel(TORV_IPL_HISTOGRAM_HANDLE histogram,
                                                                         size_t channel, uint64_t* bins,
                                                                         size_t* count);

#ifdef __cplusplus
}
#endif

#endif /* TORV_IPL_HISTOGRAM_H */
