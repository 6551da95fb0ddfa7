/*
 * Gives tests a Qt application, a started SDK and a camera manager to reach simulated cameras
 * through. The fixture starts the library before it makes the manager and takes things down the
 * other way round, with the library closed last. Cameras are looked up by serial number among the
 * manager's visible modules, and the descriptor's key is what opens or selects them. The free
 * lookup functions answer a miss with an empty result, while the fixture's methods around them
 * also record a test failure.
 */
#include "sim_camera_test.h"

#include <dlfcn.h>

#include <cstdlib>

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThreadPool>

#include <libkelvane/devices/device_manager.h>
#include <libkelvane/features/feature_meta_types.h>
#include <torv/core/device_manager.h>
#include <torv/core/library.h>
#include <torv/core/system.h>

namespace kelvane_test {

void EnsureApplication(const char* name, AppKind kind, const AppSetup& setup) {
    // The first call decides: a later one with another kind or setup changes nothing.
    if (QCoreApplication::instance() != nullptr) {
        return;
    }
    // Qt keeps references to argc and argv for the application's whole life, so they must outlast
    // this call.
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(name), nullptr};
    if (setup.locale != nullptr) {
        ::setenv("LC_ALL", setup.locale, 1);
    }
    if (setup.ownSettingsFolder) {
        // Static, so that the folder stays until the process ends, and set before the application
        // is made.
        static QTemporaryDir configHome;
        qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
    }
    if (kind == AppKind::Widgets) {
        new QApplication(argc, argv);
    } else {
        new QGuiApplication(argc, argv);
    }
    if (setup.featureMetaTypes) {
        libkelvane::registerFeatureMetaTypes();
    }
}

bool ProcessEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit, DeferredDeletes deletes) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // limit of zero.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // The 10 ms cap brings the loop back to done() and the deadline even when events keep
        // coming.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (deletes == DeferredDeletes::EachRound) {
            // Deferred deletions wait for control to return to an event loop, which a bare
            // processEvents call does not provide, so they are delivered by hand.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    return true;
}

void SimCameraTest::SetUp() {
    // Runs first, for whatever a derived fixture needs in place when the library starts.
    beforeLibraryStart();
    torv::Library::Initialize();
    manager = std::make_shared<libkelvane::CameraManager>();
    manager->deviceManager()->forceUpdate(false, 300);
}

void SimCameraTest::TearDown() {
    // The proxy goes first, while the manager and its cameras still exist.
    proxy.reset();
    if (manager) {
        manager->removeAllCameras();
    }
    manager.reset();
    // A camera whose last holder was a task on the pool is deleted by the event loop, which runs
    // no more: the tasks are waited for and those deletions made here, while the library is open.
    // Left to the process's end, such a camera's node map pollers ran on against the closed
    // library, failed, and ended as threads nobody joined.
    constexpr int kLongestPoolWaitMs = 10000;
    QThreadPool::globalInstance()->waitForDone(kLongestPoolWaitMs);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    torv::DeviceManager::Instance().Reset(torv::DeviceManager::ResetPolicy::IgnoreOpenDevices);
    torv::Library::Close();
}

std::shared_ptr<torv::core::DeviceDescriptor> FindDescriptor(const libkelvane::CameraManager& manager,
                                                             const std::string& serial) {
    for (const auto& descriptor : manager.deviceManager()->getVisibleModules().deviceDescriptors) {
        if (descriptor->SerialNumber() == serial) {
            return descriptor;
        }
    }
    return {};
}

QString FindKey(const libkelvane::CameraManager& manager, const std::string& serial) {
    const auto descriptor = FindDescriptor(manager, serial);
    return descriptor ? QString::fromStdString(descriptor->Key()) : QString();
}

void* FindSimFunction(const libkelvane::CameraManager& manager, const std::string& transport, const char* name) {
    for (const auto& system : manager.deviceManager()->getVisibleModules().systems) {
        if (system->TLType() != transport) {
            continue;
        }
        // RTLD_NOLOAD gives a handle only if the producer is already loaded, so the function found
        // acts on the same copy the SDK uses and no second one is brought in.
        void* producer = ::dlopen(system->CTIFullPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (producer == nullptr) {
            break;
        }
        void* function = ::dlsym(producer, name);
        ::dlclose(producer);  // the SDK keeps it loaded
        // A producer without this symbol does not end the search; another system of the same
        // transport may have it.
        if (function != nullptr) {
            return function;
        }
    }
    return nullptr;
}

std::shared_ptr<torv::core::DeviceDescriptor> SimCameraTest::descriptorOf(const std::string& serial) const {
    auto descriptor = FindDescriptor(*manager, serial);
    if (!descriptor) {
        ADD_FAILURE() << "no simulated camera " << serial;
    }
    return descriptor;
}

QString SimCameraTest::keyOf(const std::string& serial) const {
    const auto descriptor = descriptorOf(serial);
    return descriptor ? QString::fromStdString(descriptor->Key()) : QString();
}

libkelvane::Camera* SimCameraTest::open(const std::string& serial) {
    const QString key = keyOf(serial);
    EXPECT_TRUE(manager->addCamera(key)) << serial;
    // The result is null if the manager has no such camera or the object is of another type, so
    // callers have to check it.
    return qobject_cast<libkelvane::Camera*>(manager->getCamera(key));
}

void SimCameraTest::select(const std::string& serial) {
    // A failed ASSERT leaves only this method; the calling test goes on unless it checks for the
    // failure.
    ASSERT_NE(proxy, nullptr) << "the fixture makes no proxy";
    const QString key = keyOf(serial);
    // Adding only when absent lets a test select the same camera repeatedly, or one it has already
    // opened.
    if (!manager->hasCamera(key)) {
        ASSERT_TRUE(manager->addCamera(key)) << serial;
    }
    proxy->selectCamera(key);
}

void* SimCameraTest::simFunction(const std::string& transport, const char* name) const {
    void* function = FindSimFunction(*manager, transport, name);
    if (function == nullptr) {
        ADD_FAILURE() << "no test control " << name << " in the " << transport << " producer";
    }
    return function;
}

}  // namespace kelvane_test
