// TORV_IPL_Gain_* functions: values and ranges only.
#include <cmath>
#include <mutex>

#include "c_call.h"
#include "objects.h"
#include "torv_ipl/torv_ipl_gain.h"

using namespace torv_ipl_impl;

namespace {

// Gives C callers access to three colour gains held in a Gain object, and to the limits these
// share. The exported functions are thin: each getter or setter passes its own name and, for a
// stored gain, a pointer to the member to one of three helpers that do the work. Reads and writes
// of a stored gain take the object's mutex, so they may come from several threads. Nothing here
// touches pixels. A handle comes from Construct and ends with Destruct.
constexpr float kMinimum = 1.0f;
// Both limits are themselves allowed values. The error text in Write spells them out, so it has to
// change along with them.
constexpr float kMaximum = 8.0f;

// The limits are the same for each object and colour, so no lock is taken; the handle is resolved
// only to have it checked.
TORV_IPL_RETURN_CODE_t Constant(const char* function, TORV_IPL_GAIN_HANDLE gain, float constant, float* result) {
    return CCall(function, [&] {
        ResolveAs<Gain>(gain, "gain");
        RequireArgument(result, "value");
        *result = constant;
    });
}

// The member pointer picks the colour, so one body serves red, green and blue. The caller hands in
// its own __func__, because here that name would be "Read".
TORV_IPL_RETURN_CODE_t Read(const char* function, TORV_IPL_GAIN_HANDLE gain, float Gain::*member, float* result) {
    return CCall(function, [&] {
        Gain& object = ResolveAs<Gain>(gain, "gain");
        RequireArgument(result, "value");
        std::lock_guard<std::mutex> lock(object.mutex);
        *result = object.*member;
    });
}

TORV_IPL_RETURN_CODE_t Write(const char* function, TORV_IPL_GAIN_HANDLE gain, float Gain::*member,
                             const float* value) {
    return CCall(function, [&] {
        Gain& object = ResolveAs<Gain>(gain, "gain");
        RequireArgument(value, "value");
        const float v = *value;
        // This has to be tested apart from the range: a comparison with NaN is false, so NaN would
        // pass both tests below and be stored.
        if (std::isnan(v)) {
            throw Error(TORV_IPL_RETURN_CODE_INVALID_ARGUMENT, "the gain is not a number");
        }
        // For example, 1.0 and 8.0 pass, while 0.5 and infinity are refused and the old gain
        // stays.
        if (v < kMinimum || v > kMaximum) {
            throw Error(TORV_IPL_RETURN_CODE_OUT_OF_RANGE, "gain " + std::to_string(v) + " is outside 1.0 to 8.0");
        }
        std::lock_guard<std::mutex> lock(object.mutex);
        // Stores the copy that was checked, not *value read a second time. Each colour is locked
        // on its own, so a reader between two setter calls sees one new gain and one old.
        object.*member = v;
    });
}

}  // namespace

extern "C" {

TORV_IPL_RETURN_CODE_t TORV_IPL_Gain_Construct(TORV_IPL_GAIN_HANDLE* gain) {
    return CCall(__func__, [&] {
        RequireArgument(gain, "gain");
        auto object = std::make_unique<Gain>();
        // Registered while the unique_ptr still owns the object: if this throws, the object is
        // freed and *gain stays unwritten.
        Register(object.get());
        *gain = reinterpret_cast<TORV_IPL_GAIN_HANDLE>(object.release());
    });
}

TORV_IPL_RETURN_CODE_t TORV_IPL_Gain_Destruct(TORV_IPL_GAIN_HANDLE gain) {
    return CCall(__func__, [&] { Destroy(gain, Kind::Gain, "gain"); });
}

TORV_IPL_RETURN_CODE_t TORV_IPL_Gain_GetMasterGainMin(TORV_IPL_GAIN_HANDLE gain, float* value) {
    return Constant(__func__, gain, kMinimum, value);
}
TORV_IPL_RETURN_CODE_t TORV_IPL_Gain_GetMasterGainMax(TORV_IPL_GAIN_HANDLE gain, float* value) {
    return Constant(__func__, gain, kMaximum, value);
}
TORV_IPL_RETURN_CODE_t TORV_IPL_Gain_GetRedGainMin(TORV_IPL_GAIN_HANDLE gain, float* value) {
    return Constant(__func__, gain, kMinimum, value);
}
TORV_IPL_RETURN_CODE_t TORV_IPL_Gain_GetRedGainMax(TORV_IPL_GAIN_HANDLE gain, float* value) {
    return Constant(__func__, gain, kMaximum, value);
}
TORV_IPL_RETURN_CODE_t TORV_IPL_Gain_GetGreenGainMin(TORV_IPL_GAIN_HANDLE gain, float* value) {
    return Constant(__func__, gain, kMinimum, value);
}
TORV_IPL_RETURN_CODE_t TORV_IPL_Gain_GetGreenGainMax(TORV_IPL_GAIN_HANDLE gain, float* value) {
    return Constant(__func__, gain, kMaximum, value);
}
TORV_IPL_RETURN_CODE_t TORV_IPL_Gain_GetBlueGainMin(TORV_IPL_GAIN_HANDLE gain, float* value) {
    return Constant(__func__, gain, kMinimum, value);
}
TORV_IPL_RETURN_CODE_t TORV_IPL_Gain_GetBlueGainMax(TORV_IPL_GAIN_HANDLE gain, float* value) {
    return Constant(__func__, gain, kMaximum, value);
}
TORV_IPL_RETURN_CODE_t TORV_IPL_Gain_GetRedGainValue(TORV_IPL_GAIN_HANDLE gain, float* value) {
    return Read(__func__, gain, &Gain::red, value);
}
TORV_IPL_RETURN_CODE_t TORV_IPL_Gain_GetGreenGainValue(TORV_IPL_GAIN_HANDLE gain, float* value) {
    return Read(__func__, gain, &Gain::green, value);
}
TORV_IPL_RETURN_CODE_t TORV_IPL_Gain_GetBlueGainValue(TORV_IPL_GAIN_HANDLE gain, float* value) {
    return Read(__func__, gain, &Gain::blue, value);
}
TORV_IPL_RETURN_CODE_t TORV_IPL_Gain_SetRedGainValue(TORV_IPL_GAIN_HANDLE gain, const float* value) {
    return Write(__func__, gain, &Gain::red, value);
}
TORV_IPL_RETURN_CODE_t TORV_IPL_Gain_SetGreenGainValue(TORV_IPL_GAIN_HANDLE gain, const float* value) {
    return Write(__func__, gain, &Gain::green, value);
}
TORV_IPL_RETURN_CODE_t TORV_IPL_Gain_SetBlueGainValue(TORV_IPL_GAIN_HANDLE gain, const float* value) {
    return Write(__func__, gain, &Gain::blue, value);
}

}  // extern "C"
