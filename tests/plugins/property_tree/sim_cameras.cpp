#include "sim_cameras.h"

#include <cstdlib>

#include <QApplication>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <libkelvane/devices/device_manager.h>
#include <libkelvane/features/feature_meta_types.h>
#include <torv/core/device_descriptor.h>
#include <torv/core/device_manager.h>
#include <torv/core/library.h>

namespace property_tree_test {

void ensureApplication() {
    static int argc = 1;
    static char name[] = "plugin_property_tree_test";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) {
        // Value texts follow the system locale; the tests fix it.
        ::setenv("LC_ALL", "en_US.UTF-8", 1);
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
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

std::list<utilx::log::JournalEntry> takeJournal() { return utilx::log::LoggingJournal::Instance().FetchEntries(); }

void setSimulatedCameras() {
    ::setenv("KELVANE_SIM_GEV_CONFIG", KELVANE_PROPERTY_TREE_GEV_CONFIG, 1);
    ::setenv("KELVANE_SIM_U3V_CONFIG", KELVANE_PROPERTY_TREE_U3V_CONFIG, 1);
}

void unsetSimulatedCameras() {
    ::unsetenv("KELVANE_SIM_GEV_CONFIG");
    ::unsetenv("KELVANE_SIM_U3V_CONFIG");
}

void SimCameraTest::SetUp() {
    ensureApplication();
    setSimulatedCameras();
    torv::Library::Initialize();
    manager = std::make_shared<libkelvane::CameraManager>();
    manager->deviceManager()->forceUpdate(false, 300);
    takeJournal();
}

void SimCameraTest::TearDown() {
    manager->removeAllCameras();
    manager.reset();
    torv::DeviceManager::Instance().Reset(torv::DeviceManager::ResetPolicy::IgnoreOpenDevices);
    torv::Library::Close();
    unsetSimulatedCameras();
}

QString SimCameraTest::keyOf(const std::string& serial) const {
    for (const auto& descriptor : manager->deviceManager()->getVisibleModules().deviceDescriptors) {
        if (descriptor->SerialNumber() == serial) {
            return QString::fromStdString(descriptor->Key());
        }
    }
    ADD_FAILURE() << "no simulated camera " << serial;
    return {};
}

libkelvane::Camera* SimCameraTest::open(const std::string& serial) {
    const QString key = keyOf(serial);
    EXPECT_TRUE(manager->addCamera(key)) << serial;
    return qobject_cast<libkelvane::Camera*>(manager->getCamera(key));
}

libkelvane::Feature* SimCameraTest::feature(libkelvane::Camera* camera, const QString& tree, const QString& name) {
    for (auto* features : camera->getFeatures()) {
        if (features->displayName() == tree) {
            return features->getFeature(name);
        }
    }
    return nullptr;
}

}  // namespace property_tree_test
