// Memory and CPU of cameras streaming into their windows in the real main window: each camera
// is opened and selected as the module tree does (its camera window shows the images through
// the real camera core, acquisition engine, image collector and image processing thread), all
// stream for a set time at the default display rate, then stop.
//
// Prints, per camera, the acquired and the displayed frame rates and the stream's underruns
// (counted here, and as the camera window's status bar shows them at the end of the run);
// for the process, the CPU per displayed frame and the cores used (the in-process producer
// included), the resident memory above the idle viewer over the run and its peak, the CPU of
// the idle viewer with the cameras open but stopped (before and after streaming), and a
// breakdown of the streaming memory by owner. The breakdown is counted from what the code
// holds: the announced buffers of each stream; the distinct pixel blocks of the converted
// images that reached the camera and the most of them alive at once; the distinct pixel
// blocks of the display images the window was given (the window shows one of them and keeps
// no pixmap of it); the largest histogram or line-profile message. What is left is the
// producer's rendering, the heap's free space, the windows and code.
//
// Usage: camera_stream_memory [seconds (20)] [serial ... (50005030)]
// The default serial is the 20 MP BayerRG8 camera at 30 fps of camera_stream_20mp.ini beside
// this file, which the benchmark gives the simulated USB3 producer unless
// KELVANE_SIM_U3V_CONFIG is set; the four openable cameras of the default set are 40001001,
// 40001002, 50002001 and HO0042 (the file keeps the last two); 50005032 is the 20 MP sensor in
// Mono12p. Runs on the simulated producers of the build unless GENICAM_GENTL64_PATH is set.

#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "libkelvane/acquisition/acquisition_controller.h"
#include "libkelvane/acquisition/image_collector.h"
#include "libkelvane/cameras/camera_manager.h"
#include "libkelvane/cameras/camera_proxy.h"
#include "libkelvane/devices/device.h"
#include "libkelvane/features/feature.h"
#include "libkelvane/plugin_manager.h"
#include "shell/main_window.h"
#include "torv/core/buffer.h"
#include "torv/core/data_stream.h"
#include "torv/ipl/image.h"
#include "torv/ipl/pixel_format.h"
#include "torv_common/acquisition_engine.h"
#include "viewer_bench_support.h"

