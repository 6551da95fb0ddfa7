#pragma once
// The annotation toolbar and the crosshair and timestamp toolbar: enabled only while the
// active camera window shows an image, with the three tool buttons kept mutually exclusive.

#include <QObject>
#include <QPointer>

#include "annotations/annotation_overlay_controller.h"
#include "annotations/annotation_tool_buttons.h"
#include "shell/main_window_bundles.h"

class CameraSubWindow;
class QMdiSubWindow;

class AnnotationToolBar : public QObject {
    Q_OBJECT
public:
    AnnotationToolBar(const AnnotationToolBarUi& ui, QObject* parent);
    ~AnnotationToolBar() override;

private:
    void onSubWindowActivated(QMdiSubWindow* window);
    void connectSignals();
    void onDrawingToolToggled(bool checked);
    void onTextToolToggled(bool checked);
    void onMeasurementToolToggled(bool checked);
    void selectColor();

    AnnotationOverlayController* controller_;
    AnnotationToolBarUi ui_;
    QPointer<CameraSubWindow> activeWindow_;
    annotation_tools::LinkSet links_;
    bool controllerLinked_ = false;
};

class CrosshairTimestampToolBar : public QObject {
    Q_OBJECT
public:
    CrosshairTimestampToolBar(const CrosshairTimestampToolBarUi& ui, libkelvane::CameraProxy* proxy,
                              QObject* parent);
    ~CrosshairTimestampToolBar() override;

private slots:
    void onCameraChanged(libkelvane::CameraInterface* camera);

private:
    void onSubWindowActivated(QMdiSubWindow* window);
    void connectSignals();

    AnnotationOverlayController* controller_;
    CrosshairTimestampToolBarUi ui_;
    libkelvane::CameraProxy* proxy_;
    annotation_tools::LinkSet links_;
    bool controllerLinked_ = false;
};
