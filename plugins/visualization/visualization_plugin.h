#pragma once
// The visualization plugin: the histogram and line profile docks and the toolbar toggling them.

#include <QObject>

#include "shell/plugin_interfaces.h"

class HistogramDockWidget;
class LineViewDockWidget;
class VisualizationData;

class VisualizationPlugin : public QObject, public DockWidgetInterface, public ToolBarInterface, public CameraInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KELVANE_VISUALIZATION_PLUGIN_IID)
    Q_INTERFACES(DockWidgetInterface ToolBarInterface CameraInterface)
public:
    explicit VisualizationPlugin(QObject* parent = nullptr);

    QToolBar* getToolBar() const override;
    QMap<QDockWidget*, Qt::DockWidgetArea> getDockWidgets() const override;
    void setCameraProxy(libkelvane::CameraProxy* proxy) override;

private:
    void populateToolBar();

    // The toolbar and docks are taken over by the main window.
    QToolBar* toolBar_;
    VisualizationData* data_;
    HistogramDockWidget* histogramDock_;
    LineViewDockWidget* horizontalLineDock_;
    LineViewDockWidget* verticalLineDock_;
};
