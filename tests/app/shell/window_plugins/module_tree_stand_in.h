#pragma once
// Stands in for the module tree plugin: a toolbar that asks for the bottom area (and still goes
// in front of the main toolbar) and a dock on the left.

#include <QDockWidget>
#include <QObject>
#include <QPointer>
#include <QToolBar>

#include "shell/plugin_interfaces.h"

class ModuleTreeStandIn : public QObject, public ToolBarInterface, public DockWidgetInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KELVANE_MODULE_TREE_PLUGIN_IID)
    Q_INTERFACES(ToolBarInterface DockWidgetInterface)
public:
    ModuleTreeStandIn() {
        toolBar_ = new QToolBar("Module tree");
        toolBar_->setObjectName("moduleTreeToolBar");
        dock_ = new QDockWidget("Cameras");
        dock_->setObjectName("ModuleDockWidget");
    }
    ~ModuleTreeStandIn() override {
        delete toolBar_;
        delete dock_;
    }
    QToolBar* getToolBar() const override { return toolBar_; }
    Qt::ToolBarArea getToolBarArea() const override { return Qt::BottomToolBarArea; }
    QMap<QDockWidget*, Qt::DockWidgetArea> getDockWidgets() const override {
        return {{dock_, Qt::LeftDockWidgetArea}};
    }

private:
    QPointer<QToolBar> toolBar_;
    QPointer<QDockWidget> dock_;
};