namespace {

using namespace viewer_bench;

constexpr int kWarmUpMs = 2000;
constexpr int kIdleMs = 5000;
constexpr int kSampleMs = 50;
constexpr double kMB = 1024.0 * 1024.0;

struct Watched {
    std::string serial;
    QString key;
    libkelvane::AcquisitionController* controller = nullptr;
    std::shared_ptr<torv_common::AcquisitionEngine> engine;
    bool counting = false;
    quint64 displayed = 0;
    std::set<const void*> displayBlocks;
    double displayBytes = 0.0;
    std::set<const void*> convertedBlocks;
    double convertedBytes = 0.0;
    std::vector<std::weak_ptr<torv::ipl::Image>> converted;
    std::size_t mostConvertedAlive = 0;
    double largestDataMessage = 0.0;
    std::uint64_t acquiredBefore = 0;
    std::uint64_t underrunsBefore = 0;
    std::uint64_t acquired = 0;
    std::uint64_t underruns = 0;
    QString size;
    QString format;
};

double RawBufferBytes(const Watched& camera, std::size_t* count) {
    double bytes = 0.0;
    *count = 0;
    for (const auto& stream : camera.controller->getDevice()->getDataStreamModules()) {
        for (const auto& buffer : stream->AnnouncedBuffers()) {
            bytes += static_cast<double>(buffer->Size());
            ++*count;
        }
    }
    return bytes;
}

void Watch(Watched& camera) {
    libkelvane::AcquisitionController* controller = camera.controller;
    QObject::connect(controller, &libkelvane::AcquisitionController::imageReady, controller,
                     [&camera](const QImage& image) {
                         if (image.isNull()) return;
                         camera.size = QStringLiteral("%1x%2").arg(image.width()).arg(image.height());
                         if (!camera.counting) return;
                         ++camera.displayed;
                         camera.displayBlocks.insert(image.constBits());
                         camera.displayBytes = static_cast<double>(image.sizeInBytes());
                     });
    QObject::connect(controller, &libkelvane::AcquisitionController::dataChanged, controller,
                     [&camera](const QJsonObject& json) {
                         if (!json.contains("histogramData") && !json.contains("horizontalLineData") &&
                             !json.contains("verticalLineData")) {
                             return;
                         }
                         const double bytes =
                             static_cast<double>(QJsonDocument(json).toJson(QJsonDocument::Compact).size());
                         camera.largestDataMessage = std::max(camera.largestDataMessage, bytes);
                     });
    if (auto* collector = controller->findChild<libkelvane::ImageCollector*>()) {
        QObject::connect(collector, &libkelvane::ImageCollector::nextImage, controller,
                         [&camera](const std::shared_ptr<torv::ipl::Image>& image) {
                             if (!camera.counting || !image || image->Height() == 0) return;
                             camera.format = QString::fromStdString(torv::ipl::ToString(image->PixelFormat()));
                             camera.convertedBlocks.insert(image->Data());
                             camera.convertedBytes = static_cast<double>(
                                 torv::ipl::PixelFormat(image->PixelFormat()).CalculateStorageSizeOfPixels(
                                     image->Width()) *
                                 image->Height());
                             camera.converted.push_back(image);
                         });
    }
}

// Counts the converted images still alive; called often during the run.
void CountAlive(std::vector<Watched>& cameras) {
    for (Watched& camera : cameras) {
        auto& images = camera.converted;
        images.erase(std::remove_if(images.begin(), images.end(),
                                    [](const std::weak_ptr<torv::ipl::Image>& image) { return image.expired(); }),
                     images.end());
        camera.mostConvertedAlive = std::max(camera.mostConvertedAlive, images.size());
    }
}

// CPU ticks of each thread of the process by thread id, with the thread's name.
std::map<std::string, std::pair<std::string, long>> ThreadTicks() {
    std::map<std::string, std::pair<std::string, long>> threads;
    QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& id : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::ifstream stat(("/proc/self/task/" + id + "/stat").toStdString());
        std::string line;
        std::getline(stat, line);
        const auto open = line.find('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 2));
        std::string field;
        long utime = 0;
        long stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) utime = std::atol(field.c_str());
            if (i == 15) stime = std::atol(field.c_str());
        }
        threads[id.toStdString()] = {line.substr(open + 1, close - open - 1), utime + stime};
    }
    return threads;
}

// The process's CPU over kIdleMs of the event loop, in percent of a core, and the threads
// that used most of it.
double IdleCpuPercent(std::string* busiest) {
    const auto threadsBefore = ThreadTicks();
    const double before = CpuSeconds();
    QElapsedTimer clock;
    clock.start();
    RunEventLoopFor(kIdleMs);
    const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    const double percent = 100.0 * (CpuSeconds() - before) / seconds;
    std::map<std::string, double> byName;
    for (const auto& thread : ThreadTicks()) {
        const auto earlier = threadsBefore.find(thread.first);
        const long ticks = thread.second.second - (earlier == threadsBefore.end() ? 0 : earlier->second.second);
        byName[thread.second.first] += 100.0 * static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds;
    }
    std::vector<std::pair<double, std::string>> sorted;
    for (const auto& entry : byName) sorted.emplace_back(entry.second, entry.first);
    std::sort(sorted.rbegin(), sorted.rend());
    busiest->clear();
    for (std::size_t i = 0; i < sorted.size() && i < 4 && sorted[i].first > 0.0; ++i) {
        *busiest += (i ? ", " : "") + sorted[i].second + " " + QString::number(sorted[i].first, 'f', 2).toStdString() + " %";
    }
    return percent;
}

