// The whole display pipeline fed by a simulated camera: acquisition engine, image collector
// (display timer, worker thread, conversion pool) and image processing thread with histogram
// collection. Reports frames shown against the display rate, stream underruns while
// displaying, the cores used, allocations and page faults per shown frame and resident memory.
// Configurations: BayerRG8 and Mono12p at 5, 12 and 20 MP, display at 30 and 50 fps, gamma 1.0
// and 1.5, rotation 0 and 90. KELVANE_BENCH_SECONDS sets the run length (default 5 s).

#include <host_auto/auto_features_manager.h>
#include <libkelvane/acquisition/data_collectors.h>
#include <libkelvane/acquisition/image_collector.h>
#include <libkelvane/acquisition/image_processing_thread.h>
#include <torv/core/data_stream.h>
#include <torv/core/data_stream_descriptor.h>
#include <torv/core/device.h>
#include <torv/core/device_descriptor.h>
#include <torv/core/device_manager.h>
#include <torv/core/library.h>
#include <torv/core/nodes.h>
#include <torv/core/remote_device.h>
#include <torv_common/acquisition_engine.h>
#include <utilx/log/logging_journal.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

std::atomic<std::uint64_t> allocations{0};

struct SensorSize {
    const char* serial;
    std::uint32_t width;
    std::uint32_t height;
};

// Serial numbers by format (0 BayerRG8, 1 Mono12p) and size (5, 12, 20 MP).
constexpr SensorSize kCameras[2][3] = {
    {{"44000051", 2592, 1944}, {"44000121", 4000, 3000}, {"44000201", 5472, 3648}},
    {{"44000052", 2592, 1944}, {"44000122", 4000, 3000}, {"44000202", 5472, 3648}},
};

std::string WriteProducerConfig() {
    const std::string path = "/tmp/kelvane_pipeline_bench_" + std::to_string(::getpid()) + ".ini";
    std::ofstream file(path);
    int address = 70;
    for (int format = 0; format < 2; ++format) {
        for (const SensorSize& camera : kCameras[format]) {
            file << "[camera]\nvendor = Vyn\nmodel = VG-BENCH\nserial = " << camera.serial
                 << "\nwidth = " << camera.width << "\nheight = " << camera.height
                 << "\npixel_format = " << (format == 0 ? "BayerRG8" : "Mono12p")
                 << "\nframe_rate = 60\naddress = 192.168.10." << address++ << "\n";
        }
    }
    return path;
}

