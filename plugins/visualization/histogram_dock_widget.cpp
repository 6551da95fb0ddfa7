#include "histogram_dock_widget.h"

#include "dock_helpers.h"
#include "libkelvane/cameras/camera_proxy.h"

HistogramDockWidget::HistogramDockWidget(VisualizationData* data, QWidget* parent)
    : QDockWidget(tr("Histogram"), parent), data_(data) {
    setObjectName(QStringLiteral("HistogramDockWidget"));
    view_ = setUpVisualizationDock(this);
    connect(data_, &VisualizationData::visualizationDataChanged, this, &HistogramDockWidget::drawHistogram);
    hide();
}

void HistogramDockWidget::setCameraProxy(libkelvane::CameraProxy* proxy) {
    connect(proxy, &libkelvane::CameraProxy::cameraChanged, this, &HistogramDockWidget::onCameraChanged);
}

void HistogramDockWidget::drawHistogram(VisualizationData::VisualizationItems items) {
    if (!showVisualizationItems(view_, items.histogram)) {
        return;
    }
    // The highest bin touches the top and the bins fill the width.
    view_->fitInView(view_->scene()->itemsBoundingRect(), Qt::IgnoreAspectRatio);
}

void HistogramDockWidget::showEvent(QShowEvent* event) {
    data_->collectHistogramData(true);
    QDockWidget::showEvent(event);
}

void HistogramDockWidget::hideEvent(QHideEvent* event) {
    data_->collectHistogramData(false);
    QDockWidget::hideEvent(event);
}

void HistogramDockWidget::onCameraChanged(libkelvane::CameraInterface*) {
    view_->clearPaths();
    data_->collectHistogramData(isVisible());
}
