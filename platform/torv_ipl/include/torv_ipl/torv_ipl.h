#ifndef TORV_IPL_H
#define TORV_IPL_H
/* The image library's whole C interface. */

#include "torv_ipl/torv_ipl_types.h"
#include "torv_ipl/torv_ipl_library.h"
#include "torv_ipl/torv_ipl_pixel_format.h"
#include "torv_ipl/torv_ipl_image.h"
#include "torv_ipl/torv_ipl_image_converter.h"
#include "torv_ipl/torv_ipl_image_transformer.h"
#include "torv_ipl/torv_ipl_gamma_corrector.h"
#include "torv_ipl/torv_ipl_gain.h"
#include "torv_ipl/torv_ipl_histogram.h"
#include "torv_ipl/torv_ipl_pixel_line.h"

#endif /* TORV_IPL_H */
