#pragma once
// How many images per second the selected camera's window displays: a setting of the camera's
// acquisition controller, not of the camera.

#include <QGroupBox>

class Ui_DisplayFramerateGroupBox;

namespace libkelvane {
class AcquisitionController;
class CameraInterface;
class CameraProxy;
}  // namespace libkelvane

class DisplayFramerateGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit DisplayFramerateGroupBox(QWidget* parent = nullptr);
    ~DisplayFramerateGroupBox() override;

    void init(libkelvane::CameraProxy* proxy);

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void onCameraChanged(libkelvane::CameraInterface* cameraInterface);
    void on_comboBoxDisplayFramerate_currentTextChanged(const QString& text);

private:
    libkelvane::AcquisitionController* controller() const;
    // Makes the entry of the controller's rate current without reporting it; no match keeps
    // the current entry (a camera without a data stream reports 0).
    void showControllerRate();
    void retranslate();

    Ui_DisplayFramerateGroupBox* ui_;
    libkelvane::CameraProxy* proxy_ = nullptr;
};
