#pragma once
// A plugin linked into the plugin manager's test executable.

#include <QObject>

#include "shell/plugin_interfaces.h"

class BetaStaticPlugin : public QObject, public ToolBarInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.vyn.Kelvane.Test.Beta")
    Q_INTERFACES(ToolBarInterface)
public:
    QToolBar* getToolBar() const override { return nullptr; }
};

