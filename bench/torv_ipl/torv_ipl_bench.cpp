// Megapixels per second of the image library's kernels at 5, 12 and 20 MP, on one thread and
// on the pool's threads, against memcpy of the same bytes at the same thread count and the same
// operations in OpenCV (a peer only, at the same thread count, set once before each timed loop).
// Before anything is timed every kernel is checked against the scalar reference and against the
// peer where both compute the same thing; a mismatch ends the run with an error, so a fast wrong
// kernel cannot post a figure. Both sides run in place or both out of place on every row.
// After the run a table of ratios shows the targets:
//  - Bayer8 -> RGB8 at least 1.3 times OpenCV on one thread and faster with all threads;
//  - the alpha outputs (demosaic, gamma) within 1.2 times the RGB8 path's time per pixel;
//  - unpacking at 0.8 or more, quarter turns at 0.5 or more (at most twice the time), other
//    streaming kernels at 0.5 or more of memcpy of their output bytes at the same thread count;
//  - flip, rotate, LUT and histogram no slower than OpenCV at the same thread count;
//  - the display path (Bayer8 to RGB8 or BGRa8, rotate 90, gamma) at 30 fps on 2 threads.
// Every kernel also runs at each instruction-set level the machine has (TORV_IPL_SIMD none,
// ssse3, avx2, avx512; the variable caps them) on one thread at the largest size, and the
// display path at each level on 2 threads; a table then shows each level as a ratio of the one
// below, where a ratio under 1 is a level slower than the one below. Each level's row is run
// once first with the dispatch traced: where a level has no kernel of its own for an operation
// and runs the level below's, its row says "same code" and a ratio near 1 is expected there.
// The machine may be shared: unless told otherwise the run repeats every benchmark three times
// in random order and the table takes medians. One-thread rows compare the CPU time of the
// calling thread (time the system gave to other programs does not count against either side);
// multi-thread rows compare wall time. The load average is printed before and after. When the
// run is pinned to fewer cores (taskset), set TORV_IPL_THREADS to their number.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "convert.h"
#include "simd.h"
#include "measure.h"
#include "pixel_formats.h"
#include "thread_pool.h"
#include "transform.h"
#include "torv_ipl/torv_ipl.h"

#if TORV_IPL_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#endif

using namespace torv_ipl_impl;

namespace {

struct Size {
    const char* name;
    std::uint32_t width, height;
};
const Size kSizes[] = {{"5MP", 2448, 2048}, {"12MP", 4096, 3000}, {"20MP", 5472, 3648}};

// --sizes=20MP,5MP limits the run to those sizes (every image of a size is made up front).
std::string gSizes;
bool Wanted(const Size& size) {
    return gSizes.empty() || ("," + gSizes + ",").find(std::string(",") + size.name + ",") != std::string::npos;
}

// Pixel memory on 64-byte boundaries, as the library allocates its images (kernels may take
// paths that need aligned rows), in every copy too.
template <typename T>
struct Aligned64 {
    using value_type = T;
    Aligned64() = default;
    template <typename U>
    Aligned64(const Aligned64<U>&) {}
    T* allocate(std::size_t n) {
        void* p = std::aligned_alloc(64, (n * sizeof(T) + 63) / 64 * 64);
        if (p == nullptr) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) { std::free(p); }
    template <typename U>
    bool operator==(const Aligned64<U>&) const { return true; }
    template <typename U>
    bool operator!=(const Aligned64<U>&) const { return false; }
};

struct Buffer {
    std::vector<std::uint8_t, Aligned64<std::uint8_t>> memory;
    ImageView view;
};

Buffer MakeBuffer(std::uint32_t format, std::uint32_t width, std::uint32_t height, bool random) {
    Buffer b;
    b.view.info = FindFormat(format);
    b.view.width = width;
    b.view.height = height;
    StorageSize(*b.view.info, width, &b.view.rowBytes);
    b.memory.resize(b.view.rowBytes * height + 64);
    if (random) {
        std::mt19937 gen(width ^ height ^ format);
        for (std::size_t i = 0; i < b.memory.size(); i += 4) {
            const std::uint32_t r = gen();
            std::memcpy(&b.memory[i], &r, std::min<std::size_t>(4, b.memory.size() - i));
        }
    }
    b.view.data = b.memory.data();
    return b;
}

// Wall and calling-thread CPU time per iteration of every run of every benchmark, by name; the
// ratio table uses the median of the repetitions.
std::map<std::string, std::vector<double>> gRealSeconds, gCpuSeconds;

class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                const std::string& name = run.run_name.function_name;
                gRealSeconds[name].push_back(run.real_accumulated_time / double(run.iterations));
                gCpuSeconds[name].push_back(run.cpu_accumulated_time / double(run.iterations));
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

std::string LoadAverage() {
    std::string text = "unknown";
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        char line[128] = {};
        if (std::fgets(line, sizeof line, file) != nullptr) {
            text = line;
            text.erase(text.find_last_not_of("\n") + 1);
        }
        std::fclose(file);
    }
    return text;
}

using Body = std::function<void()>;

// The rows whose CPU time is that of the whole process (all the pool's threads), not only the
// calling thread's: the display path's, where a load that takes cores away from the pool shows
// in the wall time but not in the work.
bool ProcessCpuRow(const std::string& name) { return name.find("/2threads/") != std::string::npos; }

// setup runs once before each timed loop (the peer's thread count), never inside it.
void Register(const std::string& name, std::uint64_t pixels, Body body, Body setup = nullptr) {
    benchmark::internal::Benchmark* registered =
        benchmark::RegisterBenchmark(name.c_str(), [pixels, body, setup](benchmark::State& state) {
        if (setup) {
            setup();
        }
        for (auto _ : state) {
            body();
            benchmark::ClobberMemory();
        }
        state.counters["Mpx/s"] = benchmark::Counter(double(pixels) * double(state.iterations()) / 1e6,
                                                     benchmark::Counter::kIsRate);
    });
    registered->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(0.3);
    if (ProcessCpuRow(name)) {
        registered->MeasureProcessCPUTime();
    }
}

