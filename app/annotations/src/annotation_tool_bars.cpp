/*
 * Keeps two toolbars in step with the active camera window and the shared overlay controller.
 * Activating a camera window remakes the links from buttons and actions to the controller, while
 * the links back from the controller are made once, on the first such activation. The drawing,
 * text and measurement buttons exclude one another through their toggled signals, and each handler
 * sets the annotation type before the drawing flag. The crosshair action reports only real user
 * triggers, so a mark set by code never changes the controller.
 */
#include "annotations/annotation_tool_bars.h"

#include <QAction>
#include <QColorDialog>
#include <QToolBar>

#include <libkelvane/cameras/camera_proxy.h>

#include "annotations/annotation_overlay.h"
#include "windows/camera_sub_window.h"
#include "windows/camera_window_area.h"

// ---- annotation toolbar -----------------------------------------------------------------------

AnnotationToolBar::AnnotationToolBar(const AnnotationToolBarUi& ui, QObject* parent)
    : QObject(parent), controller_(AnnotationOverlayController::instance()), ui_(ui) {
    // Connected after the tool buttons' handlers, which must run first.
    connect(ui_.cameraWindowArea, &QMdiArea::subWindowActivated, this, &AnnotationToolBar::onSubWindowActivated);
    ui_.annotationToolBar->setEnabled(false);
}

AnnotationToolBar::~AnnotationToolBar() = default;

void AnnotationToolBar::onSubWindowActivated(QMdiSubWindow* window) {
    auto* cameraWindow = qobject_cast<CameraSubWindow*>(window);
    // Null ends up here too: QMdiArea sends it when no window is active. Only the toolbar is
    // disabled; activeWindow_ and the links keep their last values until another camera window is
    // activated.
    if (cameraWindow == nullptr) {
        ui_.annotationToolBar->setEnabled(false);
        return;
    }
    activeWindow_ = cameraWindow;
    links_.clear();
    // Has to come before the overlay calls below: on the first camera window this makes the link
    // that enables the toolbar, and a flag sent earlier would be missed.
    connectSignals();
    if (AnnotationOverlay* overlay = cameraWindow->getAnnotationOverlay()) {
        // Writes the shared flag that enables both toolbars for this window.
        overlay->onImageEmptyChanged(overlay->isImageEmpty());
        overlay->onUpdateCursor(controller_->getAnnotationType());
    }
}

// Expects links_ to be empty. Qt keeps duplicate connections, so a second call without clearing
// would run each handler twice per click.
void AnnotationToolBar::connectSignals() {
    links_.add(connect(ui_.annotationToolButton, &QToolButton::toggled, this, &AnnotationToolBar::onDrawingToolToggled));
    links_.add(connect(ui_.annotationTextToolButton, &QToolButton::toggled, this, &AnnotationToolBar::onTextToolToggled));
    links_.add(connect(ui_.annotationMeasurementToolButton, &QToolButton::toggled, this,
                       &AnnotationToolBar::onMeasurementToolToggled));
    // Deleting also disarms the current tool: the controller drops the drawing flag, the button of
    // the current type unchecks itself, and its toggled handler here sets the type to None.
    links_.add(connect(ui_.actionDeleteAllAnnotations, &QAction::triggered, this,
                       [this] { controller_->deleteAnnotations(); }));
    links_.add(connect(ui_.actionSelectColor, &QAction::triggered, this, &AnnotationToolBar::selectColor));
    if (!controllerLinked_) {
        controllerLinked_ = true;
        connect(controller_, &AnnotationOverlayController::currentCameraAnnotationsEnabled, ui_.annotationToolBar,
                &QWidget::setEnabled);
    }
}

