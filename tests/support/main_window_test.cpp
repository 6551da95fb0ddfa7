#include "main_window_test.h"

#include <QByteArray>
#include <QTemporaryDir>

#include "shell/application.h"
#include "torv/core/device_manager.h"
#include "torv/core/library.h"

namespace kelvane_test {

void StartKelvaneApplication(const char* name) {
    static QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
    static int argc = 1;
    static QByteArray programName(name);
    static char* argv[] = {programName.data(), nullptr};
    setApplicationInformation();
    static Application application(argc, argv);
    torv::Library::Initialize();  // after every close of an earlier test suite
}

void CloseKelvaneSdk() {
    torv::DeviceManager::Instance().Reset(torv::DeviceManager::ResetPolicy::IgnoreOpenDevices);
    torv::Library::Close();
}

}  // namespace kelvane_test