const char* ThreadName(unsigned threads) { return threads == 1 ? "1thread" : "allthreads"; }

// Threads of a row: 1, or the pool's size (which the peer gets too).
unsigned ThreadCount(unsigned threads) { return threads == 1 ? 1u : DefaultThreadCount(); }

struct Conversion {
    const char* name;
    std::uint32_t in, out;
    unsigned outBytes;  // per pixel, for the memcpy rows
};
const Conversion kConversions[] = {
    {"Bayer8->RGB8", pf::BayerRG8, pf::RGB8, 3},
    {"Bayer8->BGR8", pf::BayerRG8, pf::BGR8, 3},
    {"Bayer8->RGBa8", pf::BayerRG8, pf::RGBa8, 4},
    {"Bayer8->BGRa8", pf::BayerRG8, pf::BGRa8, 4},
    {"Bayer8->Mono8", pf::BayerRG8, pf::Mono8, 1},
    {"Bayer12p->RGB8", pf::BayerRG12p, pf::RGB8, 3},
    {"Bayer12p->BGRa8", pf::BayerRG12p, pf::BGRa8, 4},
    {"Bayer12->RGB12", pf::BayerRG12, pf::RGB12, 6},
    {"Bayer12->RGBa12", pf::BayerRG12, pf::RGBa12, 8},
    {"Copy-RGB8", pf::RGB8, pf::RGB8, 3},
    {"Unpack-Mono12p->Mono8", pf::Mono12p, pf::Mono8, 1},
    {"Unpack-Mono10p->Mono8", pf::Mono10p, pf::Mono8, 1},
    {"Unpack-Mono10g40->Mono8", pf::Mono10g40, pf::Mono8, 1},
    {"Unpack-Mono12g24->Mono8", pf::Mono12g24, pf::Mono8, 1},
    {"Unpack-Mono12p->Mono12", pf::Mono12p, pf::Mono12, 2},
    {"Unpack-Mono10p->Mono10", pf::Mono10p, pf::Mono10, 2},
    {"Unpack-Mono10g40->Mono10", pf::Mono10g40, pf::Mono10, 2},
    {"Unpack-Mono12g24->Mono12", pf::Mono12g24, pf::Mono12, 2},
    {"Shift-Mono12->Mono8", pf::Mono12, pf::Mono8, 1},
    {"Shift-RGB12->RGB8", pf::RGB12, pf::RGB8, 3},
    {"Swap-RGB8->BGR8", pf::RGB8, pf::BGR8, 3},
};

// Formats of the mirrors, turns and lookups, and the bytes of their pixels.
const std::pair<std::uint32_t, unsigned> kTransformFormats[] = {
    {pf::Mono8, 1}, {pf::Mono12, 2}, {pf::RGB8, 3}, {pf::RGBa8, 4}};

// Images kept alive for the whole run, keyed by what they hold.
std::map<std::string, Buffer> gImages;
Buffer& Image(const std::string& key, std::uint32_t format, const Size& size, bool random) {
    auto it = gImages.find(key);
    if (it == gImages.end()) {
        it = gImages.emplace(key, MakeBuffer(format, size.width, size.height, random)).first;
    }
    return it->second;
}

// Copies rows of the given bytes with the pool, like a kernel at that thread count.
void ParallelCopy(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t rows, std::uint64_t rowBytes,
                  const Exec& exec) {
    ParallelRows(exec, rows, rowBytes, [&](std::uint32_t first, std::uint32_t last) {
        std::memcpy(dst + first * rowBytes, src + first * rowBytes, (last - first) * rowBytes);
    });
}

