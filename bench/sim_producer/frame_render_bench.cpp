// Frame rendering of the simulated camera at 20 megapixels, against a single-thread memcpy of
// the same bytes. The "ratio_to_memcpy" counter is rendering throughput / memcpy throughput
// (target: at least 0.5), measured on the same buffers in the same run.

#include <frame_renderer.h>
#include <pixel_formats.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kWidth = 5472;   // 5472 x 3648: 20 megapixels
constexpr uint32_t kHeight = 3648;

double SecondsPerMemcpy(size_t bytes) {
    std::vector<uint8_t> source(bytes, 1);
    std::vector<uint8_t> target(bytes, 0);
    double best = 1e9;
    for (int i = 0; i < 8; ++i) {
        const auto start = std::chrono::steady_clock::now();
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void RenderFrame(benchmark::State& state, const char* formatName) {
    ksim::FrameParams params;
    params.format = ksim::FindPixelFormat(formatName);
    params.width = kWidth;
    params.height = kHeight;
    const size_t bytes = ksim::ImageBytes(*params.format, kWidth, kHeight);
    std::vector<uint8_t> frame(bytes, 0);
    ksim::FrameRenderer renderer;
    renderer.Render(params, frame.data());  // warm the pages and the renderer's rows
    const double memcpySeconds = SecondsPerMemcpy(bytes);
    double best = 1e9;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        renderer.Render(params, frame.data());
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        ++params.frameIndex;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["ratio_to_memcpy"] = memcpySeconds / best;
    state.counters["memcpy_GBps"] = bytes / memcpySeconds / 1e9;
}

BENCHMARK_CAPTURE(RenderFrame, Mono8_20MP, "Mono8")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(RenderFrame, BayerRG8_20MP, "BayerRG8")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(RenderFrame, BayerRG12p_20MP, "BayerRG12p")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(RenderFrame, RGB8_20MP, "RGB8")->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
