#include "windows/zoom_tool_bar.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QToolBar>

#include <libkelvane/cameras/camera_proxy.h>

#include "windows/camera_sub_window.h"
#include "windows/camera_window_area.h"
#include "windows/image_zoom.h"

namespace {
constexpr int kZoomStep = 5;
constexpr int kSliderMaximumWidth = 100;
}  // namespace

ZoomToolBar::ZoomToolBar(const ZoomToolBarUi& ui, libkelvane::CameraProxy* proxy, QObject* parent)
    : QObject(parent),
      zoomToolBar_(ui.zoomToolBar),
      actionZoomIn_(ui.actionZoomIn),
      actionZoomOut_(ui.actionZoomOut),
      actionZoomNormalSize_(ui.actionZoomNormalSize),
      actionZoomToFit_(ui.actionZoomToFit),
      menuZoom_(ui.menuZoom),
      cameraWindowArea_(ui.cameraWindowArea),
      proxy_(proxy),
      slider_(new QSlider(Qt::Horizontal)),
      spinBox_(new QSpinBox()) {
    // Acquisition may start on a worker thread; the automatic connection brings it here.
    if (proxy_ != nullptr) {
        connect(proxy_, &libkelvane::CameraProxy::cameraAcquisitionChanged, this, &ZoomToolBar::onAcquisitionChanged);
    }
    connect(cameraWindowArea_, &QMdiArea::subWindowActivated, this, &ZoomToolBar::onSubWindowActivated);

    for (QAction* action : zoomToolBar_->actions()) {
        const QString shortcut = action->shortcut().toString(QKeySequence::PortableText);
        if (!shortcut.isEmpty()) {
            action->setToolTip(action->toolTip() + QStringLiteral(" (") + shortcut + QStringLiteral(")"));
        }
    }
    addWidgets();
}

ZoomToolBar::~ZoomToolBar() {
    disconnectSignals();
    // Until inserted, the widgets belong to this object.
    if (slider_ && slider_->parent() == nullptr) {
        delete slider_;
    }
    if (spinBox_ && spinBox_->parent() == nullptr) {
        delete spinBox_;
    }
}

void ZoomToolBar::addWidgets() {
    slider_->setRange(ImageZoom::getMin(), ImageZoom::getMax());
    slider_->setValue(100);
    slider_->setMaximumWidth(kSliderMaximumWidth);
    slider_->setToolTip(tr("Zoom level"));

    spinBox_->setRange(ImageZoom::getMin(), ImageZoom::getMax());
    spinBox_->setValue(100);
    spinBox_->setSuffix(QStringLiteral("%"));
    spinBox_->setToolTip(tr("Zoom level"));

    const QList<QAction*> actions = zoomToolBar_->actions();
    if (actions.isEmpty()) {
        zoomToolBar_->addWidget(slider_.data());
    } else {
        zoomToolBar_->insertWidget(actions.last(), slider_.data());
    }
    zoomToolBar_->addWidget(spinBox_.data());
}

void ZoomToolBar::onSubWindowActivated(QMdiSubWindow* window) {
    auto* cameraWindow = qobject_cast<CameraSubWindow*>(window);
    if (cameraWindow != nullptr) {
        ImageZoom* zoom = cameraWindow->getImageZoom();
        disconnectSignals();
        boundZoom_ = zoom;
        updateZoomButtons(zoom);
        // Nothing is linked to the widgets now, so this changes no zoom; they clamp the value.
        updateWidgetZoomValues(zoom);
        connectSignals(zoom);
    }
    updateZoomControls(cameraWindow == nullptr);
}

void ZoomToolBar::connectSignals(ImageZoom* zoom) {
    if (zoom == nullptr) {
        return;
    }
    QPointer<ImageZoom> guarded(zoom);
    // Each action handler sets the marks from the zoom's state before the change first: the
    // checkable action has already toggled its own mark, and a refused change leaves it so.
    auto act = [this, guarded](void (ImageZoom::*change)()) {
        return [this, guarded, change] {
            if (guarded) {
                updateZoomButtons(guarded);
                (guarded->*change)();
            }
        };
    };
    auto byValue = [this, guarded](int value) {
        if (guarded) {
            updateZoomButtons(guarded);
            guarded->zoomByValue(value);
        }
    };
    zoomLinks_.push_back(connect(
        zoom, &ImageZoom::zoomChanged, this,
        [this, guarded](int value) {
            updateWidgetValues(value);
            if (guarded) {
                updateZoomButtons(guarded);
            }
        },
        Qt::DirectConnection));
    zoomLinks_.push_back(
        connect(actionZoomNormalSize_, &QAction::triggered, this, act(&ImageZoom::normalSize), Qt::DirectConnection));
    zoomLinks_.push_back(
        connect(actionZoomToFit_, &QAction::triggered, this, act(&ImageZoom::zoomToFit), Qt::DirectConnection));
    zoomLinks_.push_back(connect(
        actionZoomIn_, &QAction::triggered, this,
        [this, guarded] {
            if (guarded) {
                updateZoomButtons(guarded);
                guarded->zoomIn(kZoomStep);
            }
        },
        Qt::DirectConnection));
    zoomLinks_.push_back(connect(
        actionZoomOut_, &QAction::triggered, this,
        [this, guarded] {
            if (guarded) {
                updateZoomButtons(guarded);
                guarded->zoomOut(kZoomStep);
            }
        },
        Qt::DirectConnection));
    zoomLinks_.push_back(
        connect(slider_.data(), &QSlider::valueChanged, this, byValue, Qt::DirectConnection));
    zoomLinks_.push_back(connect(spinBox_.data(), QOverload<int>::of(&QSpinBox::valueChanged), this, byValue,
                                 Qt::DirectConnection));
}

void ZoomToolBar::disconnectSignals() {
    for (const QMetaObject::Connection& link : zoomLinks_) {
        disconnect(link);
    }
    zoomLinks_.clear();
}

void ZoomToolBar::updateZoomButtons(ImageZoom* zoom) {
    if (zoom == nullptr) {
        return;
    }
    if (zoom->isZoomToFit()) {
        actionZoomNormalSize_->setChecked(false);
        actionZoomToFit_->setChecked(true);
    } else if (zoom->getValue() == 100) {
        actionZoomToFit_->setChecked(false);
        actionZoomNormalSize_->setChecked(true);
    } else {
        actionZoomToFit_->setChecked(false);
        actionZoomNormalSize_->setChecked(false);
    }
}

void ZoomToolBar::updateWidgetZoomValues(ImageZoom* zoom) {
    if (zoom != nullptr && slider_ && spinBox_) {
        slider_->setValue(zoom->getValue());
        spinBox_->setValue(zoom->getValue());
    }
}

void ZoomToolBar::updateWidgetValues(int value) {
    if (slider_ && spinBox_) {
        const QSignalBlocker sliderBlocker(slider_.data());
        const QSignalBlocker spinBoxBlocker(spinBox_.data());
        slider_->setValue(value);
        spinBox_->setValue(value);
    }
}

void ZoomToolBar::updateZoomControls(bool disabled) {
    menuZoom_->setDisabled(disabled);
    zoomToolBar_->setDisabled(disabled);
}

void ZoomToolBar::onAcquisitionChanged(bool started) {
    if (started && boundZoom_ && boundZoom_->isZoomToFit()) {
        boundZoom_->zoomToFit();
    }
}