long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double ResidentMiB() {
    long pages = 0;
    long resident = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Arguments: format (0 BayerRG8, 1 Mono12p), size index, display fps, gamma x 10, rotation.
void DisplayPipeline(benchmark::State& state) {
    using namespace torv::core;
    const SensorSize& camera = kCameras[state.range(0)][state.range(1)];
    const char* secondsText = std::getenv("KELVANE_BENCH_SECONDS");
    const double seconds = secondsText ? std::atof(secondsText) : 5.0;

    torv::DeviceManager::Instance().Update(torv::DeviceManager::UpdatePolicy::ScanEnvironment, nullptr);
    std::shared_ptr<Device> device;
    for (const auto& descriptor : torv::DeviceManager::Instance().Devices()) {
        if (descriptor->SerialNumber() == camera.serial) device = descriptor->OpenDevice(DeviceAccessType::Control);
    }
    if (!device) {
        state.SkipWithError("the simulated camera was not found");
        return;
    }
    const auto nodeMap = device->RemoteDevice()->NodeMaps().at(0);
    auto stream = device->DataStreams().at(0)->OpenDataStream();
    auto engine = std::make_shared<torv_common::AcquisitionEngine>(stream, 10);
    engine->SetAcquisitionStrategy(torv_common::AcquisitionEngine::AcquisitionStrategy::KeepNewest);
    auto gamma = std::make_shared<torv::ipl::GammaCorrector>();
    gamma->SetGammaCorrectionValue(static_cast<float>(state.range(3)) / 10.0f);

    {
        libkelvane::ImageCollector collector("[" + std::string(camera.serial) + "]", engine, nodeMap,
                                             std::make_shared<AutoFeaturesManager>(nullptr), gamma);
        libkelvane::HistogramDataCollector histogram;
        histogram.setCollectHistogramData(true);
        libkelvane::LineDataCollector lines;
        libkelvane::ImageProcessingThread processing("[bench]", &histogram, &lines);
        std::uint64_t shown = 0;
        std::uint64_t converted = 0;
        QObject::connect(&collector, &libkelvane::ImageCollector::nextImage, &processing,
                         [&](std::shared_ptr<torv::ipl::Image> image) {
                             ++converted;
                             processing.process(image);
                         });
        QObject::connect(&processing, &libkelvane::ImageProcessingThread::imageReady, &processing,
                         [&](const QImage&) { ++shown; });
        collector.setInputPixelFormat(state.range(0) == 0 ? torv::ipl::PixelFormatName::BayerRG8
                                                          : torv::ipl::PixelFormatName::Mono12p);
        collector.setOutputPixelFormat(state.range(0) == 0 ? torv::ipl::PixelFormatName::RGB8
                                                           : torv::ipl::PixelFormatName::Mono8);
        collector.setRotation(static_cast<int>(state.range(4)));
        collector.setFps(static_cast<int>(state.range(2)));

        engine->StartAcquisition(~std::uint64_t{0});
        // The simulated camera renders its frames in this process: its share of the cores is
        // measured first, with nothing displayed, and taken off the figure.
        QElapsedTimer clock;
        clock.start();
        const double cameraCpuBefore = CpuSeconds();
        while (clock.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double cameraCores = (CpuSeconds() - cameraCpuBefore) / (static_cast<double>(clock.elapsed()) / 1000.0);
        collector.setActive(true);
        // A second to settle (pools filled, blocks cached), then the measured run.
        clock.restart();
        while (clock.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const std::uint64_t shownBefore = shown;
        const std::uint64_t convertedBefore = converted;
        const auto statisticsBefore = engine->GetStatistics();
        const long faultsBefore = MinorFaults();
        const std::uint64_t allocationsBefore = allocations;
        const double cpuBefore = CpuSeconds();
        const double residentBefore = ResidentMiB();
        for (auto _ : state) {
            clock.restart();
            while (clock.elapsed() < static_cast<qint64>(seconds * 1000)) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
        }
        const double elapsed = static_cast<double>(clock.elapsed()) / 1000.0;
        const auto statistics = engine->GetStatistics();
        const double frames = static_cast<double>(shown - shownBefore);
        state.counters["shown_fps"] = frames / elapsed;
        state.counters["converted_fps"] = static_cast<double>(converted - convertedBefore) / elapsed;
        state.counters["display_fps"] = static_cast<double>(state.range(2));
        state.counters["acquired_fps"] =
            static_cast<double>(statistics.acquiredFrames - statisticsBefore.acquiredFrames) / elapsed;
        state.counters["underruns"] = static_cast<double>(statistics.underrunFrames - statisticsBefore.underrunFrames);
        state.counters["cores"] = (CpuSeconds() - cpuBefore) / elapsed - cameraCores;
        state.counters["camera_cores"] = cameraCores;
        state.counters["faults_per_frame"] = static_cast<double>(MinorFaults() - faultsBefore) / std::max(frames, 1.0);
        state.counters["allocs_per_frame"] =
            static_cast<double>(allocations - allocationsBefore) / std::max(frames, 1.0);
        state.counters["rss_mib"] = ResidentMiB();
        state.counters["rss_growth_mib"] = ResidentMiB() - residentBefore;

        collector.releaseBuffersInTransit();
        try {
            engine->StopAcquisition();
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
        }
        collector.setActive(false);
        QCoreApplication::processEvents();
    }
    engine.reset();
    stream.reset();
    // KELVANE_BENCH_LOG=1 prints what the pipeline logged, to see why frames went missing.
    if (std::getenv("KELVANE_BENCH_LOG")) {
        for (const auto& entry : utilx::log::LoggingJournal::Instance().FetchEntries()) {
            std::fprintf(stderr, "%s %s\n", entry.category.c_str(), entry.message.c_str());
        }
    }
}

void AllConfigurations(benchmark::internal::Benchmark* bench) {
    for (int format = 0; format < 2; ++format) {
        for (int size = 0; size < 3; ++size) {
            for (int fps : {30, 50}) {
                for (int gamma : {10, 15}) {
                    for (int rotation : {0, 90}) bench->Args({format, size, fps, gamma, rotation});
                }
            }
        }
    }
}

BENCHMARK(DisplayPipeline)
    ->Apply(AllConfigurations)
    ->ArgNames({"fmt", "mp", "fps", "gamma10", "rot"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

// Counts every C++ allocation of the process; the image library's blocks included.
void* operator new(std::size_t size) {
    ++allocations;
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

int main(int argc, char** argv) {
    const std::string config = WriteProducerConfig();
    ::setenv("KELVANE_SIM_GEV_CONFIG", config.c_str(), 1);
    QGuiApplication application(argc, argv);
    torv::Library::Initialize();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    torv::Library::Close();
    std::remove(config.c_str());
    return 0;
}
