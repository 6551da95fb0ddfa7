#pragma once
// Closes the main window once it is the only window shown (the splash screen gone), as a user
// would; KELVANE_TEST_CLOSE_AFTER_MS lets the viewer stay up that long first.

#include <QApplication>
#include <QMainWindow>
#include <QObject>
#include <QTimer>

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
                                   &QMainWindow::close);
            }
        });
        timer->start(20);
    }
};
