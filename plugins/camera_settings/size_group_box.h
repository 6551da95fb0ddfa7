#pragma once
// The image size and position of the selected camera: width, height and the two offsets, each
// with a slider, a spin box and its limits.

#include <QGroupBox>

class Ui_SizeGroupBox;

namespace libkelvane {
class CameraProxy;
}

class SizeGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit SizeGroupBox(QWidget* parent = nullptr);
    ~SizeGroupBox() override;

    void init(libkelvane::CameraProxy* proxy);

protected:
    void changeEvent(QEvent* event) override;

private:
    void initWidth(libkelvane::CameraProxy* proxy);
    void initHeight(libkelvane::CameraProxy* proxy);
    void initOffsetX(libkelvane::CameraProxy* proxy);
    void initOffsetY(libkelvane::CameraProxy* proxy);

    Ui_SizeGroupBox* ui_;
};
