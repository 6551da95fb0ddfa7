#pragma once
// A plugin linked into the plugin manager's test executable.

#include <QObject>

#include "shell/plugin_interfaces.h"

extern int gReplacedStaticPluginDestroyed;

// Replaced by a plugin file with the same identifier.
class ReplacedStaticPlugin : public QObject, public MenuInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.vyn.Kelvane.Test.Replaced")
    Q_INTERFACES(MenuInterface)
public:
    ~ReplacedStaticPlugin() override { ++gReplacedStaticPluginDestroyed; }
    QMenu* getMenu() override { return nullptr; }
};
