#pragma once
// Gives the zoom toolbar and the Zoom menu their behaviour: a slider and a spin box next to the
// zoom actions, all bound to the zoom of whichever camera window is active.

#include <vector>

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSlider>
#include <QSpinBox>

#include "shell/main_window_bundles.h"

class ImageZoom;
class QMdiSubWindow;

namespace libkelvane {
class CameraProxy;
}

class ZoomToolBar : public QObject {
    Q_OBJECT
public:
    ZoomToolBar(const ZoomToolBarUi& ui, libkelvane::CameraProxy* proxy, QObject* parent);
    ~ZoomToolBar() override;

    QSlider* getSlider() const { return slider_; }
    QSpinBox* getSpinBox() const { return spinBox_; }

private slots:
    void onAcquisitionChanged(bool started);

private:
    void onSubWindowActivated(QMdiSubWindow* window);
    void addWidgets();
    void connectSignals(ImageZoom* zoom);
    void disconnectSignals();
    void updateZoomButtons(ImageZoom* zoom);
    void updateWidgetZoomValues(ImageZoom* zoom);
    // Without telling the zoom: its own change is shown.
    void updateWidgetValues(int value);
    void updateZoomControls(bool disabled);

    QToolBar* zoomToolBar_;
    QAction* actionZoomIn_;
    QAction* actionZoomOut_;
    QAction* actionZoomNormalSize_;
    QAction* actionZoomToFit_;
    QMenu* menuZoom_;
    CameraWindowArea* cameraWindowArea_;
    libkelvane::CameraProxy* proxy_;
    // Owned by the zoom toolbar once inserted, which may go first.
    QPointer<QSlider> slider_;
    QPointer<QSpinBox> spinBox_;
    QPointer<ImageZoom> boundZoom_;
    // The links to the bound zoom; only these are dropped on rebinding, so the links that Qt
    // keeps between the actions, the menu and the toolbar stay.
    std::vector<QMetaObject::Connection> zoomLinks_;
};
