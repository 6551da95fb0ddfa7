#include "settings_fixture.h"

#include <cstdlib>

#include <QApplication>
#include <QTemporaryDir>

#include <libkelvane/devices/device_manager.h>
#include <libkelvane/features/feature_meta_types.h>
#include <torv/core/device_descriptor.h>
#include <torv/core/device_manager.h>
#include <torv/core/library.h>

namespace camera_settings_test {

void ensureApplication() {
    static int argc = 1;
    static char name[] = "plugin_camera_settings_test";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) {
        ::setenv("LC_ALL", "C.UTF-8", 1);
        static QTemporaryDir configHome;
        qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
        new QApplication(argc, argv);
        libkelvane::registerFeatureMetaTypes();
    }
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

QString MarkingTranslator::translate(const char* /*context*/, const char* sourceText, const char* /*disambiguation*/,
                                     int /*n*/) const {
    return QStringLiteral("T:") + QString::fromUtf8(sourceText);
}

void SettingsTest::SetUp() {
    ensureApplication();
    torv::Library::Initialize();
    manager = std::make_shared<libkelvane::CameraManager>();
    manager->deviceManager()->forceUpdate(false, 300);
    proxy = std::make_unique<libkelvane::CameraProxy>(manager);
    host = std::make_unique<QWidget>();
}

void SettingsTest::TearDown() {
    host.reset();
    proxy.reset();
    manager->removeAllCameras();
    manager.reset();
    torv::DeviceManager::Instance().Reset(torv::DeviceManager::ResetPolicy::IgnoreOpenDevices);
    torv::Library::Close();
}

QString SettingsTest::keyOf(const std::string& serial) const {
    for (const auto& descriptor : manager->deviceManager()->getVisibleModules().deviceDescriptors) {
        if (descriptor->SerialNumber() == serial) {
            return QString::fromStdString(descriptor->Key());
        }
    }
    ADD_FAILURE() << "no simulated camera " << serial;
    return {};
}

void SettingsTest::select(const std::string& serial) {
    const QString key = keyOf(serial);
    if (!manager->getCamera(key)) {
        ASSERT_TRUE(manager->addCamera(key)) << serial;
    }
    proxy->selectCamera(key);
}

void SettingsTest::closeCamera(const std::string& serial) { manager->removeCamera(keyOf(serial)); }

}  // namespace camera_settings_test
