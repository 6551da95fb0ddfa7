#include "libkelvane/widgets/node_spin_box.h"

#include <libkelvane/widgets/check_access_mode_use_case.h>
#include <libkelvane/widgets/feature_use_cases.h>

#include "slider_arithmetic.h"

namespace libkelvane {

using widgets_detail::RoundToInt;

NodeSpinBox::NodeSpinBox(QWidget* parent) : QSpinBox(parent) {
    setKeyboardTracking(true);
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

void NodeSpinBox::init(RangeFeatureUseCase* useCase) {
    useCase_ = useCase;
    accessMode_ = new CheckAccessModeUseCase(useCase->cameraProxy(), useCase->featureName(0), this, this);
    connect(useCase, &FeatureChangedUseCase::dataChanged, this, &NodeSpinBox::onDataChanged);
    connect(this, &QSpinBox::editingFinished, this, &NodeSpinBox::onEditingFinished);
    connect(this, qOverload<int>(&QSpinBox::valueChanged), this, &NodeSpinBox::onValueChanged);
}

void NodeSpinBox::onDataChanged(QString /*name*/, QVector<int> roles) {
    const int inc = RoundToInt(useCase_->getInc().toDouble());
    const int min = RoundToInt(useCase_->getMin().toDouble());
    const int max = RoundToInt(useCase_->getMax().toDouble());
    const int value = RoundToInt(useCase_->getValue().toDouble());
    if (roles.contains(Feature::MinimumRole)) {
        if (!editing_) {
            setMinimum(min);
        }
        featureMinimum_ = min;
    }
    if (roles.contains(Feature::MaximumRole)) {
        if (!editing_) {
            setMaximum(max);
        }
        featureMaximum_ = max;
    }
    if (roles.contains(Feature::IncrementRole)) {
        if (!editing_) {
            setSingleStep(inc);
        }
        featureSingleStep_ = inc;
    }
    if (roles.contains(Feature::ValueRole)) {
        if (!editing_) {
            setValue(value);
        }
        featureValue_ = value;
    }
}

void NodeSpinBox::onValueChanged(int /*value*/) {
    // Only the user's typing and stepping happen with the focus; the program's updates do not.
    if (hasFocus()) {
        editing_ = true;
    }
}

int NodeSpinBox::getValue() const {
    int v = value();
    const int s = singleStep();
    if (s != 0 && v % s != 0) {
        // The remainder has the sign of v, so a negative value moves toward zero on a tie.
        const int r = v % s;
        v = r > s / 2 ? v + s - r : v - r;
    }
    return v;
}

void NodeSpinBox::stepBy(int steps) {
    QSpinBox::stepBy(steps);
    if (useCase_ != nullptr) {
        useCase_->setValue(QVariant(value()));
    }
}

void NodeSpinBox::onEditingFinished() {
    const int v = getValue();
    if (v != featureValue_) {
        useCase_->setValue(QVariant(v));
    }
    if (minimum() != featureMinimum_) {
        setMinimum(featureMinimum_);
    }
    if (maximum() != featureMaximum_) {
        setMaximum(featureMaximum_);
    }
    if (singleStep() != featureSingleStep_) {
        setSingleStep(featureSingleStep_);
    }
    if (value() != featureValue_) {
        setValue(featureValue_);
    }
    editing_ = false;
}

}  // namespace libkelvane
