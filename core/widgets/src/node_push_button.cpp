#include "libkelvane/widgets/node_push_button.h"

#include <libkelvane/widgets/check_access_mode_use_case.h>
#include <libkelvane/widgets/feature_use_cases.h>

namespace libkelvane {

NodePushButton::NodePushButton(QWidget* parent) : QPushButton(parent) {}

void NodePushButton::init(CommandFeatureUseCase* useCase) {
    useCase_ = useCase;
    accessMode_ = new CheckAccessModeUseCase(useCase->cameraProxy(), useCase->featureName(0), this, this);
    // On the way down: a pointer that leaves the button before the release still ran it.
    connect(this, &QPushButton::pressed, this, &NodePushButton::onPushButtonPressed);
}

void NodePushButton::onPushButtonPressed() {
    useCase_->execute();
}

}  // namespace libkelvane