void RegisterOurs() {
    for (const Size& size : kSizes) {
        if (!Wanted(size)) {
            continue;
        }
        const std::uint64_t pixels = std::uint64_t(size.width) * size.height;
        for (unsigned threads : {1u, 0u}) {
            const Exec exec{false, ThreadCount(threads)};
            const std::string suffix = std::string("/") + ThreadName(threads) + "/" + size.name;
            for (const Conversion& c : kConversions) {
                Buffer* in = &Image(std::string("in") + c.name + size.name, c.in, size, true);
                Buffer* out = &Image(std::string("out") + c.name + size.name, c.out, size, false);
                Register(std::string(c.name) + "/ours" + suffix, pixels,
                         [in, out, exec] { ConvertPixels(in->view, out->view, exec); });
            }
            for (const auto& format : kTransformFormats) {
                const std::string f = FindFormat(format.first)->name;
                Buffer* image = &Image("img" + f + size.name, format.first, size, true);
                Buffer* turned =
                    &Image("turned" + f + size.name, format.first, Size{size.name, size.height, size.width}, false);
                Register("MirrorLR-" + f + "/ours-inplace" + suffix, pixels,
                         [image, exec] { MirrorLeftRight(image->view, exec); });
                Register("MirrorUD-" + f + "/ours-inplace" + suffix, pixels,
                         [image, exec] { MirrorUpDown(image->view, exec); });
                Register("Rotate90-" + f + "/ours" + suffix, pixels,
                         [image, turned, exec] { RotateQuarter(image->view, turned->view, true, exec); });
                Register("Rotate270-" + f + "/ours" + suffix, pixels,
                         [image, turned, exec] { RotateQuarter(image->view, turned->view, false, exec); });
                // A quarter turn with a mirror: 270 degrees then left-right is the plain transpose.
                Register("Transpose-" + f + "/ours" + suffix, pixels,
                         [image, turned, exec] { RotateQuarter(image->view, turned->view, false, exec, true); });
                if (format.second != 2) {
                    auto tables = MakeGammaTables(1.5f);
                    Register("LUT-" + f + "/ours-inplace" + suffix, pixels,
                             [image, tables, exec] { ApplyGamma(image->view, *tables, exec); });
                }
                if (format.first == pf::Mono8 || format.first == pf::RGB8) {
                    // The lookups above change their image in place; the histogram gets random
                    // pixels of its own, like the peer's.
                    Buffer* counted = &Image("hist" + f + size.name, format.first, size, true);
                    Register("Histogram-" + f + "/ours" + suffix, pixels, [counted, exec] {
                        benchmark::DoNotOptimize(ComputeHistogram(counted->view, exec));
                    });
                    // A flat image (one value everywhere), the worst case for counting.
                    Buffer* flat = &Image("flat" + f + size.name, format.first, size, false);
                    Register("HistogramFlat-" + f + "/ours" + suffix, pixels, [flat, exec] {
                        benchmark::DoNotOptimize(ComputeHistogram(flat->view, exec));
                    });
                }
            }
            // The physical limit: copying the same bytes at the same thread count.
            for (unsigned bytesPerPixel : {1u, 2u, 3u, 4u}) {
                const std::uint64_t rowBytes = std::uint64_t(size.width) * bytesPerPixel;
                auto src = std::make_shared<std::vector<std::uint8_t>>(rowBytes * size.height, 1);
                auto dst = std::make_shared<std::vector<std::uint8_t>>(rowBytes * size.height, 2);
                const std::uint32_t rows = size.height;
                Register("memcpy-" + std::to_string(bytesPerPixel) + "Bpp" + suffix, pixels,
                         [src, dst, rows, rowBytes, exec] { ParallelCopy(src->data(), dst->data(), rows, rowBytes, exec); });
            }
        }
        // The display path of one frame on 2 threads: demosaic, a quarter turn, gamma 1.5.
        for (std::uint32_t display : {pf::RGB8, pf::BGRa8}) {
            const std::string f = FindFormat(display)->name;
            Buffer* in = &Image(std::string("inBayer8->RGB8") + size.name, pf::BayerRG8, size, true);
            Buffer* shown = &Image("display" + f + size.name, display, size, false);
            Buffer* turned = &Image("displayTurned" + f + size.name, display, Size{size.name, size.height, size.width}, false);
            auto tables = MakeGammaTables(1.5f);
            const Exec two{false, 2};
            Register("Display-Bayer8->" + f + "-rot90-gamma/ours/2threads/" + size.name, pixels,
                     [in, shown, turned, tables, two] {
                         ConvertPixels(in->view, shown->view, two);
                         RotateQuarter(shown->view, turned->view, true, two);
                         ApplyGamma(turned->view, *tables, two);
                     });
        }
        // The whole call as the camera core makes it: a new output image per frame, destroyed after.
        {
            Buffer* in = &Image(std::string("inBayer8->RGB8") + size.name, pf::BayerRG8, size, true);
            Register(std::string("Bayer8->RGB8/ours-api/allthreads/") + size.name, pixels, [in] {
                static TORV_IPL_IMAGE_CONVERTER_HANDLE converter = [] {
                    TORV_IPL_IMAGE_CONVERTER_HANDLE c = nullptr;
                    TORV_IPL_ImageConverter_Construct(&c);
                    return c;
                }();
                TORV_IPL_IMAGE_HANDLE input = nullptr, output = nullptr;
                TORV_IPL_Image_ConstructFromBuffer(pf::BayerRG8, in->view.data, in->view.Bytes(), in->view.width,
                                                   in->view.height, &input);
                if (TORV_IPL_ImageConverter_Convert(converter, input, pf::RGB8, &output) != 0) {
                    std::abort();
                }
                TORV_IPL_Image_Destruct(output);
                TORV_IPL_Image_Destruct(input);
            });
        }
        // The scalar reference of the main kernel, for the speed-up of the fast path.
        if (size.width == 2448) {
            Buffer* in = &Image(std::string("inBayer8->RGB8") + size.name, pf::BayerRG8, size, true);
            Buffer* out = &Image(std::string("outBayer8->RGB8") + size.name, pf::RGB8, size, false);
            Register(std::string("Bayer8->RGB8/reference/1thread/") + size.name, pixels,
                     [in, out] { ConvertPixels(in->view, out->view, Exec{true, 1, SimdLevel::None}); });
        }
    }
}

const char* LevelName(SimdLevel level) {
    switch (level) {
    case SimdLevel::None: return "none";
    case SimdLevel::Ssse3: return "ssse3";
    case SimdLevel::Avx2: return "avx2";
    case SimdLevel::Avx512: return "avx512";
    }
    return "?";
}

// The levels of this machine, lowest first (capped by TORV_IPL_SIMD).
std::vector<SimdLevel> Levels() {
    std::vector<SimdLevel> levels;
    for (SimdLevel level : {SimdLevel::None, SimdLevel::Ssse3, SimdLevel::Avx2, SimdLevel::Avx512}) {
        if (static_cast<int>(level) <= static_cast<int>(ActiveSimdLevel())) {
            levels.push_back(level);
        }
    }
    return levels;
}

// The kernels of the level table, by name; each runs as "Level/<kernel>/<level>/<threads>/<size>".
std::vector<std::string> gLevelKernels;
std::string gLevelSize;
// The level kernels each of them ran at each level, by "<kernel>/<threads>/<level>": a level
// without a kernel of its own for an operation runs the level below's, and then the two rows
// time the same code.
std::map<std::string, std::vector<std::uintptr_t>> gLevelCode;

const Size* LargestWantedSize() {
    const Size* largest = nullptr;
    for (const Size& size : kSizes) {
        if (Wanted(size)) {
            largest = &size;
        }
    }
    return largest;
}

