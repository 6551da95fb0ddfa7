// The display conversion runs once per shown frame on a camera's image processing thread; an
// 8-bit image should cost little more than copying its bytes, whatever the per-row queries.

#include <img/gui/qimage_conversion.h>
#include <torv/ipl/image.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using torv::ipl::Image;
using torv::ipl::PixelFormat;
using torv::ipl::PixelFormatName;

constexpr std::uint32_t kWidth = 2448;
constexpr std::uint32_t kHeight = 2048;

Image PatternImage(PixelFormatName format) {
    Image image(format, kWidth, kHeight);
    const std::uint64_t bytes = PixelFormat(format).CalculateStorageSizeOfPixels(std::uint64_t{kWidth} * kHeight);
    std::uint8_t* data = image.Data();
    for (std::uint64_t i = 0; i < bytes; ++i) {
        data[i] = static_cast<std::uint8_t>(i * 31 + (i >> 12));
    }
    if (PixelFormat(format).NumSignificantBitsPerChannel() == 12) {
        for (std::uint64_t i = 1; i < bytes; i += 2) {
            data[i] &= 0x0F; // keep 16-bit samples inside 12 bits
        }
    }
    return image;
}

void ConvertToQImage(benchmark::State& state, PixelFormatName format) {
    const Image image = PatternImage(format);
    for (auto _ : state) {
        QImage shown = img::gui::ConvertToQImage(image);
        benchmark::DoNotOptimize(shown.constBits());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight);
}

// The floor for a direct-path conversion: copying the same bytes once into fresh memory.
void CopyBytes(benchmark::State& state, PixelFormatName format) {
    const Image image = PatternImage(format);
    const std::uint64_t bytes = PixelFormat(format).CalculateStorageSizeOfPixels(std::uint64_t{kWidth} * kHeight);
    for (auto _ : state) {
        std::vector<std::uint8_t> copy(bytes);
        std::memcpy(copy.data(), image.Data(), bytes);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight);
}

BENCHMARK_CAPTURE(ConvertToQImage, Mono8, PixelFormatName::Mono8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CopyBytes, Mono8, PixelFormatName::Mono8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ConvertToQImage, RGB8, PixelFormatName::RGB8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CopyBytes, RGB8, PixelFormatName::RGB8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ConvertToQImage, BayerRG12, PixelFormatName::BayerRG12)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ConvertToQImage, RGB12, PixelFormatName::RGB12)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
