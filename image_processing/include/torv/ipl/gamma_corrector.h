#pragma once
// Host-side gamma correction of images.

#include <torv/ipl/image.h>
#include <torv_ipl/torv_ipl.h>

namespace torv {
namespace ipl {

// Sole owner of one gamma-corrector handle; shared by std::shared_ptr between a camera's host
// features and its image pipeline. No range check here: a value the library refuses arrives
// as its exception.
class GammaCorrector {
public:
    GammaCorrector();
    GammaCorrector(const GammaCorrector&) = delete;
    GammaCorrector& operator=(const GammaCorrector&) = delete;
    ~GammaCorrector();

    float GammaCorrectionValue() const;
    float GammaCorrectionMin() const;
    float GammaCorrectionMax() const;
    // Applies to every later ProcessInPlace.
    void SetGammaCorrectionValue(float value);
    // Corrects the image's pixel data in place; the image object and its handle stay the same.
    void ProcessInPlace(Image& image) const;

private:
    TORV_IPL_GAMMA_CORRECTOR_HANDLE handle_ = nullptr;
};

} // namespace ipl
} // namespace torv