// Every kernel at every level on one thread, at the largest size; the display path on 2 threads.
void RegisterLevels() {
    const Size* wanted = LargestWantedSize();
    if (wanted == nullptr) {
        return;
    }
    const Size& size = *wanted;
    gLevelSize = size.name;
    const std::uint64_t pixels = std::uint64_t(size.width) * size.height;
    auto add = [&](const std::string& kernel, const std::string& threads,
                   const std::function<Body(const Exec&)>& bodyAt, unsigned threadCount) {
        gLevelKernels.push_back(kernel + "/" + threads);
        for (SimdLevel level : Levels()) {
            const Body body = bodyAt(Exec{false, threadCount, level});
            StartKernelTrace();
            body();
            gLevelCode[kernel + "/" + threads + "/" + LevelName(level)] = StopKernelTrace();
            Register("Level/" + kernel + "/" + LevelName(level) + "/" + threads + "/" + size.name, pixels, body);
        }
    };
    for (const Conversion& c : kConversions) {
        Buffer* in = &Image(std::string("in") + c.name + size.name, c.in, size, true);
        Buffer* out = &Image(std::string("out") + c.name + size.name, c.out, size, false);
        add(c.name, "1thread", [in, out](const Exec& exec) -> Body {
            return [in, out, exec] { ConvertPixels(in->view, out->view, exec); };
        }, 1);
    }
    for (const auto& format : kTransformFormats) {
        const std::string f = FindFormat(format.first)->name;
        Buffer* image = &Image("img" + f + size.name, format.first, size, true);
        Buffer* turned = &Image("turned" + f + size.name, format.first, Size{size.name, size.height, size.width}, false);
        add("MirrorLR-" + f, "1thread", [image](const Exec& exec) -> Body {
            return [image, exec] { MirrorLeftRight(image->view, exec); };
        }, 1);
        add("MirrorUD-" + f, "1thread", [image](const Exec& exec) -> Body {
            return [image, exec] { MirrorUpDown(image->view, exec); };
        }, 1);
        add("Rotate90-" + f, "1thread", [image, turned](const Exec& exec) -> Body {
            return [image, turned, exec] { RotateQuarter(image->view, turned->view, true, exec); };
        }, 1);
        add("Rotate270-" + f, "1thread", [image, turned](const Exec& exec) -> Body {
            return [image, turned, exec] { RotateQuarter(image->view, turned->view, false, exec); };
        }, 1);
        add("Transpose-" + f, "1thread", [image, turned](const Exec& exec) -> Body {
            return [image, turned, exec] { RotateQuarter(image->view, turned->view, false, exec, true); };
        }, 1);
        if (format.second != 2) {
            auto tables = MakeGammaTables(1.5f);
            add("LUT-" + f, "1thread", [image, tables](const Exec& exec) -> Body {
                return [image, tables, exec] { ApplyGamma(image->view, *tables, exec); };
            }, 1);
        }
    }
    for (std::uint32_t display : {pf::RGB8, pf::BGRa8}) {
        const std::string f = FindFormat(display)->name;
        Buffer* in = &Image(std::string("inBayer8->RGB8") + size.name, pf::BayerRG8, size, true);
        Buffer* shown = &Image("display" + f + size.name, display, size, false);
        Buffer* turned = &Image("displayTurned" + f + size.name, display, Size{size.name, size.height, size.width}, false);
        auto tables = MakeGammaTables(1.5f);
        add("Display-Bayer8->" + f + "-rot90-gamma", "2threads", [in, shown, turned, tables](const Exec& exec) -> Body {
            return [in, shown, turned, tables, exec] {
                ConvertPixels(in->view, shown->view, exec);
                RotateQuarter(shown->view, turned->view, true, exec);
                ApplyGamma(turned->view, *tables, exec);
            };
        }, 2);
    }
}

// Every fast kernel of the run at one level against the scalar reference, threaded as the
// benchmark runs it, on an odd-sized image small enough for the slow reference yet split over
// the pool. Returns the number of mismatches.
int VerifyLevelAgainstReference(const Exec& fast) {
    const Size size{"check", 1021, 767};
    const Exec reference{true, 1, SimdLevel::None};
    const std::string level = std::string(" at ") + LevelName(fast.simd);
    int failures = 0;
    auto same = [&](const Buffer& a, const Buffer& b, const std::string& what) {
        const std::uint64_t bytes = a.view.Bytes();
        if (bytes != b.view.Bytes() || std::memcmp(a.view.data, b.view.data, bytes) != 0) {
            std::printf("CHECK FAILED: %s%s differs from the scalar reference\n", what.c_str(), level.c_str());
            ++failures;
        }
    };
    for (const Conversion& c : kConversions) {
        const Buffer in = MakeBuffer(c.in, size.width, size.height, true);
        Buffer expected = MakeBuffer(c.out, size.width, size.height, false);
        Buffer actual = MakeBuffer(c.out, size.width, size.height, false);
        ConvertPixels(in.view, expected.view, reference);
        ConvertPixels(in.view, actual.view, fast);
        same(expected, actual, c.name);
    }
    for (const auto& format : kTransformFormats) {
        const std::string f = FindFormat(format.first)->name;
        const Buffer image = MakeBuffer(format.first, size.width, size.height, true);
        for (bool ccw : {true, false}) {
            Buffer expected = MakeBuffer(format.first, size.height, size.width, false);
            Buffer actual = MakeBuffer(format.first, size.height, size.width, false);
            RotateQuarter(image.view, expected.view, ccw, reference);
            RotateQuarter(image.view, actual.view, ccw, fast);
            same(expected, actual, (ccw ? "Rotate90-" : "Rotate270-") + f);
        }
        {
            Buffer expected = MakeBuffer(format.first, size.height, size.width, false);
            Buffer actual = MakeBuffer(format.first, size.height, size.width, false);
            RotateQuarter(image.view, expected.view, false, reference, true);
            RotateQuarter(image.view, actual.view, false, fast, true);
            same(expected, actual, "Transpose-" + f);
        }
        if (format.first == pf::Mono8 || format.first == pf::RGB8) {
            const auto expected = ComputeHistogram(image.view, reference);
            const auto actual = ComputeHistogram(image.view, fast);
            bool equal = expected.size() == actual.size();
            for (std::size_t c = 0; equal && c < expected.size(); ++c) {
                equal = expected[c].bins == actual[c].bins && expected[c].pixelSum == actual[c].pixelSum;
            }
            if (!equal) {
                std::printf("CHECK FAILED: Histogram-%s%s differs from the scalar reference\n", f.c_str(), level.c_str());
                ++failures;
            }
        }
        Buffer expected = image, actual = image;
        expected.view.data = expected.memory.data();
        actual.view.data = actual.memory.data();
        MirrorLeftRight(expected.view, reference);
        MirrorLeftRight(actual.view, fast);
        same(expected, actual, "MirrorLR-" + f);
        MirrorUpDown(expected.view, reference);
        MirrorUpDown(actual.view, fast);
        same(expected, actual, "MirrorUD-" + f);
        if (format.second != 2) {
            // The lookup's reference is the table itself, byte by byte (alpha kept).
            const auto tables = MakeGammaTables(1.5f);
            ApplyGamma(actual.view, *tables, fast);
            for (std::uint64_t i = 0; i < expected.view.Bytes(); ++i) {
                if (format.second != 4 || i % 4 != 3) {
                    expected.memory[i] = tables->table8[expected.memory[i]];
                }
            }
            same(expected, actual, "LUT-" + f);
        }
    }
    return failures;
}

