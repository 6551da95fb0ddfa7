#include "libkelvane/widgets/acquisition_state_use_case.h"

namespace libkelvane {

AcquisitionStateUseCase::AcquisitionStateUseCase(CameraProxy* proxy, QObject* parent)
    : FeatureChangedUseCase(proxy, QStringLiteral("TLParamsLocked"), parent),
      feature_(new FeatureUseCase(proxy, QStringLiteral("TLParamsLocked"), this)) {}

bool AcquisitionStateUseCase::isRunning() const {
    bool ok = false;
    return feature_->data(Feature::ValueRole).toInt(&ok) == 1 && ok;
}

}  // namespace libkelvane