// Checking one tool unchecks the other two first; their own unchecked handlers disarm drawing,
// which this one arms again.
void AnnotationToolBar::onDrawingToolToggled(bool checked) {
    if (checked) {
        // With text armed, this line runs onTextToolToggled(false), which sets None and false; the
        // type and flag set further down then win. Unchecking a button that is already unchecked
        // emits nothing, so the chain ends.
        ui_.annotationTextToolButton->setChecked(false);
        ui_.annotationMeasurementToolButton->setChecked(false);
        controller_->setAnnotationType(ui_.annotationToolButton->getCurrentType());
    } else {
        ui_.annotationToolButton->uncheckAllActions();
        // The type goes to None before the flag drops, so the buttons' drawingEnabled links, which
        // compare the type first, ignore the change.
        controller_->setAnnotationType(AnnotationType::None);
    }
    controller_->setDrawingEnabled(checked);
}

void AnnotationToolBar::onTextToolToggled(bool checked) {
    if (checked) {
        ui_.annotationToolButton->setChecked(false);
        ui_.annotationMeasurementToolButton->setChecked(false);
        controller_->setAnnotationType(AnnotationType::Text);
    } else {
        controller_->setAnnotationType(AnnotationType::None);
    }
    controller_->setDrawingEnabled(checked);
}

void AnnotationToolBar::onMeasurementToolToggled(bool checked) {
    if (checked) {
        ui_.annotationToolButton->setChecked(false);
        ui_.annotationTextToolButton->setChecked(false);
        controller_->setAnnotationType(AnnotationType::Measurement);
    } else {
        controller_->setAnnotationType(AnnotationType::None);
    }
    controller_->setDrawingEnabled(checked);
}

void AnnotationToolBar::selectColor() {
    const QColor color = QColorDialog::getColor(controller_->getColor(), nullptr);
    // A cancelled dialog returns an invalid colour, which must not replace the stored one.
    if (color.isValid()) {
        controller_->setColor(color);
    }
}

// ---- crosshair and timestamp toolbar ----------------------------------------------------------

CrosshairTimestampToolBar::CrosshairTimestampToolBar(const CrosshairTimestampToolBarUi& ui,
                                                     libkelvane::CameraProxy* proxy, QObject* parent)
    : QObject(parent), controller_(AnnotationOverlayController::instance()), ui_(ui), proxy_(proxy) {
    connect(ui_.cameraWindowArea, &QMdiArea::subWindowActivated, this,
            &CrosshairTimestampToolBar::onSubWindowActivated);
    connect(proxy_, &libkelvane::CameraProxy::cameraChanged, this, &CrosshairTimestampToolBar::onCameraChanged);
    ui_.crosshairTimestampToolBar->setEnabled(false);
}

CrosshairTimestampToolBar::~CrosshairTimestampToolBar() = default;

void CrosshairTimestampToolBar::onSubWindowActivated(QMdiSubWindow* window) {
    if (qobject_cast<CameraSubWindow*>(window) == nullptr) {
        ui_.crosshairTimestampToolBar->setEnabled(false);
        return;
    }
    // The mark is taken from the controller, so a crosshair that onCameraChanged unchecked while
    // the flag was still true shows as checked again on the next camera window.
    ui_.actionShowCrosshair->setChecked(controller_->isCrosshairActive());
    links_.clear();
    connectSignals();
}

void CrosshairTimestampToolBar::connectSignals() {
    // Uses triggered rather than toggled: setChecked emits only the latter, so restoring or
    // clearing the mark in code does not write back to the controller.
    links_.add(connect(ui_.actionShowCrosshair, &QAction::triggered, this,
                       [this](bool checked) { controller_->setCrosshairActive(checked); }));
    if (!controllerLinked_) {
        controllerLinked_ = true;
        connect(controller_, &AnnotationOverlayController::currentCameraAnnotationsEnabled,
                ui_.crosshairTimestampToolBar, &QWidget::setEnabled);
        connect(controller_, &AnnotationOverlayController::crosshairToggled, ui_.actionShowCrosshair,
                &QAction::setChecked);
    }
}

// A camera without images keeps no tool armed; the flags shown in other windows stay, since
// neither change reaches the controller.
void CrosshairTimestampToolBar::onCameraChanged(libkelvane::CameraInterface* camera) {
    if (!annotation_tools::hasDataStream(camera)) {
        ui_.annotationTimestampToolButton->setChecked(false);
        ui_.actionShowCrosshair->setChecked(false);
    }
}