// The same at every level of this machine.
int VerifyOursAgainstReference() {
    int failures = 0;
    for (SimdLevel level : Levels()) {
        failures += VerifyLevelAgainstReference(Exec{false, DefaultThreadCount(), level});
    }
    return failures;
}

#if TORV_IPL_BENCH_OPENCV

// OpenCV names Bayer patterns differently from PFNC; find the code that turns our BayerRG
// (red at the top-left) into the right colours instead of assuming it.
int OpenCvCodeForBayerRG(bool bgr) {
    cv::Mat mosaic(8, 8, CV_8UC1);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool redX = x % 2 == 0, redY = y % 2 == 0;
            mosaic.at<std::uint8_t>(y, x) = redX && redY ? 200 : (!redX && !redY ? 50 : 100);
        }
    }
    const int rgbCodes[] = {cv::COLOR_BayerBG2RGB, cv::COLOR_BayerGB2RGB, cv::COLOR_BayerRG2RGB, cv::COLOR_BayerGR2RGB};
    const int bgrCodes[] = {cv::COLOR_BayerBG2BGR, cv::COLOR_BayerGB2BGR, cv::COLOR_BayerRG2BGR, cv::COLOR_BayerGR2BGR};
    for (int i = 0; i < 4; ++i) {
        const int code = bgr ? bgrCodes[i] : rgbCodes[i];
        cv::Mat out;
        cv::cvtColor(mosaic, out, code);
        const cv::Vec3b centre = out.at<cv::Vec3b>(4, 4);
        if (centre[bgr ? 2 : 0] == 200 && centre[1] == 100 && centre[bgr ? 0 : 2] == 50) {
            return code;
        }
    }
    return -1;
}

cv::Mat Wrap(const Buffer& b, int type) {
    return cv::Mat(int(b.view.height), int(b.view.width), type, b.view.data, b.view.rowBytes);
}

int CvType(std::uint32_t format) {
    switch (format) {
    case pf::Mono8: return CV_8UC1;
    case pf::Mono12: return CV_16UC1;
    case pf::RGB8: return CV_8UC3;
    case pf::RGBa8: return CV_8UC4;
    default: return -1;
    }
}

// Our fast kernels against the peer where both compute the same thing, before anything is
// timed. Demosaics agree inside a border of 2 pixels (the peers treat the edges differently);
// everything else must agree everywhere. Returns the number of mismatches.
int VerifyOursAgainstOpenCv() {
    const Size size = kSizes[0];
    const Exec fast{false, DefaultThreadCount()};
    int failures = 0;
    auto compare = [&](const cv::Mat& ours, const cv::Mat& peer, int border, const std::string& what) {
        const cv::Rect inner(border, border, ours.cols - 2 * border, ours.rows - 2 * border);
        cv::Mat diff;
        cv::absdiff(ours(inner), peer(inner), diff);
        const int differing = cv::countNonZero(diff.reshape(1));
        if (differing != 0) {
            std::printf("CHECK FAILED: %s: %d samples differ from OpenCV\n", what.c_str(), differing);
            ++failures;
        } else {
            std::printf("checked: %s equals OpenCV%s\n", what.c_str(), border != 0 ? " (inside a 2-pixel border)" : "");
        }
    };
    const Buffer mosaic = MakeBuffer(pf::BayerRG8, size.width, size.height, true);
    for (bool bgr : {false, true}) {
        const int code = OpenCvCodeForBayerRG(bgr);
        if (code < 0) {
            std::printf("CHECK FAILED: no OpenCV Bayer code reproduces PFNC BayerRG8\n");
            ++failures;
            continue;
        }
        Buffer ours = MakeBuffer(bgr ? pf::BGR8 : pf::RGB8, size.width, size.height, false);
        ConvertPixels(mosaic.view, ours.view, fast);
        cv::Mat peer;
        cv::cvtColor(Wrap(mosaic, CV_8UC1), peer, code);
        compare(Wrap(ours, CV_8UC3), peer, 2, bgr ? "Bayer8->BGR8" : "Bayer8->RGB8");
    }
    {
        const Buffer rgb = MakeBuffer(pf::RGB8, size.width, size.height, true);
        Buffer ours = MakeBuffer(pf::BGR8, size.width, size.height, false);
        ConvertPixels(rgb.view, ours.view, fast);
        cv::Mat peer;
        cv::cvtColor(Wrap(rgb, CV_8UC3), peer, cv::COLOR_RGB2BGR);
        compare(Wrap(ours, CV_8UC3), peer, 0, "Swap-RGB8->BGR8");
    }
    for (const auto& format : kTransformFormats) {
        const std::string f = FindFormat(format.first)->name;
        const int type = CvType(format.first);
        const Buffer image = MakeBuffer(format.first, size.width, size.height, true);
        for (bool ccw : {true, false}) {
            Buffer ours = MakeBuffer(format.first, size.height, size.width, false);
            RotateQuarter(image.view, ours.view, ccw, fast);
            cv::Mat peer;
            cv::rotate(Wrap(image, type), peer, ccw ? cv::ROTATE_90_COUNTERCLOCKWISE : cv::ROTATE_90_CLOCKWISE);
            compare(Wrap(ours, type), peer, 0, (ccw ? "Rotate90-" : "Rotate270-") + f);
        }
        for (int axis : {1, 0}) {
            Buffer ours = image;
            ours.view.data = ours.memory.data();
            axis == 1 ? MirrorLeftRight(ours.view, fast) : MirrorUpDown(ours.view, fast);
            cv::Mat peer = Wrap(image, type).clone();
            cv::flip(peer, peer, axis);
            compare(Wrap(ours, type), peer, 0, (axis == 1 ? "MirrorLR-" : "MirrorUD-") + f);
        }
        if (format.second == 1 || format.second == 3) {
            const auto tables = MakeGammaTables(1.5f);
            Buffer ours = image;
            ours.view.data = ours.memory.data();
            ApplyGamma(ours.view, *tables, fast);
            cv::Mat peer = Wrap(image, type).clone();
            cv::LUT(peer, cv::Mat(1, 256, CV_8UC1, const_cast<std::uint8_t*>(tables->table8.data())), peer);
            compare(Wrap(ours, type), peer, 0, "LUT-" + f);
        }
    }
    return failures;
}

