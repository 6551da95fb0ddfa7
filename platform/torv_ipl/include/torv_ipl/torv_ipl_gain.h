#ifndef TORV_IPL_GAIN_H
#define TORV_IPL_GAIN_H
/* A gain object: a master gain range and red, green and blue gains with their ranges (1.0 to
 * 8.0, starting at 1.0). It holds values only; no function applies them to pixels. */

#include "torv_ipl/torv_ipl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_Gain_Construct(TORV_IPL_GAIN_HANDLE* gain);
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_Gain_Destruct(TORV_IPL_GAIN_HANDLE gain);
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_Gain_GetMasterGainMin(TORV_IPL_GAIN_HANDLE gain, float* value);
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_Gain_GetMasterGainMax(TORV_IPL_GAIN_HANDLE gain, float* value);
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_Gain_GetRedGainMin(TORV_IPL_GAIN_HANDLE gain, float* value);
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_Gain_GetRedGainMax(TORV_IPL_GAIN_HANDLE gain, float* value);
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_Gain_GetGreenGainMin(TORV_IPL_GAIN_HANDLE gain, float* value);
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_Gain_GetGreenGainMax(TORV_IPL_GAIN_HANDLE gain, float* value);
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_Gain_GetBlueGainMin(TORV_IPL_GAIN_HANDLE gain, float* value);
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_Gain_GetBlueGainMax(TORV_IPL_GAIN_HANDLE gain, float* value);
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_Gain_GetRedGainValue(TORV_IPL_GAIN_HANDLE gain, float* value);
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_Gain_GetGreenGainValue(TORV_IPL_GAIN_HANDLE gain, float* value);
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_Gain_GetBlueGainValue(TORV_IPL_GAIN_HANDLE gain, float* value);
/* OUT_OF_RANGE outside the channel's range, INVALID_ARGUMENT for NaN; the value then stays. */
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_Gain_SetRedGainValue(TORV_IPL_GAIN_HANDLE gain, const float* value);
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_Gain_SetGreenGainValue(TORV_IPL_GAIN_HANDLE gain, const float* value);
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_Gain_SetBlueGainValue(TORV_IPL_GAIN_HANDLE gain, const float* value);

#ifdef __cplusplus
}
#endif

#endif /* TORV_IPL_GAIN_H */
