#pragma once
// How the selected camera is triggered and how many images one acquisition takes. The overlap
// row stays hidden, though bound.

#include <QWidget>

class Ui_TriggerWidget;

namespace libkelvane {
class CameraProxy;
}

class TriggerWidget : public QWidget {
    Q_OBJECT
public:
    explicit TriggerWidget(QWidget* parent = nullptr);
    ~TriggerWidget() override;

    void init(libkelvane::CameraProxy* proxy);

protected:
    void changeEvent(QEvent* event) override;

private:
    void initDelay(libkelvane::CameraProxy* proxy);
    void initTrigger(libkelvane::CameraProxy* proxy);
    void initAcquisition(libkelvane::CameraProxy* proxy);

    Ui_TriggerWidget* ui_;
};
