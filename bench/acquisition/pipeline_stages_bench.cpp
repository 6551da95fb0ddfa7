// The per-frame stages of the display pipeline on camera-sized frames: conversion to the
// display format, mirror/rotation, gamma, the QImage for the view and the histogram, each
// with its p50 and p99, and the page faults per frame once the pipeline runs steadily.

#include <img/gui/qimage_conversion.h>
#include <torv/ipl/gamma_corrector.h>
#include <torv/ipl/histogram.h>
#include <torv/ipl/image.h>
#include <torv/ipl/image_converter.h>
#include <torv/ipl/image_transformer.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sys/resource.h>
#include <vector>

namespace {

using torv::ipl::Image;
using torv::ipl::PixelFormat;
using torv::ipl::PixelFormatName;
using Clock = std::chrono::steady_clock;

struct Size {
    std::uint32_t width;
    std::uint32_t height;
};

// 5, 12 and 20 MP sensors.
constexpr Size kSizes[] = {{2592, 1944}, {4000, 3000}, {5472, 3648}};

Image CameraFrame(PixelFormatName format, Size size) {
    Image image(format, size.width, size.height);
    const std::uint64_t bytes =
        PixelFormat(format).CalculateStorageSizeOfPixels(std::uint64_t{size.width} * size.height);
    std::uint8_t* data = image.Data();
    for (std::uint64_t i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>(i * 31 + (i >> 12));
    return image;
}

long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

double Percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
    return values[index];
}

constexpr std::int64_t kWarmUpFrames = 3;
constexpr std::int64_t kMeasuredFrames = 30;

double Ms(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// Arguments: input format index (0 BayerRG8, 1 Mono12p), size index, gamma x 10, rotation.
void PipelineStages(benchmark::State& state) {
    const PixelFormatName input = state.range(0) == 0 ? PixelFormatName::BayerRG8 : PixelFormatName::Mono12p;
    const PixelFormatName output = state.range(0) == 0 ? PixelFormatName::RGB8 : PixelFormatName::Mono8;
    const Size size = kSizes[state.range(1)];
    const float gamma = static_cast<float>(state.range(2)) / 10.0f;
    const int rotation = static_cast<int>(state.range(3));

    const Image frame = CameraFrame(input, size);
    const torv::ipl::ImageConverter converter;
    const torv::ipl::ImageTransformer transformer;
    torv::ipl::GammaCorrector corrector;
    corrector.SetGammaCorrectionValue(gamma);

    std::vector<double> convert, transform, gammaMs, qimage, histogram;
    long faultsAtSteadyState = 0;
    std::int64_t frames = 0;
    QImage shown;
    for (auto _ : state) {
        if (frames == kWarmUpFrames) faultsAtSteadyState = MinorFaults();
        const auto t0 = Clock::now();
        Image converted = converter.Convert(frame, output);
        const auto t1 = Clock::now();
        if (rotation != 0) {
            transformer.RotateInPlace(converted, static_cast<torv::ipl::ImageTransformer::RotationAngle>(rotation));
        }
        const auto t2 = Clock::now();
        if (gamma != 1.0f) corrector.ProcessInPlace(converted);
        const auto t3 = Clock::now();
        // As the processing thread does: the display image of an 8-bit frame is filled again.
        if (!shown.isNull() && shown.isDetached()) {
            img::gui::CopyImageToQImage(shown, converted);
        } else {
            shown = img::gui::ConvertToQImage(converted);
        }
        benchmark::DoNotOptimize(shown.constBits());
        const auto t4 = Clock::now();
        const torv::ipl::Histogram bins(converted);
        benchmark::DoNotOptimize(bins.Channels());
        const auto t5 = Clock::now();
        // The first frames fill the caches; only the steady state counts.
        if (frames >= kWarmUpFrames) {
            convert.push_back(Ms(t1 - t0));
            transform.push_back(Ms(t2 - t1));
            gammaMs.push_back(Ms(t3 - t2));
            qimage.push_back(Ms(t4 - t3));
            histogram.push_back(Ms(t5 - t4));
        }
        ++frames;
    }
    const auto report = [&](const char* name, const std::vector<double>& values) {
        state.counters[std::string(name) + "_p50_ms"] = Percentile(values, 0.50);
        state.counters[std::string(name) + "_p99_ms"] = Percentile(values, 0.99);
    };
    report("convert", convert);
    report("transform", transform);
    report("gamma", gammaMs);
    report("qimage", qimage);
    report("histogram", histogram);
    state.counters["faults_per_frame"] =
        static_cast<double>(MinorFaults() - faultsAtSteadyState) / static_cast<double>(frames - kWarmUpFrames);
    state.SetItemsProcessed(frames);
}

void AllConfigurations(benchmark::internal::Benchmark* bench) {
    for (int format = 0; format < 2; ++format) {
        for (int size = 0; size < 3; ++size) {
            for (int gamma : {10, 15}) {
                for (int rotation : {0, 90}) bench->Args({format, size, gamma, rotation});
            }
        }
    }
}

BENCHMARK(PipelineStages)->Apply(AllConfigurations)->ArgNames({"fmt", "mp", "gamma10", "rot"})
    ->Unit(benchmark::kMillisecond)->Iterations(kWarmUpFrames + kMeasuredFrames)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
