#include "line_view_dock_widget.h"

#include <QEvent>

#include "dock_helpers.h"
#include "libkelvane/cameras/camera_proxy.h"
#include "ui_line_view_dock_widget.h"

namespace {
// Room above the format's maximum (drawn at -1000).
constexpr double kSceneHeight = 1100.0;
}  // namespace

LineViewDockWidget::LineViewDockWidget(QString const& title, VisualizationData* data, bool horizontal,
                                       QWidget* parent)
    : QDockWidget(title, parent), ui_(new Ui_LineViewDockWidget), data_(data), horizontal_(horizontal) {
    // The main window saves and restores docks by object name, so each line dock needs its own;
    // the form keeps a name it finds.
    setObjectName(horizontal_ ? QStringLiteral("HorizontalLineViewDockWidget")
                              : QStringLiteral("VerticalLineViewDockWidget"));
    ui_->setupUi(this);
    view_ = ui_->graphicsView;
    connect(data_, &VisualizationData::visualizationDataChanged, this, &LineViewDockWidget::drawLineView);
    hide();
}

LineViewDockWidget::~LineViewDockWidget() { delete ui_; }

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

void LineViewDockWidget::changeEvent(QEvent* event) {
    QDockWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}
