#pragma once
// The module tree's way into the main window: the "Cameras" dock on the left and the "Devices"
// toolbar, whose three actions open, open and start, or close the camera selected in the tree.
// The dock decides everything; the plugin only builds and wires.

#include <QObject>
#include <QPointer>

#include "shell/plugin_interfaces.h"

class ModuleDockWidget;

class ModuleTreePlugin : public QObject,
                         public DockWidgetInterface,
                         public ToolBarInterface,
                         public CameraManagerInterface,
                         public CameraInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KELVANE_MODULE_TREE_PLUGIN_IID)
    Q_INTERFACES(DockWidgetInterface ToolBarInterface CameraManagerInterface CameraInterface)
public:
    explicit ModuleTreePlugin(QObject* parent = nullptr);
    // The main window owns the dock and the toolbar once it has taken them; only what no
    // window took is deleted here.
    ~ModuleTreePlugin() override;

    QMap<QDockWidget*, Qt::DockWidgetArea> getDockWidgets() const override;
    QToolBar* getToolBar() const override;
    void setCameraManager(std::shared_ptr<libkelvane::CameraManager> const& manager) override;
    void setCameraProxy(libkelvane::CameraProxy* proxy) override;

private:
    void populateToolBar();

    QPointer<ModuleDockWidget> dock_;
    QPointer<QToolBar> toolBar_;
};
