#include "line_view_dock_widget.h"

#include "dock_helpers.h"
#include "libkelvane/cameras/camera_proxy.h"

namespace {
// Room above the format's maximum (drawn at -1000).
constexpr double kSceneHeight = 1100.0;
}  // namespace

LineViewDockWidget::LineViewDockWidget(QString const& title, VisualizationData* data, bool horizontal,
                                       QWidget* parent)
    : QDockWidget(title, parent), data_(data), horizontal_(horizontal) {
    // The main window saves and restores docks by object name, so each line dock needs its own.
    setObjectName(horizontal_ ? QStringLiteral("HorizontalLineViewDockWidget")
                              : QStringLiteral("VerticalLineViewDockWidget"));
    view_ = setUpVisualizationDock(this);
    connect(data_, &VisualizationData::visualizationDataChanged, this, &LineViewDockWidget::drawLineView);
    hide();
}

void LineViewDockWidget::setCameraProxy(libkelvane::CameraProxy* proxy) {
    connect(proxy, &libkelvane::CameraProxy::cameraChanged, this, &LineViewDockWidget::onCameraChanged);
}

void LineViewDockWidget::drawLineView(VisualizationData::VisualizationItems items) {
    auto const& line = horizontal_ ? items.horizontalLine : items.verticalLine;
    int const length = horizontal_ ? items.horizontalLineLength : items.verticalLineLength;
    if (!showVisualizationItems(view_, line)) {
        return;
    }
    QRectF const rect(0, -kSceneHeight, length, kSceneHeight);
    view_->setSceneRect(rect);
    view_->fitInView(rect, Qt::IgnoreAspectRatio);
}

void LineViewDockWidget::showEvent(QShowEvent* event) {
    data_->collectLineData(true, horizontal_);
    QDockWidget::showEvent(event);
}

void LineViewDockWidget::hideEvent(QHideEvent* event) {
    data_->collectLineData(false, horizontal_);
    QDockWidget::hideEvent(event);
}

void LineViewDockWidget::onCameraChanged(libkelvane::CameraInterface*) {
    view_->clearPaths();
    data_->collectLineData(isVisible(), horizontal_);
}
