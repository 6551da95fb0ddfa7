/*
 * Binds an integer spin box to a range feature. Nothing is connected until init, after which
 * changes from the use case refresh the control, rounded to the nearest integer, and a finished
 * edit is snapped to the step and handed to finishEditing with a flag telling whether it differs
 * from the feature's value.
 */
#include "libkelvane/widgets/node_spin_box.h"

#include <libkelvane/widgets/check_access_mode_use_case.h>
#include <libkelvane/widgets/feature_use_cases.h>

#include "slider_arithmetic.h"

namespace libkelvane {

using widgets_detail::RoundToInt;

NodeSpinBox::NodeSpinBox(QWidget* parent) : BoundSpinBox(parent) {}

void NodeSpinBox::init(RangeFeatureUseCase* useCase) {
    useCase_ = useCase;
    accessMode_ = new CheckAccessModeUseCase(useCase->cameraProxy(), useCase->featureName(0), this, this);
    connect(useCase, &FeatureChangedUseCase::dataChanged, this, &NodeSpinBox::onDataChanged);
    connect(this, &QSpinBox::editingFinished, this, &NodeSpinBox::onEditingFinished);
    connect(this, qOverload<int>(&QSpinBox::valueChanged), this, &NodeSpinBox::onValueChanged);
}

void NodeSpinBox::onDataChanged(QString /*name*/, QVector<int> roles) {
    showFeature(roles, RoundToInt);
}

void NodeSpinBox::onValueChanged(int /*value*/) {
    noteValueChanged();
}

int NodeSpinBox::getValue() const {
    int v = value();
    const int s = singleStep();
    if (s != 0 && v % s != 0) {
        // The remainder has the sign of v, so a negative value moves toward zero on a tie.
        const int r = v % s;
        // With step 5, a value of 7 leaves 2, which is not above 5 / 2 = 2, and becomes 5; 8
        // leaves 3 and becomes 10.
        v = r > s / 2 ? v + s - r : v - r;
    }
    return v;
}

void NodeSpinBox::onEditingFinished() {
    const int v = getValue();
    finishEditing(v != featureValue(), v);
}

}  // namespace libkelvane
