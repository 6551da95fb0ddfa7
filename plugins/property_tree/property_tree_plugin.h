#pragma once
// The property tree plugin: gives the main window the "Camera properties" dock for its left
// area, and hands the dock the camera proxy and the camera manager.

#include <QObject>
#include <QPointer>

#include "shell/plugin_interfaces.h"

class PropertyDockWidget;

class PropertyTreePlugin : public QObject, public DockWidgetInterface, public CameraInterface,
                           public CameraManagerInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KELVANE_PROPERTY_TREE_PLUGIN_IID)
    Q_INTERFACES(DockWidgetInterface CameraInterface CameraManagerInterface)
public:
    explicit PropertyTreePlugin(QObject* parent = nullptr);
    // The main window takes the dock into its widget tree; a dock no window took is deleted here.
    ~PropertyTreePlugin() override;

    QMap<QDockWidget*, Qt::DockWidgetArea> getDockWidgets() const override;
    void setCameraProxy(libkelvane::CameraProxy* proxy) override;
    void setCameraManager(std::shared_ptr<libkelvane::CameraManager> const& manager) override;

private:
    QPointer<PropertyDockWidget> dockWidget_;
};
