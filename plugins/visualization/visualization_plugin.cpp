#include "visualization_plugin.h"

#include <QAction>
#include <QIcon>
#include <QToolBar>

#include "histogram_dock_widget.h"
#include "libkelvane/cameras/camera_proxy.h"
#include "line_view_dock_widget.h"
#include "visualization_data.h"

VisualizationPlugin::VisualizationPlugin(QObject* parent)
    : QObject(parent),
      toolBar_(new QToolBar(tr("Histogram and Lineview"))),
      data_(new VisualizationData(this)),
      histogramDock_(new HistogramDockWidget(data_)),
      horizontalLineDock_(new LineViewDockWidget(tr("Horizontal intensity line profile"), data_, true)),
      verticalLineDock_(new LineViewDockWidget(tr("Vertical intensity line profile"), data_, false)) {
    Q_INIT_RESOURCE(visualization);
    toolBar_->setObjectName(QStringLiteral("toolBarHistogramLineView"));
    toolBar_->setMovable(false);
    toolBar_->setIconSize(QSize(32, 32));
    toolBar_->setEnabled(false);
    populateToolBar();
}

void VisualizationPlugin::populateToolBar() {
    struct Entry {
        QDockWidget* dock;
        char const* icon;
    };
    Entry const entries[] = {{histogramDock_, ":img/histogram.png"},
                             {horizontalLineDock_, ":img/lineViewHorizontal.png"},
                             {verticalLineDock_, ":img/lineViewVertical.png"}};
    for (Entry const& entry : entries) {
        QAction* action = entry.dock->toggleViewAction();
        action->setIcon(QIcon(QString::fromLatin1(entry.icon)));
        action->setText(entry.dock->windowTitle());
        action->setToolTip(entry.dock->windowTitle());
        toolBar_->addAction(action);
    }
}

QToolBar* VisualizationPlugin::getToolBar() const { return toolBar_; }

QMap<QDockWidget*, Qt::DockWidgetArea> VisualizationPlugin::getDockWidgets() const {
    return {{histogramDock_, Qt::LeftDockWidgetArea},
            {horizontalLineDock_, Qt::BottomDockWidgetArea},
            {verticalLineDock_, Qt::BottomDockWidgetArea}};
}

void VisualizationPlugin::setCameraProxy(libkelvane::CameraProxy* proxy) {
    QToolBar* toolBar = toolBar_;
    connect(
        proxy, &libkelvane::CameraProxy::cameraChanged, proxy,
        [toolBar](libkelvane::CameraInterface* camera) {
            toolBar->setEnabled(camera != nullptr && !camera->getKey().isEmpty());
        },
        Qt::DirectConnection);
    data_->setCameraProxy(proxy);
    histogramDock_->setCameraProxy(proxy);
    horizontalLineDock_->setCameraProxy(proxy);
    verticalLineDock_->setCameraProxy(proxy);
}
