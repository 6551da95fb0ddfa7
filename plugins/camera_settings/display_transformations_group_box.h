#pragma once
// Mirroring and rotation of the selected camera's displayed image: settings of the camera's
// acquisition controller, kept per camera.

#include <QGroupBox>
#include <QPointer>

class Ui_DisplayTransformationsGroupBox;

namespace libkelvane {
class AcquisitionController;
class CameraInterface;
class CameraProxy;
}  // namespace libkelvane

class DisplayTransformationsGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit DisplayTransformationsGroupBox(QWidget* parent = nullptr);
    ~DisplayTransformationsGroupBox() override;

    void init(libkelvane::CameraProxy* proxy);

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void onCameraChanged(libkelvane::CameraInterface* camera);
    void on_checkBoxOutputMirrorLeftRight_stateChanged(int state);
    void on_checkBoxOutputMirrorUpDown_stateChanged(int state);
    void on_comboBoxOutputRotate_currentIndexChanged(int index);

private:
    void retranslate();

    Ui_DisplayTransformationsGroupBox* ui_;
    libkelvane::CameraProxy* proxy_ = nullptr;
    // The selected camera's controller; null while no camera is selected.
    QPointer<libkelvane::AcquisitionController> controller_;
};
