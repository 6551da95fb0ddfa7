#pragma once
// The selected camera's own pixel format, the input of the acquisition pipeline.

#include <QGroupBox>

class Ui_PixelFormatGroupBox;

namespace libkelvane {
class CameraInterface;
class CameraProxy;
}  // namespace libkelvane

class PixelFormatGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit PixelFormatGroupBox(QWidget* parent = nullptr);
    ~PixelFormatGroupBox() override;

    void init(libkelvane::CameraProxy* proxy);

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void onCameraChanged(libkelvane::CameraInterface* camera);

private:
    void initInputPixelFormat(libkelvane::CameraProxy* proxy);

    Ui_PixelFormatGroupBox* ui_;
};
