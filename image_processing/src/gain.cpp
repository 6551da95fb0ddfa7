/*
 * Reads the limits and values of a library gain handle and sets its red, green and blue values.
 * Each member only names the library function for its channel, while Query and Set make the call
 * and turn a failure into an exception. Values are passed on without a range check, and for the
 * master gain only the limits are available here.
 */
#include <torv/ipl/gain.h>

#include <torv/ipl/exception.h>

namespace torv {
namespace ipl {

namespace {

using GainQuery = decltype(&TORV_IPL_Gain_GetRedGainValue);
using GainSetter = decltype(&TORV_IPL_Gain_SetRedGainValue);

// GainQuery takes its type from the red getter, so a library function with a different signature
// does not compile here. A failed call throws, so the initial 0 is not returned in its place.
float Query(TORV_IPL_GAIN_HANDLE handle, GainQuery query) {
    float value = 0.0f;
    ExecuteAndMapReturnCodes([&] { return query(handle, &value); });
    return value;
}

// The library takes the new value through a pointer; it points at this function's own copy, which
// lives until the call is over.
void Set(TORV_IPL_GAIN_HANDLE handle, GainSetter setter, float value) {
    ExecuteAndMapReturnCodes([&] { return setter(handle, &value); });
}

} // namespace

float Gain::MasterGainMin() const { return Query(handle_, &TORV_IPL_Gain_GetMasterGainMin); }
float Gain::MasterGainMax() const { return Query(handle_, &TORV_IPL_Gain_GetMasterGainMax); }
float Gain::RedGainMin() const { return Query(handle_, &TORV_IPL_Gain_GetRedGainMin); }
float Gain::RedGainMax() const { return Query(handle_, &TORV_IPL_Gain_GetRedGainMax); }
float Gain::GreenGainMin() const { return Query(handle_, &TORV_IPL_Gain_GetGreenGainMin); }
float Gain::GreenGainMax() const { return Query(handle_, &TORV_IPL_Gain_GetGreenGainMax); }
float Gain::BlueGainMin() const { return Query(handle_, &TORV_IPL_Gain_GetBlueGainMin); }
float Gain::BlueGainMax() const { return Query(handle_, &TORV_IPL_Gain_GetBlueGainMax); }
float Gain::RedGainValue() const { return Query(handle_, &TORV_IPL_Gain_GetRedGainValue); }
float Gain::GreenGainValue() const { return Query(handle_, &TORV_IPL_Gain_GetGreenGainValue); }
float Gain::BlueGainValue() const { return Query(handle_, &TORV_IPL_Gain_GetBlueGainValue); }
void Gain::SetRedGainValue(float value) { Set(handle_, &TORV_IPL_Gain_SetRedGainValue, value); }
void Gain::SetGreenGainValue(float value) { Set(handle_, &TORV_IPL_Gain_SetGreenGainValue, value); }
void Gain::SetBlueGainValue(float value) { Set(handle_, &TORV_IPL_Gain_SetBlueGainValue, value); }

} // namespace ipl
} // namespace torv
