#include "logger_plugin.h"

#include "journal_watcher.h"
#include "logger_dock_widget.h"

// Outside every namespace, as Qt requires.
static void initLoggerResources() { Q_INIT_RESOURCE(logger); }

LoggerPlugin::LoggerPlugin(QObject* parent) : QObject(parent) {
    initLoggerResources();
    dock_ = new LoggerDockWidget(nullptr);
    journalWatcher_ = new JournalWatcher(this);
    // Emitted on the delivery thread, so every call arrives queued, in emission order.
    connect(journalWatcher_, &JournalWatcher::logJournalMessage, this,
            [this](const QString& title, const QString& message, const utilx::log::Level& level) {
                journalWatcher_->handOverGate().receive([&] { onLogJournalMessage(title, message, level); });
            });
}

LoggerPlugin::~LoggerPlugin() {
    // The bridge goes first, so no entry is emitted while the plugin's connections are torn
    // down; Qt can lose a queued call that races with that.
    delete journalWatcher_;
    if (dock_ && dock_->parent() == nullptr) {
        delete dock_.data();
    }
}

QMap<QDockWidget*, Qt::DockWidgetArea> LoggerPlugin::getDockWidgets() const {
    QMap<QDockWidget*, Qt::DockWidgetArea> docks;
    if (dock_) {
        docks.insert(dock_.data(), Qt::RightDockWidgetArea);
    }
    return docks;
}

void LoggerPlugin::setCameraProxy(libkelvane::CameraProxy* proxy) {
    if (dock_) {
        dock_->setCameraProxy(proxy);
    }
}

void LoggerPlugin::onLogJournalMessage(QString const& messageTitle, QString const& message,
                                       utilx::log::Level logLevel) {
    if (!dock_) {
        return;
    }
    // One substitution pass: a tag read from a device may itself contain "%1" or "%2".
    QString const text = messageTitle.isEmpty() ? message : QStringLiteral("%1 %2").arg(messageTitle, message);
    dock_->log(text, logLevel);
}
