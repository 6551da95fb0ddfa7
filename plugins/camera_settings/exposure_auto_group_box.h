#pragma once
// Exposure: the host-side automatic exposure switch, the camera's automatic exposure mode and
// the exposure time on a logarithmic slider.

#include <QGroupBox>

class Ui_ExposureAutoGroupBox;

namespace libkelvane {
class CameraProxy;
}

class ExposureAutoGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit ExposureAutoGroupBox(QWidget* parent = nullptr);
    ~ExposureAutoGroupBox() override;

    void init(libkelvane::CameraProxy* proxy);

protected:
    void changeEvent(QEvent* event) override;

private:
    void initExposureAuto(libkelvane::CameraProxy* proxy);

    Ui_ExposureAutoGroupBox* ui_;
};
