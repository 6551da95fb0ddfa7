#pragma once
// Closes the main window once it is the only window shown (the splash screen gone), as a user
// would; KELVANE_TEST_CLOSE_AFTER_MS lets the viewer stay up that long first. Just before, it
// prints "name=1" or "name=0" for each action named in KELVANE_TEST_REPORT_CHECKED (separated by
// commas), so that a test sees which restored settings the window shows. With
// KELVANE_TEST_REPORT_VIEWS set, it prints "view: " and the text of each cell of every item view
// of the window, so that a test sees the cameras listed; KELVANE_TEST_CLOSE_MARKER names a file it
// writes just before it closes the window, whose time marks the close.

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QObject>
#include <QTimer>

#include <cstdio>

class CloserPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.vyn.Kelvane.Test.Closer")
public:
    CloserPlugin() {
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [timer] {
            QMainWindow* mainWindow = nullptr;
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (!widget->isVisible()) {
                    continue;
                }
                mainWindow = qobject_cast<QMainWindow*>(widget);
                if (mainWindow == nullptr) {
                    return;
                }
            }
            if (mainWindow != nullptr) {
                timer->stop();
                QTimer::singleShot(qEnvironmentVariableIntValue("KELVANE_TEST_CLOSE_AFTER_MS"), mainWindow,
                                   [mainWindow] {
                                       reportChecked(*mainWindow);
                                       reportViews(*mainWindow);
                                       QString const marker = qEnvironmentVariable("KELVANE_TEST_CLOSE_MARKER");
                                       if (!marker.isEmpty()) {
                                           QFile file(marker);
                                           file.open(QIODevice::WriteOnly);
                                       }
                                       mainWindow->close();
                                   });
            }
        });
        timer->start(20);
    }

private:
    static void reportViews(QMainWindow const& mainWindow) {
        if (qEnvironmentVariableIsEmpty("KELVANE_TEST_REPORT_VIEWS")) {
            return;
        }
        for (auto const* view : mainWindow.findChildren<QAbstractItemView*>()) {
            if (view->model() != nullptr) {
                reportCells(*view->model(), QModelIndex());
            }
        }
        std::fflush(stdout);
    }

    static void reportCells(QAbstractItemModel const& model, QModelIndex const& parent) {
        for (int row = 0; row < model.rowCount(parent); ++row) {
            for (int column = 0; column < model.columnCount(parent); ++column) {
                std::printf("view: %s\n", qPrintable(model.index(row, column, parent).data().toString()));
            }
            reportCells(model, model.index(row, 0, parent));
        }
    }

    static void reportChecked(QMainWindow const& mainWindow) {
        QString const names = qEnvironmentVariable("KELVANE_TEST_REPORT_CHECKED");
        for (QString const& name : names.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            auto const* action = mainWindow.findChild<QAction*>(name);
            std::printf("%s=%s\n", qPrintable(name), action == nullptr ? "missing" : action->isChecked() ? "1" : "0");
        }
        std::fflush(stdout);
    }
};
