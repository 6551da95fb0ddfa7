#pragma once
// The logger plugin: gives the main window the "Logger" dock and feeds it with every entry of
// the process's log journal, handed over from the journal's delivery thread.

#include <QObject>
#include <QPointer>

#include "shell/plugin_interfaces.h"
#include "utilx/log/level.h"

class JournalWatcher;
class LoggerDockWidget;

class LoggerPlugin : public QObject, public DockWidgetInterface, public CameraInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KELVANE_LOGGER_PLUGIN_IID)
    Q_INTERFACES(DockWidgetInterface CameraInterface)
public:
    explicit LoggerPlugin(QObject* parent = nullptr);
    // Stops the delivery first; deletes the dock only when no window has taken it over.
    ~LoggerPlugin() override;

    QMap<QDockWidget*, Qt::DockWidgetArea> getDockWidgets() const override;
    void setCameraProxy(libkelvane::CameraProxy* proxy) override;

public slots:
    void onLogJournalMessage(QString const& messageTitle, QString const& message, utilx::log::Level logLevel);

private:
    QPointer<LoggerDockWidget> dock_;
    JournalWatcher* journalWatcher_;
};
