#pragma once
// A plugin file with a toolbar and a menu interface.

#include <QObject>

#include "shell/plugin_interfaces.h"

class AlphaPlugin : public QObject, public ToolBarInterface, public MenuInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.vyn.Kelvane.Test.Alpha")
    Q_INTERFACES(ToolBarInterface MenuInterface)
public:
    QToolBar* getToolBar() const override { return nullptr; }
    QMenu* getMenu() override { return nullptr; }
};
