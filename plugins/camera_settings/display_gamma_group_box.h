#pragma once
// The host-side gamma correction of the selected camera's displayed image, the host feature
// "GammaValue".

#include <QGroupBox>

class Ui_DisplayGammaGroupBox;

namespace libkelvane {
class CameraProxy;
}

class DisplayGammaGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit DisplayGammaGroupBox(QWidget* parent = nullptr);
    ~DisplayGammaGroupBox() override;

    void init(libkelvane::CameraProxy* proxy);

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui_DisplayGammaGroupBox* ui_;
};
