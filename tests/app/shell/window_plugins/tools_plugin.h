#pragma once
// A plugin with a menu, a toolbar that keeps the default area, and a dock on the right.

#include <QDockWidget>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QToolBar>

#include "shell/plugin_interfaces.h"

class ToolsPlugin : public QObject, public MenuInterface, public ToolBarInterface, public DockWidgetInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.vyn.Kelvane.Test.Tools")
    Q_INTERFACES(MenuInterface ToolBarInterface DockWidgetInterface)
public:
    ToolsPlugin() {
        menu_ = new QMenu("&Tools");
        menu_->setObjectName("menuTools");
        toolBar_ = new QToolBar("Tools");
        toolBar_->setObjectName("toolsToolBar");
        toolBar_->addAction("Measure");
        dock_ = new QDockWidget("Logger");
        dock_->setObjectName("LoggerDockWidget");
    }
    ~ToolsPlugin() override {
        delete menu_;
        delete toolBar_;
        delete dock_;
    }
    QMenu* getMenu() override { return menu_; }
    QToolBar* getToolBar() const override { return toolBar_; }
    QMap<QDockWidget*, Qt::DockWidgetArea> getDockWidgets() const override {
        return {{dock_, Qt::RightDockWidgetArea}};
    }

private:
    QPointer<QMenu> menu_;
    QPointer<QToolBar> toolBar_;
    QPointer<QDockWidget> dock_;
};
