#pragma once
// Whether the selected camera acquires, from its transport-layer lock "TLParamsLocked".

#include <libkelvane/widgets/feature_use_cases.h>

namespace libkelvane {

class AcquisitionStateUseCase : public FeatureChangedUseCase {
    Q_OBJECT
public:
    AcquisitionStateUseCase(CameraProxy* proxy, QObject* parent);

    // True exactly while "TLParamsLocked" reads 1; false without a camera or that feature.
    bool isRunning() const;

private:
    FeatureUseCase* feature_;
};

}  // namespace libkelvane
