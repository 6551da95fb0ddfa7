/*
 * Passes questions about the display's output format on to the acquisition controller of the
 * selected camera. The public methods first call controller(), and when that gives null they
 * return an empty value or do nothing. Only getCurrentOutputPixelFormat adds a choice of its own,
 * for when the controller names no format.
 */
#include "output_pixel_format_use_case.h"

#include <libkelvane/acquisition/acquisition_controller.h>
#include <libkelvane/cameras/camera_proxy.h>

OutputPixelFormatUseCase::OutputPixelFormatUseCase(libkelvane::CameraProxy* proxy, QObject* parent)
    : libkelvane::UseCaseController(parent), proxy_(proxy) {}

QStringList OutputPixelFormatUseCase::getOutputPixelFormats() const {
    const libkelvane::AcquisitionController* acquisition = controller();
    return acquisition != nullptr ? acquisition->getOutputPixelFormats() : QStringList();
}

QStringList OutputPixelFormatUseCase::getOutputPixelFormats(const QString& inputPixelFormat) const {
    const libkelvane::AcquisitionController* acquisition = controller();
    return acquisition != nullptr ? acquisition->getOutputPixelFormats(inputPixelFormat) : QStringList();
}

QString OutputPixelFormatUseCase::getCurrentOutputPixelFormat() const {
    const libkelvane::AcquisitionController* acquisition = controller();
    if (acquisition == nullptr) {
        return QString();
    }
    const QString current = acquisition->getCurrentOutputPixelFormat();
    if (!current.isEmpty()) {
        return current;
    }
    // Without a display pipeline the controller uses none; name what it would prefer.
    const QStringList formats = acquisition->getOutputPixelFormats();
    // The family is the outer loop, so RGB wins wherever it stands in the list: Mono8, RGB8 gives
    // RGB8. The text may sit anywhere in the name, but BGR8 does not match.
    for (const QString& family : {QStringLiteral("RGB"), QStringLiteral("Mono")}) {
        for (const QString& format : formats) {
            if (format.contains(family, Qt::CaseSensitive)) {
                return format;
            }
        }
    }
    return QString();
}

QString OutputPixelFormatUseCase::getLastOutputPixelFormat() const {
    const libkelvane::AcquisitionController* acquisition = controller();
    return acquisition != nullptr ? acquisition->getLastOutputPixelFormat() : QString();
}

// Without a controller the request is dropped, not kept for a camera selected later.
void OutputPixelFormatUseCase::setOutputPixelFormat(const QString& name) {
    if (libkelvane::AcquisitionController* acquisition = controller()) {
        acquisition->setOutputPixelFormat(name);
    }
}

// Null when there is no proxy or the proxy has no controller, so callers have to test the result.
libkelvane::AcquisitionController* OutputPixelFormatUseCase::controller() const {
    return proxy_ != nullptr ? proxy_->getAcquisitionController() : nullptr;
}
