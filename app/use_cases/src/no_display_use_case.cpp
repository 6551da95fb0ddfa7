/*
 * Reads and switches the display-frames flag of the acquisition controller that the camera proxy
 * currently returns. With no controller, reading gives false and setting does nothing.
 */
#include "use_cases/no_display_use_case.h"

#include <libkelvane/acquisition/acquisition_controller.h>
#include <libkelvane/cameras/camera_proxy.h>

NoDisplayUseCase::NoDisplayUseCase(libkelvane::CameraProxy* proxy, QObject* parent) : libkelvane::UseCaseController(parent), proxy_(proxy) {}

NoDisplayUseCase::~NoDisplayUseCase() = default;

bool NoDisplayUseCase::getDisplayFrames() const {
    // Asked anew each time: the selection may have moved since the last call.
    libkelvane::AcquisitionController* controller = proxy_->getAcquisitionController();
    return controller != nullptr && controller->getDisplayFrames();
}

void NoDisplayUseCase::setDisplayFrames(bool noDisplay) {
    if (libkelvane::AcquisitionController* controller = proxy_->getAcquisitionController()) {
        // The argument is inverted: passing true stores false in the controller.
        controller->setDisplayFrames(!noDisplay);
    }
}
