#pragma once
// The five pages of the camera settings dialog. Each page stacks its group boxes top to bottom
// and hands them the camera proxy once; the group boxes do all the binding themselves.

#include <QWidget>

class Ui_SpeedBrightnessPage;
class Ui_SizePage;
class Ui_ColorPage;
class Ui_DisplayPage;
class Ui_TriggerPage;

namespace libkelvane {
class CameraProxy;
}

class Page : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    virtual void init(libkelvane::CameraProxy* proxy) = 0;
};

class SpeedBrightnessPage : public Page {
    Q_OBJECT
public:
    explicit SpeedBrightnessPage(QWidget* parent = nullptr);
    ~SpeedBrightnessPage() override;

    void init(libkelvane::CameraProxy* proxy) override;

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui_SpeedBrightnessPage* ui_;
};

class SizePage : public Page {
    Q_OBJECT
public:
    explicit SizePage(QWidget* parent = nullptr);
    ~SizePage() override;

    void init(libkelvane::CameraProxy* proxy) override;

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui_SizePage* ui_;
};

class ColorPage : public Page {
    Q_OBJECT
public:
    explicit ColorPage(QWidget* parent = nullptr);
    ~ColorPage() override;

    void init(libkelvane::CameraProxy* proxy) override;

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui_ColorPage* ui_;
};

class DisplayPage : public Page {
    Q_OBJECT
public:
    explicit DisplayPage(QWidget* parent = nullptr);
    ~DisplayPage() override;

    void init(libkelvane::CameraProxy* proxy) override;

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui_DisplayPage* ui_;
};

class TriggerPage : public Page {
    Q_OBJECT
public:
    explicit TriggerPage(QWidget* parent = nullptr);
    ~TriggerPage() override;

    void init(libkelvane::CameraProxy* proxy) override;

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui_TriggerPage* ui_;
};
