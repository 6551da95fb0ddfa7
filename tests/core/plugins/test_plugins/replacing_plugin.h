#pragma once
// A plugin file that takes the identifier of a linked-in plugin but brings other interfaces.

#include <QObject>

#include "shell/plugin_interfaces.h"

class DockOnlyPlugin : public QObject, public DockWidgetInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.vyn.Kelvane.Test.Replaced")
    Q_INTERFACES(DockWidgetInterface)
public:
    QMap<QDockWidget*, Qt::DockWidgetArea> getDockWidgets() const override { return {}; }
};
