#pragma once
// The output pixel format of the selected camera's display: the format into which its images
// are converted before they are shown, chosen among those the converter offers for the
// camera's current pixel format. Keeps no state: every call asks for the selected camera's
// acquisition controller anew, and without a selected camera answers empty.

#include <QString>
#include <QStringList>

#include <libkelvane/widgets/use_case_controller.h>

namespace libkelvane {
class AcquisitionController;
class CameraProxy;
}  // namespace libkelvane

class OutputPixelFormatUseCase : public libkelvane::UseCaseController {
    Q_OBJECT
public:
    OutputPixelFormatUseCase(libkelvane::CameraProxy* proxy, QObject* parent);

    // By name, sorted without regard to case.
    QStringList getOutputPixelFormats() const;
    QStringList getOutputPixelFormats(const QString& inputPixelFormat) const;
    // The controller's current format; when it reports none, the first offered "RGB" format,
    // else the first "Mono" one, else empty. Only reported, never written.
    QString getCurrentOutputPixelFormat() const;
    QString getLastOutputPixelFormat() const;
    // Taken by the controller only when offered for the current input format.
    void setOutputPixelFormat(const QString& name);

private:
    libkelvane::AcquisitionController* controller() const;

    libkelvane::CameraProxy* proxy_;
};
