#pragma once
// The contract between the main window and its plugins. A plugin is a Qt plugin whose root
// instance derives from one or more of these interfaces and lists them in Q_INTERFACES; the
// plugin manager finds an interface by its identifier, never by C++ type information, so a
// plugin from the plugin folder meets the window exactly like a linked-in one.
//
// Every identifier of the application is defined here once: the interfaces' and the plugins'
// own (the "IID" of each plugin's metadata), all of the form "com.vyn.Kelvane.<Name>".

#include <QDockWidget>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtPlugin>
#include <memory>

class QAction;
class QMenu;
class QToolBar;
class QWidget;

namespace libkelvane {
class CameraManager;
class CameraProxy;
}  // namespace libkelvane

// Interface identifiers.
#define KELVANE_TOOLBAR_INTERFACE_IID "com.vyn.Kelvane.ToolBarInterface"
#define KELVANE_MENU_INTERFACE_IID "com.vyn.Kelvane.MenuInterface"
#define KELVANE_DOCK_WIDGET_INTERFACE_IID "com.vyn.Kelvane.DockWidgetInterface"
#define KELVANE_CAMERA_INTERFACE_IID "com.vyn.Kelvane.CameraInterface"
#define KELVANE_CAMERA_MANAGER_INTERFACE_IID "com.vyn.Kelvane.CameraManagerInterface"
#define KELVANE_DIALOG_INTERFACE_IID "com.vyn.Kelvane.DialogInterface"
#define KELVANE_JSON_INTERFACE_IID "com.vyn.Kelvane.JsonInterface"
#define KELVANE_COMMAND_LINE_PARSER_INTERFACE_IID "com.vyn.Kelvane.CommandLineParserInterface"
#define KELVANE_COMMAND_LINE_INTERFACE_IID "com.vyn.Kelvane.CommandLineInterface"

// Plugin identifiers: the metadata "IID" of each plugin, used by Q_PLUGIN_METADATA and by the
// lookups of the main window and start-up. A plugin in the plugin folder that declares one of
// these takes the place of the linked-in plugin.
#define KELVANE_ABOUT_DIALOG_PLUGIN_IID "com.vyn.Kelvane.AboutDialogPlugin"
#define KELVANE_CAMERA_SETTINGS_DIALOG_PLUGIN_IID "com.vyn.Kelvane.CameraSettingsDialogPlugin"
#define KELVANE_COMMAND_LINE_PARSER_PLUGIN_IID "com.vyn.Kelvane.CommandLineParserPlugin"
#define KELVANE_LOGGER_PLUGIN_IID "com.vyn.Kelvane.LoggerPlugin"
#define KELVANE_MODULE_TREE_PLUGIN_IID "com.vyn.Kelvane.ModuleTreePlugin"
#define KELVANE_PROPERTY_TREE_PLUGIN_IID "com.vyn.Kelvane.PropertyTreePlugin"
#define KELVANE_VISUALIZATION_PLUGIN_IID "com.vyn.Kelvane.VisualizationPlugin"
// Not part of the application: looked up only when a plugin in the plugin folder brings it.
#define KELVANE_PERFORMANCE_MONITOR_PLUGIN_IID "com.vyn.Kelvane.PerformanceMonitorPlugin"

// A toolbar that the main window adds to itself once at start-up (and so takes over).
class ToolBarInterface {
public:
    virtual ~ToolBarInterface() = default;
    virtual QToolBar* getToolBar() const = 0;
    // Ignored for the module tree's toolbar, which always goes in front of the main toolbar.
    virtual Qt::ToolBarArea getToolBarArea() const { return Qt::TopToolBarArea; }
};

// A menu that the main window inserts in front of its View menu once at start-up.
class MenuInterface {
public:
    virtual ~MenuInterface() = default;
    virtual QMenu* getMenu() = 0;
};

// Dock widgets with their default areas. Every call returns the same docks: the main window
// asks again when the user resets the docked windows.
class DockWidgetInterface {
public:
    virtual ~DockWidgetInterface() = default;
    virtual QMap<QDockWidget*, Qt::DockWidgetArea> getDockWidgets() const = 0;
};

// The plugin side of the camera API: receives the main window's camera proxy once, which
// lives as long as the main window. Not to be confused with libkelvane::CameraInterface.
class CameraInterface {
public:
    virtual ~CameraInterface() = default;
    virtual void setCameraProxy(libkelvane::CameraProxy* proxy) = 0;
};

// Receives the main window's camera manager once; a plugin may keep a share of it.
class CameraManagerInterface {
public:
    virtual ~CameraManagerInterface() = default;
    virtual void setCameraManager(std::shared_ptr<libkelvane::CameraManager> const& manager) = 0;
};

// A dialog reached from the Help menu: the plugin owns the action it returns, and the action
// opens the dialog over the given widget.
class DialogInterface {
public:
    virtual ~DialogInterface() = default;
    virtual QAction* createAction(QWidget* parent) = 0;
};

// A receiver and sender of the acquisition pipeline's JSON messages. It is a QObject, so a
// plugin class can have it only as its one QObject base.
class JsonInterface : public QObject {
    Q_OBJECT
public:
    explicit JsonInterface(QObject* parent = nullptr) : QObject(parent) {}
    ~JsonInterface() override = default;

signals:
    void dataChanged(QJsonObject const& json);

public slots:
    virtual void onDataChanged(QJsonObject const& json) = 0;
};

// Decides from the process's command line whether the program runs.
class CommandLineParserInterface {
public:
    // The results of parseCommandLine.
    enum Result : int { Proceed = 0, ParseError = 1, VersionRequested = 2, HelpRequested = 3 };

    virtual ~CommandLineParserInterface() = default;
    // Fills *errorText on a parse error only.
    virtual int parseCommandLine(QString* errorText) = 0;
    virtual QString helpText() const = 0;
    // Writes the help to standard output and ends the process with exitCode; never returns.
    [[noreturn]] virtual void showHelp(int exitCode) = 0;
};

// The options found on the command line, for plugins that want to read them.
class CommandLineInterface {
public:
    virtual ~CommandLineInterface() = default;
    virtual QStringList optionNames() const = 0;
    virtual bool isSet(QString const& name) const = 0;
    virtual QString value(QString const& name) const = 0;
    virtual QStringList values(QString const& name) const = 0;
};

Q_DECLARE_INTERFACE(ToolBarInterface, KELVANE_TOOLBAR_INTERFACE_IID)
Q_DECLARE_INTERFACE(MenuInterface, KELVANE_MENU_INTERFACE_IID)
Q_DECLARE_INTERFACE(DockWidgetInterface, KELVANE_DOCK_WIDGET_INTERFACE_IID)
Q_DECLARE_INTERFACE(CameraInterface, KELVANE_CAMERA_INTERFACE_IID)
Q_DECLARE_INTERFACE(CameraManagerInterface, KELVANE_CAMERA_MANAGER_INTERFACE_IID)
Q_DECLARE_INTERFACE(DialogInterface, KELVANE_DIALOG_INTERFACE_IID)
Q_DECLARE_INTERFACE(JsonInterface, KELVANE_JSON_INTERFACE_IID)
Q_DECLARE_INTERFACE(CommandLineParserInterface, KELVANE_COMMAND_LINE_PARSER_INTERFACE_IID)
Q_DECLARE_INTERFACE(CommandLineInterface, KELVANE_COMMAND_LINE_INTERFACE_IID)
