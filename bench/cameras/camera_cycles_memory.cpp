// Resident memory over open/stream/close cycles of one simulated camera in the real main window:
// the camera is opened and selected as the module tree does, streams into its window, is
// stopped and closed as its window's close does, and once it is gone the resident set is
// printed. Closing a camera should give back what it used, so the figures stay near the first.
//
// Usage: camera_cycles_memory [cycles (50)] [serial (40001001)] [frames per cycle (30)]
// Runs on the simulated producers of the build unless GENICAM_GENTL64_PATH is set.

#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "libkelvane/acquisition/acquisition_controller.h"
#include "libkelvane/cameras/camera_manager.h"
#include "libkelvane/cameras/camera_proxy.h"
#include "libkelvane/features/feature.h"
#include "libkelvane/plugin_manager.h"
#include "shell/main_window.h"
#include "viewer_bench_support.h"

namespace {

using namespace viewer_bench;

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
    return RunInViewer(argv, KELVANE_BENCH_PRODUCER_DIR, [&] { return Run(cycles, serial, frames); });
}