void RegisterOpenCv() {
    const int rgbCode = OpenCvCodeForBayerRG(false), bgrCode = OpenCvCodeForBayerRG(true);
    for (const Size& size : kSizes) {
        if (!Wanted(size)) {
            continue;
        }
        const std::uint64_t pixels = std::uint64_t(size.width) * size.height;
        const int h = int(size.height), w = int(size.width);
        auto mono = std::make_shared<cv::Mat>(h, w, CV_8UC1);
        cv::randu(*mono, 0, 256);
        auto outRgb = std::make_shared<cv::Mat>(h, w, CV_8UC3);
        auto rgb = std::make_shared<cv::Mat>(h, w, CV_8UC3);
        cv::randu(*rgb, cv::Scalar::all(0), cv::Scalar::all(256));
        auto lut = std::make_shared<cv::Mat>(1, 256, CV_8UC1);
        const auto tables = MakeGammaTables(1.5f);
        std::memcpy(lut->data, tables->table8.data(), 256);
        for (unsigned threads : {1u, 0u}) {
            const std::string suffix = std::string("/") + ThreadName(threads) + "/" + size.name;
            const int cvThreads = int(ThreadCount(threads));
            const Body setup = [cvThreads] { cv::setNumThreads(cvThreads); };
            if (rgbCode >= 0) {
                Register("Bayer8->RGB8/opencv" + suffix, pixels, [=] { cv::cvtColor(*mono, *outRgb, rgbCode); }, setup);
            }
            if (bgrCode >= 0) {
                Register("Bayer8->BGR8/opencv" + suffix, pixels, [=] { cv::cvtColor(*mono, *outRgb, bgrCode); }, setup);
            }
            Register("Swap-RGB8->BGR8/opencv" + suffix, pixels,
                     [=] { cv::cvtColor(*rgb, *outRgb, cv::COLOR_RGB2BGR); }, setup);
            for (const auto& format : kTransformFormats) {
                const std::string f = FindFormat(format.first)->name;
                const int type = CvType(format.first);
                auto src = std::make_shared<cv::Mat>(h, w, type);
                cv::randu(*src, cv::Scalar::all(0), cv::Scalar::all(format.second == 2 ? 4096 : 256));
                auto turned = std::make_shared<cv::Mat>(w, h, type);
                Register("MirrorLR-" + f + "/opencv-inplace" + suffix, pixels, [=] { cv::flip(*src, *src, 1); }, setup);
                Register("MirrorUD-" + f + "/opencv-inplace" + suffix, pixels, [=] { cv::flip(*src, *src, 0); }, setup);
                Register("Rotate90-" + f + "/opencv" + suffix, pixels,
                         [=] { cv::rotate(*src, *turned, cv::ROTATE_90_COUNTERCLOCKWISE); }, setup);
                Register("Rotate270-" + f + "/opencv" + suffix, pixels,
                         [=] { cv::rotate(*src, *turned, cv::ROTATE_90_CLOCKWISE); }, setup);
                if (format.second == 1 || format.second == 3) {
                    // OpenCV's lookup would change alpha too, so only the formats without it.
                    Register("LUT-" + f + "/opencv-inplace" + suffix, pixels, [=] { cv::LUT(*src, *lut, *src); }, setup);
                    auto counted = std::make_shared<cv::Mat>(h, w, type);
                    cv::randu(*counted, cv::Scalar::all(0), cv::Scalar::all(256));
                    Register("Histogram-" + f + "/opencv" + suffix, pixels, [=] {
                        const int channels = counted->channels();
                        std::vector<cv::Mat> hists(channels);
                        for (int c = 0; c < channels; ++c) {
                            const int histSize = 256;
                            const float range[] = {0, 256};
                            const float* ranges[] = {range};
                            cv::calcHist(counted.get(), 1, &c, cv::Mat(), hists[c], 1, &histSize, ranges);
                        }
                        benchmark::DoNotOptimize(hists);
                    }, setup);
                }
            }
        }
    }
}

#endif

enum class Clock { ByThreads, Wall, Cpu };

