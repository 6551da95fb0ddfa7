// Resident memory over open/stream/close cycles of one simulated camera in the real main window:
// the camera is opened and selected as the module tree does, streams into its window, is
// stopped and closed as its window's close does, and once it is gone the resident set is
// printed. Closing a camera should give back what it used, so the figures stay near the first.
//
// Usage: camera_cycles_memory [cycles (50)] [serial (40001001)] [frames per cycle (30)]
// Runs on the simulated producers of the build unless GENICAM_GENTL64_PATH is set.

#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QtPlugin>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "libkelvane/acquisition/acquisition_controller.h"
#include "libkelvane/cameras/camera_manager.h"
#include "libkelvane/cameras/camera_proxy.h"
#include "libkelvane/devices/device_manager.h"
#include "libkelvane/features/feature.h"
#include "libkelvane/plugin_manager.h"
#include "shell/application.h"
#include "shell/main_window.h"
#include "torv/core/device_descriptor.h"
#include "torv/core/device_manager.h"
#include "torv/core/library.h"

namespace {

double ResidentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// What the heap has handed out and still holds, and what it keeps free, in MB.
double HeapInUseMegabytes() {
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

double HeapFreeMegabytes() {
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<double>(info.fordblks) / (1024.0 * 1024.0);
}

bool ProcessEventsUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

void Settle() {
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

QString KeyOf(libkelvane::CameraManager& manager, const std::string& serial) {
    for (const auto& descriptor : manager.deviceManager()->getVisibleModules().deviceDescriptors) {
        if (descriptor->SerialNumber() == serial) {
            return QString::fromStdString(descriptor->Key());
        }
    }
    return {};
}

int Run(int cycles, const std::string& serial, int frames) {
    const auto plugins = std::make_shared<libkelvane::PluginManager>();
    auto window = std::make_unique<MainWindow>(plugins, nullptr);
    window->show();
    const auto manager = window->cameraManager();
    libkelvane::CameraProxy* proxy = window->cameraProxy();
    manager->deviceManager()->forceUpdate(false, 300);
    const QString key = KeyOf(*manager, serial);
    if (key.isEmpty()) {
        std::fprintf(stderr, "no camera with serial number %s\n", serial.c_str());
        return 1;
    }
    Settle();
    std::printf("before the first open: %.1f MB\n", ResidentMegabytes());
    double first = 0.0;
    double highest = 0.0;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        if (!manager->addCamera(key)) {
            std::fprintf(stderr, "cycle %d: the camera did not open\n", cycle);
            return 1;
        }
        proxy->selectCamera(key);
        libkelvane::AcquisitionController* controller = proxy->getAcquisitionController();
        int images = 0;
        QObject::connect(controller, &libkelvane::AcquisitionController::imageReady, controller,
                         [&images](const QImage&) { ++images; });
        bool gone = false;
        QObject::connect(manager->getCamera(key), &QObject::destroyed, [&gone] { gone = true; });
        proxy->setData(QStringLiteral("AcquisitionMode"), QStringLiteral("Continuous"), libkelvane::Feature::ValueRole);
        controller->startAcquisition();
        if (!ProcessEventsUntil([&] { return images >= frames; }, 30000)) {
            std::fprintf(stderr, "cycle %d: only %d images arrived\n", cycle, images);
            return 1;
        }
        controller->stopAcquisition();
        Settle();
        manager->removeCameraAsync(key);
        if (!ProcessEventsUntil([&] { return gone && !manager->hasCamera(key); }, 30000)) {
            std::fprintf(stderr, "cycle %d: the camera was not closed\n", cycle);
            return 1;
        }
        Settle();
        const double resident = ResidentMegabytes();
        if (cycle == 1) {
            first = resident;
        }
        highest = std::max(highest, resident);
        std::printf("cycle %2d: %.1f MB after the close (heap: %.1f MB in use, %.1f MB free)\n", cycle, resident,
                    HeapInUseMegabytes(), HeapFreeMegabytes());
        std::fflush(stdout);
    }
    std::printf("first %.1f MB, last %.1f MB, highest %.1f MB\n", first, ResidentMegabytes(), highest);
    window.reset();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 50;
    const std::string serial = argc > 2 ? argv[2] : "40001001";
    const int frames = argc > 3 ? std::atoi(argv[3]) : 30;
    if (qEnvironmentVariableIsEmpty("GENICAM_GENTL64_PATH")) {
        qputenv("GENICAM_GENTL64_PATH", KELVANE_BENCH_PRODUCER_DIR);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The user's own settings are neither read nor changed.
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
    torv::Library::Initialize();
    int status = 0;
    {
        setApplicationInformation();
        int applicationArgc = 1;
        Application application(applicationArgc, argv);
        status = Run(cycles, serial, frames);
    }
    torv::DeviceManager::Instance().Reset(torv::DeviceManager::ResetPolicy::IgnoreOpenDevices);
    torv::Library::Close();
    return status;
}
