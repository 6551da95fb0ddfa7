// TORV_IPL_GammaCorrector_* functions.
#include <cmath>

#include "c_call.h"
#include "objects.h"
#include "torv_ipl/torv_ipl_gamma_corrector.h"

using namespace torv_ipl_impl;

namespace {

// Holds a gamma value with its lookup tables in a GammaCorrector and applies them to an image in
// place. Setting a value builds a complete new set of tables and hands it to the object;
// processing takes a shared pointer to the current set and works from that alone. The value that
// callers read back is the one stored in the tables, so the two cannot disagree. The limits are
// constants, and both ends are allowed.
constexpr float kMinimum = 0.3f;
constexpr float kMaximum = 3.0f;

}  // namespace

extern "C" {

TORV_IPL_RETURN_CODE_t TORV_IPL_GammaCorrector_Construct(TORV_IPL_GAMMA_CORRECTOR_HANDLE* corrector) {
    return CCall(__func__, [&] {
        RequireArgument(corrector, "corrector");
        auto object = std::make_unique<GammaCorrector>();
        // Registration comes before release(), so a failure here still frees the object through
        // its unique_ptr.
        Register(object.get());
        *corrector = reinterpret_cast<TORV_IPL_GAMMA_CORRECTOR_HANDLE>(object.release());
    });
}

TORV_IPL_RETURN_CODE_t TORV_IPL_GammaCorrector_Destruct(TORV_IPL_GAMMA_CORRECTOR_HANDLE corrector) {
    return CCall(__func__, [&] { Destroy(corrector, Kind::GammaCorrector, "corrector"); });
}

TORV_IPL_RETURN_CODE_t TORV_IPL_GammaCorrector_GetGammaCorrectionValue(TORV_IPL_GAMMA_CORRECTOR_HANDLE corrector,
                                                                       float* value) {
    return CCall(__func__, [&] {
        const GammaCorrector& object = ResolveAs<GammaCorrector>(corrector, "corrector");
        RequireArgument(value, "value");
        *value = object.Tables()->value;
    });
}

TORV_IPL_RETURN_CODE_t TORV_IPL_GammaCorrector_GetGammaCorrectionMin(TORV_IPL_GAMMA_CORRECTOR_HANDLE corrector,
                                                                     float* minimum) {
    return CCall(__func__, [&] {
        // The limit does not depend on the object; the handle is resolved only for the check.
        ResolveAs<GammaCorrector>(corrector, "corrector");
        RequireArgument(minimum, "minimum");
        *minimum = kMinimum;
    });
}

TORV_IPL_RETURN_CODE_t TORV_IPL_GammaCorrector_GetGammaCorrectionMax(TORV_IPL_GAMMA_CORRECTOR_HANDLE corrector,
                                                                     float* maximum) {
    return CCall(__func__, [&] {
        ResolveAs<GammaCorrector>(corrector, "corrector");
        RequireArgument(maximum, "maximum");
        *maximum = kMaximum;
    });
}

TORV_IPL_RETURN_CODE_t TORV_IPL_GammaCorrector_SetGammaCorrectionValue(TORV_IPL_GAMMA_CORRECTOR_HANDLE corrector,
                                                                       const float* value) {
    return CCall(__func__, [&] {
        GammaCorrector& object = ResolveAs<GammaCorrector>(corrector, "corrector");
        RequireArgument(value, "value");
        const float v = *value;
        // NaN compares false with both limits, so the range test below would let it through to the
        // tables.
        if (std::isnan(v)) {
            throw Error(TORV_IPL_RETURN_CODE_INVALID_ARGUMENT, "the gamma value is not a number");
        }
        if (v < kMinimum || v > kMaximum) {
            throw Error(TORV_IPL_RETURN_CODE_OUT_OF_RANGE,
                        "gamma " + std::to_string(v) + " is outside 0.3 to 3.0");
        }
        // The tables are finished before SetTables is called, so if building them throws, the
        // previous curve stays in use.
        object.SetTables(MakeGammaTables(v));
    });
}

TORV_IPL_RETURN_CODE_t TORV_IPL_GammaCorrector_ProcessInPlace(TORV_IPL_GAMMA_CORRECTOR_HANDLE corrector,
                                                             TORV_IPL_IMAGE_HANDLE image) {
    return CCall(__func__, [&] {
        const GammaCorrector& object = ResolveAs<GammaCorrector>(corrector, "corrector");
        Image& target = ResolveAs<Image>(image, "image");
        // The null test must come first, since GammaSupports gets the dereferenced info. The
        // format is checked ahead of the shortcut for gamma 1, so an unsupported image fails
        // whatever the value is.
        if (target.view.info == nullptr || !GammaSupports(*target.view.info)) {
            throw Error(TORV_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED,
                        "images of pixel format " + FormatText(target.format) + " cannot be gamma corrected");
        }
        // One snapshot for the whole image: a concurrent change never mixes two curves.
        const std::shared_ptr<const GammaTables> tables = object.Tables();
        // Gamma 1 leaves pixels as they are, so the call succeeds without touching them. The
        // comparison is exact: 1.001 still goes through the tables.
        if (tables->value == 1.0f) {
            return;
        }
        ApplyGamma(target.view, *tables, Exec{});
    });
}

}  // extern "C"