// The median time of a benchmark: by default wall time when it ran on several threads and the
// CPU time of its one thread otherwise.
double Seconds(const std::string& name, Clock clock = Clock::ByThreads) {
    const bool oneThread = name.find("/1thread/") != std::string::npos;
    const auto& table = (oneThread && clock == Clock::ByThreads) || clock == Clock::Cpu ? gCpuSeconds : gRealSeconds;
    const auto it = table.find(name);
    if (it == table.end() || it->second.empty()) {
        return 0.0;
    }
    std::vector<double> times = it->second;
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// ratio = time(reference) / time(ours): above 1 means ours is faster.
void PrintRatio(const std::string& what, const std::string& ours, const std::string& peer, double target,
                const char* note = "") {
    const double a = Seconds(ours), b = Seconds(peer);
    if (a <= 0 || b <= 0) {
        return;
    }
    const double ratio = b / a;
    std::printf("  %-70s %7.2f  (target >= %.2f) %s %s\n", what.c_str(), ratio, target,
                ratio >= target ? "ok  " : "MISS", note);
}

void PrintRatios() {
    std::printf("\nRatios (reference time / our time; above 1 means ours is faster; 1thread rows: CPU time of\n"
                "the calling thread, allthreads rows (%u threads): wall time; medians of the repetitions):\n",
                DefaultThreadCount());
    for (const Size& size : kSizes) {
        const std::string s = size.name;
        if (Seconds("memcpy-1Bpp/1thread/" + s) <= 0) {
            continue;
        }
        std::printf(" %s\n", size.name);
        for (const char* t : {"1thread", "allthreads"}) {
            const std::string th = t;
            for (const char* k : {"Bayer8->RGB8", "Bayer8->BGR8"}) {
                PrintRatio(std::string(k) + " vs OpenCV cvtColor, " + th, std::string(k) + "/ours/" + th + "/" + s,
                           std::string(k) + "/opencv/" + th + "/" + s, th == "1thread" ? 1.3 : 1.0);
            }
            // Per pixel, the alpha outputs against the RGB8 path: 1 / 1.2 means 1.2 times its time.
            for (const char* k : {"Bayer8->RGBa8", "Bayer8->BGRa8"}) {
                PrintRatio(std::string(k) + " vs Bayer8->RGB8 per pixel, " + th, std::string(k) + "/ours/" + th + "/" + s,
                           "Bayer8->RGB8/ours/" + th + "/" + s, 1 / 1.2);
            }
            PrintRatio("Bayer12p->BGRa8 vs Bayer12p->RGB8 per pixel, " + th, "Bayer12p->BGRa8/ours/" + th + "/" + s,
                       "Bayer12p->RGB8/ours/" + th + "/" + s, 1 / 1.2);
            PrintRatio("Bayer12->RGBa12 vs Bayer12->RGB12 per pixel, " + th, "Bayer12->RGBa12/ours/" + th + "/" + s,
                       "Bayer12->RGB12/ours/" + th + "/" + s, 1 / 1.2);
            PrintRatio("LUT-RGBa8 vs LUT-RGB8 per pixel, " + th, "LUT-RGBa8/ours-inplace/" + th + "/" + s,
                       "LUT-RGB8/ours-inplace/" + th + "/" + s, 1 / 1.2);
        }
        for (const Conversion& c : kConversions) {
            const std::string kernel = c.name;
            if (kernel.rfind("Bayer", 0) == 0) {
                continue;
            }
            const double target = kernel.rfind("Unpack", 0) == 0 ? 0.8 : 0.5;
            for (const char* t : {"1thread", "allthreads"}) {
                const std::string th = t;
                PrintRatio(kernel + " vs memcpy of its output, " + th, kernel + "/ours/" + th + "/" + s,
                           "memcpy-" + std::to_string(c.outBytes) + "Bpp/" + th + "/" + s, target);
            }
        }
        for (const auto& format : kTransformFormats) {
            const std::string f = FindFormat(format.first)->name;
            const std::string memcpyName = "memcpy-" + std::to_string(format.second) + "Bpp/";
            for (const char* t : {"1thread", "allthreads"}) {
                const std::string th = t;
                for (const char* turn : {"Rotate90-", "Rotate270-", "Transpose-"}) {
                    PrintRatio(turn + f + " vs memcpy of the same bytes, " + th, turn + f + "/ours/" + th + "/" + s,
                               memcpyName + th + "/" + s, 0.5);
                }
                for (const char* mirror : {"MirrorLR-", "MirrorUD-"}) {
                    PrintRatio(mirror + f + " (in place) vs memcpy of the same bytes, " + th,
                               mirror + f + "/ours-inplace/" + th + "/" + s, memcpyName + th + "/" + s, 0.5);
                }
            }
        }
        for (const char* t : {"1thread", "allthreads"}) {
            const std::string th = t;
            for (const auto& format : kTransformFormats) {
                const std::string fs = FindFormat(format.first)->name;
                for (const char* mirror : {"MirrorLR-", "MirrorUD-"}) {
                    PrintRatio(mirror + fs + " vs cv::flip (both in place), " + th,
                               mirror + fs + "/ours-inplace/" + th + "/" + s,
                               mirror + fs + "/opencv-inplace/" + th + "/" + s, 1.0);
                }
                for (const char* turn : {"Rotate90-", "Rotate270-"}) {
                    PrintRatio(turn + fs + " vs cv::rotate, " + th, turn + fs + "/ours/" + th + "/" + s,
                               turn + fs + "/opencv/" + th + "/" + s, 1.0);
                }
                PrintRatio("LUT-" + fs + " vs cv::LUT (both in place), " + th, "LUT-" + fs + "/ours-inplace/" + th + "/" + s,
                           "LUT-" + fs + "/opencv-inplace/" + th + "/" + s, 1.0);
                PrintRatio("Histogram-" + fs + " vs cv::calcHist, " + th, "Histogram-" + fs + "/ours/" + th + "/" + s,
                           "Histogram-" + fs + "/opencv/" + th + "/" + s, 1.0);
            }
            PrintRatio("Swap-RGB8->BGR8 vs cv::cvtColor, " + th, "Swap-RGB8->BGR8/ours/" + th + "/" + s,
                       "Swap-RGB8->BGR8/opencv/" + th + "/" + s, 1.0);
        }
        PrintRatio("Bayer8->RGB8 C call (new output each) vs kernel, allthreads",
                   "Bayer8->RGB8/ours-api/allthreads/" + s, "Bayer8->RGB8/ours/allthreads/" + s, 0.0,
                   "(below 1: the cost of the output image)");
        PrintRatio("Bayer8->RGB8 fast vs scalar reference, 1thread", "Bayer8->RGB8/ours/1thread/" + s,
                   "Bayer8->RGB8/reference/1thread/" + s, 1.0);
        for (const char* f : {"RGB8", "BGRa8"}) {
            const std::string name = std::string("Display-Bayer8->") + f + "-rot90-gamma/ours/2threads/" + s;
            const double seconds = Seconds(name), cpu = Seconds(name, Clock::Cpu);
            if (seconds > 0) {
                const double fps = 1.0 / seconds;
                std::printf("  %-70s %7.1f fps (target >= 30) %s (CPU %.1f ms a frame, all threads)\n",
                            ("Display path Bayer8->" + std::string(f) + ", rotate 90, gamma 1.5, 2 threads").c_str(), fps,
                            fps >= 30 ? "ok  " : "MISS", cpu * 1e3);
            }
        }
    }
}

// For the rows on several threads: the CPU time of all of them, which a load on the machine does
// not lengthen as it does the wall time.
std::string CpuNote(const std::string& row) {
    if (!ProcessCpuRow(row)) {
        return "";
    }
    char text[64];
    std::snprintf(text, sizeof text, " (CPU %.2f ms, all threads)", Seconds(row, Clock::Cpu) * 1e3);
    return text;
}

// Each kernel at each level: the median time and the ratio to the level below (its time over
// this level's; under 1 the level is slower than the one below).
void PrintLevels() {
    if (gLevelKernels.empty()) {
        return;
    }
    std::printf("\nLevels at %s (1thread rows: CPU time of the calling thread, 2threads rows: wall time;\n"
                "medians of the repetitions; ratio = time of the level below / time of this level; \"same code\":\n"
                "the level has no kernel of its own for the operation and runs the level below's):\n",
                gLevelSize.c_str());
    int slower = 0, sameCodeSlower = 0;
    for (const std::string& kernel : gLevelKernels) {
        const std::size_t slash = kernel.rfind('/');
        const std::string name = kernel.substr(0, slash), threads = kernel.substr(slash + 1);
        double below = 0;
        const char* belowName = nullptr;
        for (SimdLevel level : Levels()) {
            const std::string row = "Level/" + name + "/" + LevelName(level) + "/" + threads + "/" + gLevelSize;
            const double seconds = Seconds(row);
            if (seconds <= 0) {
                continue;
            }
            if (below > 0) {
                const double ratio = below / seconds;
                const bool sameCode =
                    gLevelCode[kernel + "/" + LevelName(level)] == gLevelCode[kernel + "/" + belowName];
                // Within 5 % counts as equal; where both levels run the same code they differ
                // only by noise.
                const bool worse = ratio < 0.95;
                slower += worse && !sameCode ? 1 : 0;
                sameCodeSlower += worse && sameCode ? 1 : 0;
                const std::string note = sameCode ? std::string("same code as ") + belowName
                                                  : worse ? "SLOWER than the level below" : "";
                std::printf("  %-40s %-8s %9.2f ms  %6.2fx %s%s\n", (name + " " + threads).c_str(), LevelName(level),
                            seconds * 1e3, ratio, note.c_str(), CpuNote(row).c_str());
            } else {
                std::printf("  %-40s %-8s %9.2f ms          %s\n", (name + " " + threads).c_str(), LevelName(level),
                            seconds * 1e3, CpuNote(row).c_str());
            }
            below = seconds;
            belowName = LevelName(level);
        }
    }
    std::printf("  %d level rows slower than the level below with code of their own", slower);
    std::printf(" (%d more only by noise: the same code)\n", sameCodeSlower);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--sizes=", 8) == 0) {
            gSizes = argv[i] + 8;
        } else {
            args.push_back(argv[i]);
        }
    }
    // Nothing is timed unless every kernel computes what its reference does.
    int failures = VerifyOursAgainstReference();
