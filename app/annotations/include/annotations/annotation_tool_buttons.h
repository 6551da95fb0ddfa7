#pragma once
// The drop-down tool buttons of the annotation toolbars: the drawing tools with the line
// width, the text tool with the font, the measurement tool with its conversion factor, and the
// timestamp with its corner. They tie the main window's actions to the shared tool state.

#include <memory>
#include <vector>

#include <QMenu>
#include <QMetaObject>
#include <QPointer>
#include <QToolButton>

#include "annotations/annotation_overlay_controller.h"
#include "shell/main_window_bundles.h"

class QMdiSubWindow;

namespace libkelvane {
class CameraInterface;
class CameraProxy;
}  // namespace libkelvane

namespace annotation_tools {

// Whether the camera can deliver images: tools make no sense for one that cannot.
bool hasDataStream(libkelvane::CameraInterface* camera);

// The links an object makes from buttons and actions, dropped and made again on every
// activation of a camera window. Only our own links go: the wildcard form would also cut the
// links Qt keeps between actions, their groups, menus and buttons.
class LinkSet {
public:
    ~LinkSet() { clear(); }
    void add(QMetaObject::Connection link) { links_.push_back(std::move(link)); }
    void clear();

private:
    std::vector<QMetaObject::Connection> links_;
};

}  // namespace annotation_tools

class AnnotationToolButton : public QToolButton {
    Q_OBJECT
public:
    AnnotationToolButton(AnnotationActions actions, libkelvane::CameraProxy* proxy, QWidget* parent = nullptr);
    ~AnnotationToolButton() override;

    // Only the four drawing tools: checks the tool's action and shows its icon.
    void setAnnotationType(AnnotationType type);
    void uncheckAllActions();
    AnnotationType getCurrentType() const { return currentType_; }

private slots:
    void onCameraChanged(libkelvane::CameraInterface* camera);

private:
    void onSubWindowActivated(QMdiSubWindow* window);
    void connectSignals();
    void onLineWidthChanged(AnnotationLineWidth width);

    AnnotationOverlayController* controller_;
    AnnotationActions actions_;
    libkelvane::CameraProxy* proxy_;
    AnnotationType currentType_ = AnnotationType::FreeHandLine;
    // Without a parent: a menu under the button would follow the toolbar's enabled state and
    // pass it on to the line-width action.
    std::unique_ptr<QMenu> widthMenu_;
    QPointer<QAction> lineWidthAction_;
    annotation_tools::LinkSet links_;
    bool controllerLinked_ = false;
};

class AnnotationTextToolButton : public QToolButton {
    Q_OBJECT
public:
    AnnotationTextToolButton(AnnotationTextActions actions, libkelvane::CameraProxy* proxy,
                             QWidget* parent = nullptr);
    ~AnnotationTextToolButton() override;

private slots:
    void onCameraChanged(libkelvane::CameraInterface* camera);

private:
    void onSubWindowActivated(QMdiSubWindow* window);
    void connectSignals();
    void selectFont();

    AnnotationOverlayController* controller_;
    AnnotationTextActions actions_;
    libkelvane::CameraProxy* proxy_;
    annotation_tools::LinkSet links_;
    bool controllerLinked_ = false;
};

class AnnotationMeasurementToolButton : public QToolButton {
    Q_OBJECT
public:
    AnnotationMeasurementToolButton(AnnotationMeasurementActions actions, libkelvane::CameraProxy* proxy,
                                    QWidget* parent = nullptr);
    ~AnnotationMeasurementToolButton() override;

private slots:
    void onCameraChanged(libkelvane::CameraInterface* camera);

private:
    void onSubWindowActivated(QMdiSubWindow* window);
    void connectSignals();
    void setConversionFactor();

    AnnotationOverlayController* controller_;
    AnnotationMeasurementActions actions_;
    // The parent of the factor dialog: the widget given at construction.
    QWidget* parentWidget_;
    libkelvane::CameraProxy* proxy_;
    annotation_tools::LinkSet links_;
    bool controllerLinked_ = false;
};

class AnnotationTimestampToolButton : public QToolButton {
    Q_OBJECT
public:
    AnnotationTimestampToolButton(AnnotationTimestampActions actions, libkelvane::CameraProxy* proxy,
                                  QWidget* parent = nullptr);
    ~AnnotationTimestampToolButton() override;

public slots:
    // Checks the corner's action and unchecks the other three; other values change nothing.
    void onTimestampPositionChanged(TimestampPosition timestampPosition);

private slots:
    void onCameraChanged(libkelvane::CameraInterface* camera);

private:
    void onSubWindowActivated(QMdiSubWindow* window);
    void connectSignals();
    QList<QAction*> cornerActions() const;

    AnnotationOverlayController* controller_;
    AnnotationTimestampActions actions_;
    libkelvane::CameraProxy* proxy_;
    annotation_tools::LinkSet links_;
    bool controllerLinked_ = false;
};
