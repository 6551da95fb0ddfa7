/*
 * Wraps the library's gamma corrector: the constructor obtains the handle, the other methods work
 * through it and the destructor gives it back, with failures outside the destructor thrown as
 * exceptions.
 */
#include <torv/ipl/gamma_corrector.h>

#include <torv/ipl/exception.h>

namespace torv {
namespace ipl {

// If this throws, the destructor does not run, because the object was never completed.
GammaCorrector::GammaCorrector() {
    ExecuteAndMapReturnCodes([&] { return TORV_IPL_GammaCorrector_Construct(&handle_); });
}

GammaCorrector::~GammaCorrector() {
    // Called without the return-code mapping, since an exception must not leave a destructor.
    TORV_IPL_GammaCorrector_Destruct(handle_);
}

float GammaCorrector::GammaCorrectionValue() const {
    float value = 0.0f;
    ExecuteAndMapReturnCodes([&] { return TORV_IPL_GammaCorrector_GetGammaCorrectionValue(handle_, &value); });
    return value;
}

float GammaCorrector::GammaCorrectionMin() const {
    float minimum = 0.0f;
    ExecuteAndMapReturnCodes([&] { return TORV_IPL_GammaCorrector_GetGammaCorrectionMin(handle_, &minimum); });
    return minimum;
}

float GammaCorrector::GammaCorrectionMax() const {
    float maximum = 0.0f;
    ExecuteAndMapReturnCodes([&] { return TORV_IPL_GammaCorrector_GetGammaCorrectionMax(handle_, &maximum); });
    return maximum;
}

void GammaCorrector::SetGammaCorrectionValue(float value) {
    ExecuteAndMapReturnCodes([&] { return TORV_IPL_GammaCorrector_SetGammaCorrectionValue(handle_, &value); });
}

// Can be const because the change happens behind the image's handle and the corrector itself is
// only read.
void GammaCorrector::ProcessInPlace(Image& image) const {
    ExecuteAndMapReturnCodes([&] { return TORV_IPL_GammaCorrector_ProcessInPlace(handle_, image.Handle()); });
}

} // namespace ipl
} // namespace torv
