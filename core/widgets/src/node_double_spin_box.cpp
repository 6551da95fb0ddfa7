#include "libkelvane/widgets/node_double_spin_box.h"

#include <cmath>

#include <libkelvane/widgets/check_access_mode_use_case.h>
#include <libkelvane/widgets/selector_feature_use_case.h>

namespace libkelvane {

NodeDoubleSpinBox::NodeDoubleSpinBox(QWidget* parent) : QDoubleSpinBox(parent) {
    setKeyboardTracking(true);
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

void NodeDoubleSpinBox::init(RangeFeatureUseCase* useCase) {
    useCase_ = useCase;
    accessMode_ = new CheckAccessModeUseCase(useCase->cameraProxy(), useCase->featureName(0), this, this);
    connect(useCase, &FeatureChangedUseCase::dataChanged, this, &NodeDoubleSpinBox::onDataChanged);
    connectOwnSignals();
}

void NodeDoubleSpinBox::init(SelectorFeatureUseCase* useCase) {
    useCase_ = useCase;
    accessMode_ = new CheckAccessModeUseCase(useCase->cameraProxy(), useCase->featureName(0),
                                             useCase->selectorName(), useCase->selectorEntryName(), this, this);
    connect(useCase, &SelectorFeatureUseCase::dataChanged, this, &NodeDoubleSpinBox::onDataChanged);
    connectOwnSignals();
}

void NodeDoubleSpinBox::connectOwnSignals() {
    connect(this, &QDoubleSpinBox::editingFinished, this, &NodeDoubleSpinBox::onEditingFinished);
    connect(this, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &NodeDoubleSpinBox::onValueChanged);
}

void NodeDoubleSpinBox::onDataChanged(QString /*name*/, QVector<int> roles) {
    const double inc = useCase_->getInc().toDouble();
    const double min = useCase_->getMin().toDouble();
    const double max = useCase_->getMax().toDouble();
    const double value = useCase_->getValue().toDouble();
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

void NodeDoubleSpinBox::onValueChanged(double /*value*/) {
    if (hasFocus()) {
        editing_ = true;
    }
}

void NodeDoubleSpinBox::stepBy(int steps) {
    QDoubleSpinBox::stepBy(steps);
    if (useCase_ != nullptr) {
        useCase_->setValue(QVariant(value()));
    }
}

void NodeDoubleSpinBox::onEditingFinished() {
    const double v = value();
    // The box holds the feature's value to its decimals only: leaving it untouched must not
    // write that rounded value back.
    const double scale = std::pow(10.0, decimals());
    const double shown = std::round(featureValue_ * scale) / scale;
    if (v > shown || v < shown) {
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
