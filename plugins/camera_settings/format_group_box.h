/*
 * Declares a box that is built by its constructor but stays unbound until init passes a camera
 * proxy on to the binning, decimation and mirror parts.
 */
#pragma once
// Binning, decimation and mirroring of the selected camera.

#include <QGroupBox>

class Ui_FormatGroupBox;

namespace libkelvane {
class CameraProxy;
}

class FormatGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit FormatGroupBox(QWidget* parent = nullptr);
    ~FormatGroupBox() override;

    void init(libkelvane::CameraProxy* proxy);

protected:
    void changeEvent(QEvent* event) override;

private:
    void initBinning(libkelvane::CameraProxy* proxy);
    void initDecimation(libkelvane::CameraProxy* proxy);
    void initMirror(libkelvane::CameraProxy* proxy);

    Ui_FormatGroupBox* ui_;
};
