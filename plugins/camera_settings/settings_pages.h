#pragma once
// The five pages of the camera settings dialog. Each page stacks its group boxes top to bottom
// and hands them the camera proxy once; the group boxes do all the binding themselves.

#include <QWidget>
#include <functional>
#include <vector>

class QVBoxLayout;

namespace libkelvane {
class CameraProxy;
}

// What every page shares: the form (a vertical layout of group boxes with a spacer below that
// keeps them at the top), handing the proxy to each box in order, and the retranslated title.
class Page : public QWidget {
    Q_OBJECT
public:
    void init(libkelvane::CameraProxy* proxy);

protected:
    // `name` is the page's object name and its translation context; it must outlive the page.
    Page(QWidget* parent, const char* name);

    template <typename Box>
    void addBox(const char* objectName);
    // Adds the spacer below the boxes and titles the page; called once the boxes are in.
    void finishForm();

    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    const char* name_;
    QVBoxLayout* layout_;
    std::vector<std::function<void(libkelvane::CameraProxy*)>> inits_;
};

class SpeedBrightnessPage : public Page {
    Q_OBJECT
public:
    explicit SpeedBrightnessPage(QWidget* parent = nullptr);
};

class SizePage : public Page {
    Q_OBJECT
public:
    explicit SizePage(QWidget* parent = nullptr);
};

class ColorPage : public Page {
    Q_OBJECT
public:
    explicit ColorPage(QWidget* parent = nullptr);
};

class DisplayPage : public Page {
    Q_OBJECT
public:
    explicit DisplayPage(QWidget* parent = nullptr);
};

class TriggerPage : public Page {
    Q_OBJECT
public:
    explicit TriggerPage(QWidget* parent = nullptr);
};
