#pragma once
// Gain: the host-side automatic gain switch, the camera's automatic gain mode and one row of
// "Gain" per gain selector entry the camera offers.

#include <QGroupBox>

class GainDisplayUseCase;
class Ui_GainAutoGroupBox;

namespace libkelvane {
class CameraProxy;
}

class GainAutoGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit GainAutoGroupBox(QWidget* parent = nullptr);
    ~GainAutoGroupBox() override;

    void init(libkelvane::CameraProxy* proxy);

protected:
    void changeEvent(QEvent* event) override;

private:
    void initGainAuto(libkelvane::CameraProxy* proxy);

    Ui_GainAutoGroupBox* ui_;
    GainDisplayUseCase* gainDisplayUseCase_ = nullptr;
};
