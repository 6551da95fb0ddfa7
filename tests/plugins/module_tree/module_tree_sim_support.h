#pragma once
// What the module tree's tests on the simulated producers share: a widget application whose
// settings and documents folder live in folders of the test's own, the SDK library with both
// simulated producers, a camera manager over it, and helpers for keys, test controls and
// waiting on the event loop.

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <dlfcn.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include <libkelvane/cameras/camera_manager.h>
#include <libkelvane/devices/device_manager.h>
#include <torv/core/device_descriptor.h>
#include <torv/core/device_manager.h>
#include <torv/core/library.h>
#include <torv/core/system.h>

#include "shell/application.h"
#include "shell/settings.h"

// Readable failure messages for Qt texts.
inline void PrintTo(QString const& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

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
    QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

inline QByteArray readAll(QString const& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The SDK with both simulated producers and a device-backed camera manager.
class SimModules : public ::testing::Test {
protected:
    void SetUp() override {
        BeforeLibraryStart();
        torv::Library::Initialize();
        manager = std::make_shared<libkelvane::CameraManager>();
        manager->deviceManager()->forceUpdate(false, 300);
    }
    void TearDown() override {
        if (manager) {
            manager->removeAllCameras();
        }
        manager.reset();
        torv::DeviceManager::Instance().Reset(torv::DeviceManager::ResetPolicy::IgnoreOpenDevices);
        torv::Library::Close();
    }
    // Environment changes for the producers belong here.
    virtual void BeforeLibraryStart() {}

    std::shared_ptr<torv::core::DeviceDescriptor> descriptorOf(std::string const& serial) const {
        for (auto const& descriptor : manager->deviceManager()->getVisibleModules().deviceDescriptors) {
            if (descriptor->SerialNumber() == serial) {
                return descriptor;
            }
        }
        ADD_FAILURE() << "no simulated camera " << serial;
        return {};
    }
    QString keyOf(std::string const& serial) const {
        auto const descriptor = descriptorOf(serial);
        return descriptor ? QString::fromStdString(descriptor->Key()) : QString();
    }

    // A test control of the producer of transport ("GEV" or "U3V"), already loaded by the SDK.
    template <typename Function>
    Function sim(std::string const& transport, char const* name) const {
        for (auto const& system : manager->deviceManager()->getVisibleModules().systems) {
            if (system->TLType() != transport) {
                continue;
            }
            void* producer = ::dlopen(system->CTIFullPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
            if (producer == nullptr) {
                break;
            }
            void* function = ::dlsym(producer, name);
            ::dlclose(producer);  // the SDK keeps it loaded
            if (function != nullptr) {
                return reinterpret_cast<Function>(function);
            }
        }
        ADD_FAILURE() << "no test control " << name << " in the " << transport << " producer";
        return nullptr;
    }

    std::shared_ptr<libkelvane::CameraManager> manager;
};

}  // namespace module_tree_test
