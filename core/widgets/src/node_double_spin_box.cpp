/*
 * Binds a floating-point spin box to a range feature, or to a feature as seen under one selector
 * entry. Either init() stores the use case, attaches the access mode control and connects the
 * signals. Feature changes go to the inherited showFeature(), and a finished edit goes to
 * finishEditing() together with whether the number really differs.
 */
#include "libkelvane/widgets/node_double_spin_box.h"

#include <cmath>

#include <libkelvane/widgets/check_access_mode_use_case.h>
#include <libkelvane/widgets/selector_feature_use_case.h>

namespace libkelvane {

NodeDoubleSpinBox::NodeDoubleSpinBox(QWidget* parent) : BoundSpinBox(parent) {}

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

// Called from init() rather than the constructor, so these slots do not run before a use case is
// set. A second init() would connect them twice.
void NodeDoubleSpinBox::connectOwnSignals() {
    connect(this, &QDoubleSpinBox::editingFinished, this, &NodeDoubleSpinBox::onEditingFinished);
    connect(this, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &NodeDoubleSpinBox::onValueChanged);
}

void NodeDoubleSpinBox::onDataChanged(QString /*name*/, QVector<int> roles) {
    showFeature(roles, [](double number) { return number; });
}

void NodeDoubleSpinBox::onValueChanged(double /*value*/) {
    noteValueChanged();
}

void NodeDoubleSpinBox::onEditingFinished() {
    const double v = value();
    // The box holds the feature's value to its decimals only: leaving it untouched must not
    // write that rounded value back.
    const double scale = std::pow(10.0, decimals());
    // With 2 decimals, a feature value of 1.23456 is shown as 1.23. Leaving the box at 1.23 then
    // counts as no edit, while 1.24 counts as one.
    const double shown = std::round(featureValue() * scale) / scale;
    finishEditing(v > shown || v < shown, v);
}

}  // namespace libkelvane
