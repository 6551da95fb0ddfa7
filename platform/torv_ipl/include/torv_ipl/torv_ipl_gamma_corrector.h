#ifndef TORV_IPL_GAMMA_CORRECTOR_H
#define TORV_IPL_GAMMA_CORRECTOR_H
/*
 * Gamma correction in place: out = round(max * (in / max) ^ (1 / gamma)) for every colour, grey
 * or mosaic sample of an unpacked image (alpha unchanged); a value of 1 leaves the pixels
 * untouched. A new corrector holds 1.0; values range from 0.3 to 3.0.
 */

#include "torv_ipl/torv_ipl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_GammaCorrector_Construct(TORV_IPL_GAMMA_CORRECTOR_HANDLE* corrector);
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_GammaCorrector_Destruct(TORV_IPL_GAMMA_CORRECTOR_HANDLE corrector);
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_GammaCorrector_GetGammaCorrectionValue(
    TORV_IPL_GAMMA_CORRECTOR_HANDLE corrector, float* value);
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_GammaCorrector_GetGammaCorrectionMin(
    TORV_IPL_GAMMA_CORRECTOR_HANDLE corrector, float* minimum);
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_GammaCorrector_GetGammaCorrectionMax(
    TORV_IPL_GAMMA_CORRECTOR_HANDLE corrector, float* maximum);
/* OUT_OF_RANGE outside [min, max], INVALID_ARGUMENT for NaN; the value then stays as it was. */
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_GammaCorrector_SetGammaCorrectionValue(
    TORV_IPL_GAMMA_CORRECTOR_HANDLE corrector, const float* value);
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_GammaCorrector_ProcessInPlace(TORV_IPL_GAMMA_CORRECTOR_HANDLE corrector,
                                                                          TORV_IPL_IMAGE_HANDLE image);

#ifdef __cplusplus
}
#endif

#endif /* TORV_IPL_GAMMA_CORRECTOR_H */
