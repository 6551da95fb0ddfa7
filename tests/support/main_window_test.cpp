#include "main_window_test.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "shell/application.h"
#include "torv/core/device_manager.h"
#include "torv/core/library.h"

namespace kelvane_test {

namespace {

class ApplicationEnvironment : public ::testing::Environment {
public:
    explicit ApplicationEnvironment(Application* application) : application_(application) {}
    void TearDown() override { application_.reset(); }

private:
    std::unique_ptr<Application> application_;
};

}  // namespace

void StartKelvaneApplication(const char* name) {
    static QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
    static int argc = 1;
    static QByteArray programName(name);
    static char* argv[] = {programName.data(), nullptr};
    setApplicationInformation();
    static bool made = false;
    if (!made) {
        made = true;
        // The application ends when the test run does, before the program's statics: Qt frees the
        // main thread's per-thread objects (the animation timer a dock's animation starts) only
        // when the application ends while the statics that hold them still exist.
        ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment(new Application(argc, argv)));
    }
    torv::Library::Initialize();  // after every close of an earlier test suite
}

void CloseKelvaneSdk() {
    torv::DeviceManager::Instance().Reset(torv::DeviceManager::ResetPolicy::IgnoreOpenDevices);
    torv::Library::Close();
}

}  // namespace kelvane_test
