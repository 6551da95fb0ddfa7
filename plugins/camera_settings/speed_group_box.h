#pragma once
// The acquisition frame rate of the selected camera with its limits. The form's "Auto" box for
// the frame-rate enable stays hidden, though bound.

#include <QGroupBox>

class Ui_SpeedGroupBox;

namespace libkelvane {
class CameraProxy;
}

class SpeedGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit SpeedGroupBox(QWidget* parent = nullptr);
    ~SpeedGroupBox() override;

    void init(libkelvane::CameraProxy* proxy);

protected:
    void changeEvent(QEvent* event) override;

private:
    void initFramerate(libkelvane::CameraProxy* proxy);

    Ui_SpeedGroupBox* ui_;
};
