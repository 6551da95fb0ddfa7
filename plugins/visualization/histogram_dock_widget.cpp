#include "histogram_dock_widget.h"

#include <QEvent>

#include "dock_helpers.h"
#include "libkelvane/cameras/camera_proxy.h"
#include "ui_histogram_dock_widget.h"

HistogramDockWidget::HistogramDockWidget(VisualizationData* data, QWidget* parent)
    : QDockWidget(tr("Histogram"), parent), ui_(new Ui_HistogramDockWidget), data_(data) {
    ui_->setupUi(this);
    view_ = ui_->graphicsView;
    connect(data_, &VisualizationData::visualizationDataChanged, this, &HistogramDockWidget::drawHistogram);
    hide();
}

HistogramDockWidget::~HistogramDockWidget() { delete ui_; }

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

void HistogramDockWidget::changeEvent(QEvent* event) {
    QDockWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}
