#pragma once
// What the module tree's tests on the simulated producers share: a widget application whose
// settings and documents folder live in folders of the test's own, the SDK library with both
// simulated producers, a camera manager over it, and helpers for keys, test controls and
// waiting on the event loop.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QToolBar>

#include <chrono>
#include <functional>
#include <string>

#include <libkelvane/cameras/camera_manager.h>
#include <libkelvane/devices/device_manager.h>
#include <torv/core/device_descriptor.h>
#include <torv/core/device_manager.h>
#include <torv/core/library.h>
#include <torv/core/system.h>

#include "shell/application.h"
#include "shell/settings.h"
#include "sim_camera_test.h"

namespace module_tree_test {

// HOME decides the documents folder and XDG_CONFIG_HOME the settings file; both are set before
// the application exists, once per process.
inline void startApplication(char const* name) {
    static QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(".config").toLocal8Bit());
    qunsetenv("XDG_DOCUMENTS_DIR");
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(name), nullptr};
    setApplicationInformation();
    static QApplication application(argc, argv);
    initApplicationResources();
}

inline QString documentsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

inline bool processEventsUntil(std::function<bool()> const& done, int limitMs = 60000) {
    return kelvane_test::ProcessEventsUntil(done, std::chrono::milliseconds(limitMs),
                                            kelvane_test::DeferredDeletes::EachRound);
}

// The key of the camera once the manager's discovery has listed it; empty (and a failure) when
// it never does.
inline QString discoveredKey(libkelvane::CameraManager const& manager, std::string const& serial) {
    QString key;
    EXPECT_TRUE(processEventsUntil([&] {
        key = kelvane_test::FindKey(manager, serial);
        return !key.isEmpty();
    })) << serial;
    return key;
}

// The toolbar's action with that text (a failure when it has none).
inline QAction* toolBarAction(QToolBar const& toolBar, QString const& text) {
    for (QAction* action : toolBar.actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    ADD_FAILURE() << text.toStdString();
    return nullptr;
}

inline QByteArray readAll(QString const& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The SDK with both simulated producers and a device-backed camera manager.
using SimModules = kelvane_test::SimCameraTest;

}  // namespace module_tree_test