int Run(int seconds, const std::vector<std::string>& serials) {
    std::printf("camera_stream_memory: %zu camera(s), %d s streaming; load average at start: %s\n", serials.size(),
                seconds, LoadAverage().c_str());
    const auto plugins = std::make_shared<libkelvane::PluginManager>();
    auto window = std::make_unique<MainWindow>(plugins, nullptr);
    window->show();
    const auto manager = window->cameraManager();
    libkelvane::CameraProxy* proxy = window->cameraProxy();
    manager->deviceManager()->forceUpdate(false, 300);
    Settle();
    RunEventLoopFor(500);
    const double idleViewer = ResidentMegabytes();
    std::printf("idle viewer: %.1f MB resident\n", idleViewer);

    std::vector<Watched> cameras(serials.size());
    for (std::size_t i = 0; i < serials.size(); ++i) {
        Watched& camera = cameras[i];
        camera.serial = serials[i];
        camera.key = KeyOf(*manager, camera.serial);
        if (camera.key.isEmpty() || !manager->addCamera(camera.key)) {
            std::fprintf(stderr, "the camera %s did not open\n", camera.serial.c_str());
            return 1;
        }
        proxy->selectCamera(camera.key);
        camera.controller = proxy->getAcquisitionController();
        if (camera.controller == nullptr || !camera.controller->hasStream()) {
            std::fprintf(stderr, "the camera %s has no stream\n", camera.serial.c_str());
            return 1;
        }
        camera.engine = camera.controller->getCaptureEngine();
        proxy->setData(QStringLiteral("AcquisitionMode"), QStringLiteral("Continuous"), libkelvane::Feature::ValueRole);
        Watch(camera);
        Settle();
    }
    RunEventLoopFor(1000);
    const double opened = ResidentMegabytes();
    std::string busiest;
    const double idleCpuBefore = IdleCpuPercent(&busiest);
    std::printf("camera windows open, not streaming: +%.1f MB; idle CPU %.2f %% of a core over %d s (load %s)\n"
                "  busiest threads: %s\n",
                opened - idleViewer, idleCpuBefore, kIdleMs / 1000, LoadAverage().c_str(), busiest.c_str());

    for (Watched& camera : cameras) {
        camera.controller->startAcquisition();
    }
    RunEventLoopFor(kWarmUpMs);

    for (Watched& camera : cameras) {
        const auto statistics = camera.engine->GetStatistics();
        camera.acquiredBefore = statistics.acquiredFrames;
        camera.underrunsBefore = statistics.underrunFrames;
        camera.counting = true;
    }
    const bool peakReset = ResetPeakResident();
    const double startResident = ResidentMegabytes();
    double lowest = startResident;
    double highest = startResident;
    std::vector<double> tenths;
    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = CpuSeconds();
    QTimer sampler;
    sampler.setInterval(kSampleMs);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        CountAlive(cameras);
        const double resident = ResidentMegabytes();
        lowest = std::min(lowest, resident);
        highest = std::max(highest, resident);
        if (clock.elapsed() >= static_cast<qint64>(tenths.size() + 1) * seconds * 100) tenths.push_back(resident);
    });
    sampler.start();
    RunEventLoopFor(seconds * 1000);
    sampler.stop();
    const double elapsed = static_cast<double>(clock.elapsed()) / 1000.0;
    const double cpu = CpuSeconds() - cpuBefore;
    const double endResident = ResidentMegabytes();
    const double peak = PeakResidentMegabytes();
    const double heapFree = HeapFreeMegabytes();
    CountAlive(cameras);

    quint64 displayedTotal = 0;
    for (Watched& camera : cameras) {
        const auto statistics = camera.engine->GetStatistics();
        camera.acquired = statistics.acquiredFrames - camera.acquiredBefore;
        camera.underruns = statistics.underrunFrames - camera.underrunsBefore;
        camera.counting = false;
        displayedTotal += camera.displayed;
    }
    std::printf("\nstreaming %.1f s after %d s of warm-up (load %s)\n", elapsed, kWarmUpMs / 1000,
                LoadAverage().c_str());
    std::printf("%-10s %-10s %-8s %9s %10s %10s\n", "serial", "display", "format", "acq fps", "shown fps", "underruns");
    for (const Watched& camera : cameras) {
        std::printf("%-10s %-10s %-8s %9.1f %10.1f %10llu\n", camera.serial.c_str(), qPrintable(camera.size),
                    qPrintable(camera.format), static_cast<double>(camera.acquired) / elapsed,
                    static_cast<double>(camera.displayed) / elapsed, static_cast<unsigned long long>(camera.underruns));
    }
    // What the viewer itself reports: the frame rates in each camera window's status bar.
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        if (label->text().startsWith(QStringLiteral("FPS:"))) {
            std::printf("status bar: %s\n", qPrintable(label->text()));
        }
    }
    std::printf("process CPU: %.2f cores, %.1f ms per displayed frame (all threads, producer included)\n",
                cpu / elapsed, displayedTotal ? 1000.0 * cpu / static_cast<double>(displayedTotal) : 0.0);
    std::printf("resident above the idle viewer: %+.1f MB at the start of the run, %+.1f MB at its end, "
                "samples %+.1f to %+.1f MB, peak %+.1f MB%s\n",
                startResident - idleViewer, endResident - idleViewer, lowest - idleViewer, highest - idleViewer,
                peak - idleViewer, peakReset ? "" : " (peak since the program started)");
    std::printf("resident by tenth of the run (MB above the idle viewer):");
    for (const double value : tenths) std::printf(" %.0f", value - idleViewer);
    std::printf("\n");

    std::printf("\nbreakdown while streaming, counted from what the code holds (MB):\n");
    double counted = 0.0;
    for (const Watched& camera : cameras) {
        std::size_t rawCount = 0;
        const double raw = RawBufferBytes(camera, &rawCount);
        const double convertedDistinct = static_cast<double>(camera.convertedBlocks.size()) * camera.convertedBytes;
        const double display = static_cast<double>(camera.displayBlocks.size()) * camera.displayBytes;
        std::printf("  %s: raw buffers %zu x %.1f = %.1f; converted images %zu distinct blocks x %.1f = %.1f "
                    "(at most %zu alive at once as sampled); display images %zu distinct x %.1f = %.1f "
                    "(one is the window's, no pixmap); histogram/line data %.1f kB\n",
                    camera.serial.c_str(), rawCount, rawCount ? raw / kMB / static_cast<double>(rawCount) : 0.0,
                    raw / kMB, camera.convertedBlocks.size(), camera.convertedBytes / kMB, convertedDistinct / kMB,
                    camera.mostConvertedAlive, camera.displayBlocks.size(), camera.displayBytes / kMB, display / kMB,
                    camera.largestDataMessage / 1024.0);
        // A display image that shows a converted image's own pixels is counted once.
        std::set<const void*> blocks = camera.convertedBlocks;
        std::size_t shared = 0;
        for (const void* block : camera.displayBlocks) shared += blocks.count(block);
        counted += raw + convertedDistinct + display - static_cast<double>(shared) * camera.displayBytes +
                   camera.largestDataMessage;
        if (shared > 0) std::printf("    %zu of the display images show a converted image's own pixels\n", shared);
    }
    std::printf("  counted %.1f; camera windows before streaming %.1f; rest %.1f (producer rendering, heap, "
                "windows; glibc keeps %.1f free in its heaps)\n",
                counted / kMB, opened - idleViewer, endResident - opened - counted / kMB, heapFree);

    for (Watched& camera : cameras) {
        camera.controller->stopAcquisition();
    }
    RunEventLoopFor(1000);
    const double idleCpuAfter = IdleCpuPercent(&busiest);
    std::printf("\nafter the stop: %+.1f MB above the idle viewer; idle CPU %.2f %% of a core over %d s (load %s)\n"
                "  busiest threads: %s\n",
                ResidentMegabytes() - idleViewer, idleCpuAfter, kIdleMs / 1000, LoadAverage().c_str(),
                busiest.c_str());

    manager->removeAllCameras();
    Settle();
    window.reset();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    std::vector<std::string> serials;
    for (int i = 2; i < argc; ++i) serials.emplace_back(argv[i]);
    if (serials.empty()) serials.emplace_back("50005030");
    if (qEnvironmentVariableIsEmpty("KELVANE_SIM_U3V_CONFIG")) {
        qputenv("KELVANE_SIM_U3V_CONFIG", KELVANE_BENCH_SOURCE_DIR "/camera_stream_20mp.ini");
    }
    return RunInViewer(argv, KELVANE_BENCH_PRODUCER_DIR, [&] { return Run(seconds, serials); });
}