#if TORV_IPL_BENCH_OPENCV
    failures += VerifyOursAgainstOpenCv();
#endif
    if (failures != 0) {
        std::printf("%d output checks failed; nothing was timed\n", failures);
        return 1;
    }
    std::printf("Every kernel matches its reference; %u threads for the allthreads rows\n", DefaultThreadCount());
    RegisterOurs();
    RegisterLevels();
#if TORV_IPL_BENCH_OPENCV
    RegisterOpenCv();
#endif
    // Repetitions in random order unless the command line says otherwise: a load that comes
    // and goes then falls on our kernels and their peers alike.
    std::string repetitions = "--benchmark_repetitions=3", interleave = "--benchmark_enable_random_interleaving=true";
    auto given = [&](const char* flag) {
        return std::any_of(args.begin() + 1, args.end(),
                           [flag](const char* arg) { return std::strncmp(arg, flag, std::strlen(flag)) == 0; });
    };
    if (!given("--benchmark_repetitions")) {
        args.push_back(&repetitions[0]);
    }
    if (!given("--benchmark_enable_random_interleaving")) {
        args.push_back(&interleave[0]);
    }
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    std::printf("Load average before the run: %s\n", LoadAverage().c_str());
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nLoad average after the run: %s\n", LoadAverage().c_str());
    PrintRatios();
    PrintLevels();
    benchmark::Shutdown();
    return 0;
}
