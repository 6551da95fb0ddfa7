#pragma once
// The five pages of the camera settings dialog. Each page is its Designer form: the group boxes
// stacked top to bottom with a spacer below that keeps them at the top. A page hands the camera
// proxy to its boxes once; the group boxes do all the binding themselves.

#include <QWidget>

class QEvent;

namespace libkelvane {
class CameraProxy;
}

namespace Ui {
class SpeedBrightnessPage;
class SizePage;
class ColorPage;
class DisplayPage;
class TriggerPage;
}  // namespace Ui

class Page : public QWidget {
    Q_OBJECT
public:
    // Hands the proxy to every group box of the page, top to bottom.
    virtual void init(libkelvane::CameraProxy* proxy) = 0;

protected:
    explicit Page(QWidget* parent);
};

// What every page shares: it owns its form, sets it up on itself and retranslates it on a
// language change.
template <typename Form>
class FormPage : public Page {
protected:
    explicit FormPage(QWidget* parent);
    ~FormPage() override;
    void changeEvent(QEvent* event) override;

    Form* ui_;
};

class SpeedBrightnessPage : public FormPage<Ui::SpeedBrightnessPage> {
    Q_OBJECT
public:
    explicit SpeedBrightnessPage(QWidget* parent = nullptr);
    void init(libkelvane::CameraProxy* proxy) override;
};

class SizePage : public FormPage<Ui::SizePage> {
    Q_OBJECT
public:
    explicit SizePage(QWidget* parent = nullptr);
    void init(libkelvane::CameraProxy* proxy) override;
};

class ColorPage : public FormPage<Ui::ColorPage> {
    Q_OBJECT
public:
    explicit ColorPage(QWidget* parent = nullptr);
    void init(libkelvane::CameraProxy* proxy) override;
};

class DisplayPage : public FormPage<Ui::DisplayPage> {
    Q_OBJECT
public:
    explicit DisplayPage(QWidget* parent = nullptr);
    void init(libkelvane::CameraProxy* proxy) override;
};

class TriggerPage : public FormPage<Ui::TriggerPage> {
    Q_OBJECT
public:
    explicit TriggerPage(QWidget* parent = nullptr);
    void init(libkelvane::CameraProxy* proxy) override;
};
