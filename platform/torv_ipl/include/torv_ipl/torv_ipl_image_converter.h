#ifndef TORV_IPL_IMAGE_CONVERTER_H
#define TORV_IPL_IMAGE_CONVERTER_H
/*
 * The converter. Outputs offered per input (no output is deeper than its input, d being the
 * input's depth; every input is also offered as a copy of itself):
 *  - Mono: Mono8 and Mono d;
 *  - Bayer: RGB, BGR, RGBa, BGRa and Mono at 8 and d bits, and the input's own Bayer phase at
 *    8 and d bits;
 *  - colour: RGB, BGR, RGBa, BGRa and Mono at 8 and d bits.
 * Depths are reduced by dropping low bits; grey from colour is (77 R + 150 G + 29 B + 128) >> 8;
 * missing alpha becomes the maximum. Demosaicing is bilinear at the input's depth: at a red or
 * blue site green is (N + S + E + W + 2) >> 2 and the opposite colour the same mean of the four
 * diagonals; at a green site each missing colour is (a + b + 1) >> 1 of its two neighbours
 * along the row or column; borders reflect (index -1 reads 1). The output always owns new
 * memory, also for a copy of the same format, so the input's memory may be reused as soon as
 * the call returns. Calls may run concurrently on one converter.
 */

#include "torv_ipl/torv_ipl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_ImageConverter_Construct(TORV_IPL_IMAGE_CONVERTER_HANDLE* converter);
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_ImageConverter_Destruct(TORV_IPL_IMAGE_CONVERTER_HANDLE converter);
/* A new image of the same size in outputFormat; IMAGE_FORMAT_NOT_SUPPORTED for a pair not offered. */
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_ImageConverter_Convert(TORV_IPL_IMAGE_CONVERTER_HANDLE converter,
                                                                    TORV_IPL_IMAGE_HANDLE input,
                                                                    TORV_IPL_PIXEL_FORMAT outputFormat,
                                                                    TORV_IPL_IMAGE_HANDLE* output);
/* The offered outputs, a list read in two calls; an unknown input has none. */
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_ImageConverter_GetSupportedOutputPixelFormats(
    TORV_IPL_IMAGE_CONVERTER_HANDLE converter, TORV_IPL_PIXEL_FORMAT inputFormat, TORV_IPL_PIXEL_FORMAT* formats,
    size_t* count);

#ifdef __cplusplus
}
#endif

#endif /* TORV_IPL_IMAGE_CONVERTER_H */
