#pragma once
// What the logger tests share: a GUI application with settings in a folder of the test's own,
// the application's and the logger's images, and a wait for queued deliveries.

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <ostream>

#include "logger_tree_model.h"
#include "shell/application.h"
#include "shell/settings.h"

inline void initLoggerTestResources() {
    initApplicationResources();
    Q_INIT_RESOURCE(logger);
}

inline void startLoggerTestApplication(char const* name) {
    static QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(name), nullptr};
    setApplicationInformation();
    static QApplication application(argc, argv);
    initLoggerTestResources();
}

// A fresh profile for the log view's two settings groups.
inline void clearLoggerSettings() {
    Settings::instance()->remove(QStringLiteral("Logger"));
    Settings::instance()->remove(QStringLiteral("AutoScrollLogUseCase"));
}

// Processes events until done() holds; false when it still does not after a generous limit,
// which only a lost delivery reaches.
inline bool processEventsUntil(std::function<bool()> const& done) {
    QDeadlineTimer deadline(30000);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// One column of every row of the model, in row order.
inline QStringList columnTexts(QAbstractItemModel const& model, int column) {
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row) {
        texts << model.index(row, column).data().toString();
    }
    return texts;
}

// Readable failure messages for Qt texts.
inline void PrintTo(QString const& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
