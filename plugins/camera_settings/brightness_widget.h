/*
 * Both widgets follow one two-step pattern: the constructor takes just a parent, and init() later
 * receives the camera proxy, so a page can be built before it is bound.
 */
#pragma once
// The "Brightness" frame of the speed and brightness page (exposure above gain), and the
// parameters of automatic brightness control.

#include <QGroupBox>
#include <QWidget>

class Ui_BrightnessAutoGroupBox;
class Ui_BrightnessWidget;

namespace libkelvane {
class CameraProxy;
}

class BrightnessWidget : public QWidget {
    Q_OBJECT
public:
    explicit BrightnessWidget(QWidget* parent = nullptr);
    ~BrightnessWidget() override;

    void init(libkelvane::CameraProxy* proxy);

protected:
    void changeEvent(QEvent* event) override;

private:
    // The form class is incomplete here; code that creates or deletes the object must be compiled
    // where that class is defined, hence the out-of-line destructor.
    Ui_BrightnessWidget* ui_;
};

class BrightnessAutoGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit BrightnessAutoGroupBox(QWidget* parent = nullptr);
    ~BrightnessAutoGroupBox() override;

    void init(libkelvane::CameraProxy* proxy);

protected:
    void changeEvent(QEvent* event) override;

private:
    void initTarget(libkelvane::CameraProxy* proxy);
    void initPercentile(libkelvane::CameraProxy* proxy);
    void initTargetTolerance(libkelvane::CameraProxy* proxy);
    void initSkipFrames(libkelvane::CameraProxy* proxy);

    Ui_BrightnessAutoGroupBox* ui_;
};
