/*
 * Keeps a check box and a boolean feature in step in both directions. A change of the feature is
 * shown with the box's signals blocked, and a change of the box is written to the feature.
 */
#include "libkelvane/widgets/node_check_box.h"

#include <QSignalBlocker>

#include <libkelvane/widgets/check_access_mode_use_case.h>
#include <libkelvane/widgets/feature_use_cases.h>

namespace libkelvane {

NodeCheckBox::NodeCheckBox(QWidget* parent) : QCheckBox(parent) {
    connect(this, &QCheckBox::stateChanged, this, &NodeCheckBox::onStateChanged);
}

void NodeCheckBox::init(BooleanFeatureUseCase* useCase, std::function<bool()> condition) {
    useCase_ = useCase;
    accessMode_ = new CheckAccessModeUseCase(useCase->cameraProxy(), useCase->featureName(0), this, this,
                                             std::move(condition));
    connect(useCase, &FeatureChangedUseCase::dataChanged, this, &NodeCheckBox::onDataChanged);
}

void NodeCheckBox::onDataChanged(QString /*name*/, QVector<int> /*roles*/) {
    // Without the blocker, setCheckState() would emit stateChanged and write the value just read
    // back to the feature.
    const QSignalBlocker blocker(this);
    setCheckState(useCase_->isChecked() ? Qt::Checked : Qt::Unchecked);
}

void NodeCheckBox::onStateChanged(int state) {
    // The constructor already connects this slot, so the box can change before init() has set a
    // use case.
    if (useCase_ != nullptr) {
        useCase_->setChecked(state == Qt::Checked);
    }
}

}  // namespace libkelvane
