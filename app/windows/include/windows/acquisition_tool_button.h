#pragma once
// The start/stop button of the main toolbar with a drop-down of the acquisition modes. It acts
// on the selected camera through the camera proxy and shows whether that camera acquires, which
// mode it is in and which modes it offers.

#include <QString>
#include <QToolButton>
#include <QVector>

#include "shell/main_window_bundles.h"

class QActionGroup;

namespace libkelvane {
class AcquisitionStateUseCase;
class CameraInterface;
class CameraProxy;
}  // namespace libkelvane

class AcquisitionToolButton : public QToolButton {
    Q_OBJECT
public:
    static const QString ACQUISITION_MODE_CONTINUOUS;
    static const QString ACQUISITION_MODE_SINGLE_FRAME;
    static const QString ACQUISITION_MODE_MULTI_FRAME;

    AcquisitionToolButton(AcquisitionActions actions, libkelvane::CameraProxy* proxy, QWidget* parent);
    ~AcquisitionToolButton() override;

private slots:
    void onCameraChanged(libkelvane::CameraInterface* camera);
    void onDataChanged(QString name, QVector<int> roles);

private:
    void onClicked(bool checked);
    void onModeTriggered(QAction* action);
    void acquisitionModeChanged(const QString& name, const QVector<int>& roles);
    void updateAcquisitionMode();
    void checkSupportedAcquisitionModes();
    bool isAcquisitionModeSupported(const QString& mode);

    QAction* actionContinuous_;
    QAction* actionSingleFrame_;
    QAction* actionMultiFrame_;
    libkelvane::CameraProxy* proxy_;
    // Whether the selected camera acquires; a Qt child of the button.
    libkelvane::AcquisitionStateUseCase* acquisitionState_;
    QActionGroup* modeGroup_;
};
