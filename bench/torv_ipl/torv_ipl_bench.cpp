// Megapixels per second of the image library's kernels at 5, 12 and 20 MP, single-threaded and
// with the whole pool, against memcpy of the output bytes and the same operations in OpenCV.
// After the run a table of ratios shows the targets:
//  - Bayer8 -> RGB8 at least as fast as OpenCV on one thread and faster with all threads;
//  - streaming kernels (copy, unpack, shift, mirror, channel swap) >= 50% of one-thread memcpy,
//    shown twice: the kernel on one thread, and on all threads as the library runs it;
//  - flip, rotate, LUT and histogram no slower than OpenCV at the same thread count.
// The machine may be shared: unless told otherwise the run repeats every benchmark three times
// in random order and the table takes medians. One-thread rows compare the CPU time of the
// calling thread (time the system gave to other programs does not count against either side);
// all-thread rows compare wall time. The load average is printed before and after.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "convert.h"
#include "simd.h"
#include "measure.h"
#include "pixel_formats.h"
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

struct Buffer {
    std::vector<std::uint8_t> memory;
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

void Register(const std::string& name, std::uint64_t pixels, Body body) {
    benchmark::RegisterBenchmark(name.c_str(), [pixels, body](benchmark::State& state) {
        for (auto _ : state) {
            body();
            benchmark::ClobberMemory();
        }
        state.counters["Mpx/s"] = benchmark::Counter(double(pixels) * double(state.iterations()) / 1e6,
                                                     benchmark::Counter::kIsRate);
    })->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(0.3);
}

const char* ThreadName(unsigned threads) { return threads == 1 ? "1thread" : "allthreads"; }

struct Conversion {
    const char* name;
    std::uint32_t in, out;
};
const Conversion kConversions[] = {
    {"Bayer8->RGB8", pf::BayerRG8, pf::RGB8},       {"Bayer8->Mono8", pf::BayerRG8, pf::Mono8},
    {"Bayer12p->RGB8", pf::BayerRG12p, pf::RGB8},   {"Copy-RGB8", pf::RGB8, pf::RGB8},
    {"Unpack-Mono12p->Mono8", pf::Mono12p, pf::Mono8}, {"Unpack-Mono10g40->Mono8", pf::Mono10g40, pf::Mono8},
    {"Unpack-Mono10p->Mono10", pf::Mono10p, pf::Mono10}, {"Shift-Mono12->Mono8", pf::Mono12, pf::Mono8},
    {"Shift-RGB12->RGB8", pf::RGB12, pf::RGB8},     {"Swap-RGB8->BGR8", pf::RGB8, pf::BGR8},
};

// Images kept alive for the whole run, keyed by what they hold.
std::map<std::string, Buffer> gImages;
Buffer& Image(const std::string& key, std::uint32_t format, const Size& size, bool random) {
    auto it = gImages.find(key);
    if (it == gImages.end()) {
        it = gImages.emplace(key, MakeBuffer(format, size.width, size.height, random)).first;
    }
    return it->second;
}

void RegisterOurs() {
    for (const Size& size : kSizes) {
        const std::uint64_t pixels = std::uint64_t(size.width) * size.height;
        for (unsigned threads : {1u, 0u}) {
            const Exec exec{false, threads};
            const std::string suffix = std::string("/") + ThreadName(threads) + "/" + size.name;
            for (const Conversion& c : kConversions) {
                Buffer* in = &Image(std::string("in") + c.name + size.name, c.in, size, true);
                Buffer* out = &Image(std::string("out") + c.name + size.name, c.out, size, false);
                Register(std::string(c.name) + "/ours" + suffix, pixels,
                         [in, out, exec] { ConvertPixels(in->view, out->view, exec); });
            }
            for (std::uint32_t format : {pf::Mono8, pf::RGB8}) {
                const std::string f = FindFormat(format)->name;
                Buffer* image = &Image("img" + f + size.name, format, size, true);
                Buffer* turned = &Image("turned" + f + size.name, format, Size{size.name, size.height, size.width}, false);
                Register("MirrorLR-" + f + "/ours-inplace" + suffix, pixels,
                         [image, exec] { MirrorLeftRight(image->view, exec); });
                Register("MirrorUD-" + f + "/ours-inplace" + suffix, pixels,
                         [image, exec] { MirrorUpDown(image->view, exec); });
                Register("Rotate90-" + f + "/ours" + suffix, pixels,
                         [image, turned, exec] { RotateQuarter(image->view, turned->view, true, exec); });
                auto tables = MakeGammaTables(1.8f);
                Register("LUT-" + f + "/ours-inplace" + suffix, pixels,
                         [image, tables, exec] { ApplyGamma(image->view, *tables, exec); });
                // The lookups above change their image in place; the histogram gets random pixels of
                // its own, like the peer's.
                Buffer* counted = &Image("hist" + f + size.name, format, size, true);
                Register("Histogram-" + f + "/ours" + suffix, pixels, [counted, exec] {
                    benchmark::DoNotOptimize(ComputeHistogram(counted->view, exec));
                });
                // A flat image (one value everywhere), the worst case for counting.
                Buffer* flat = &Image("flat" + f + size.name, format, size, false);
                Register("HistogramFlat-" + f + "/ours" + suffix, pixels, [flat, exec] {
                    benchmark::DoNotOptimize(ComputeHistogram(flat->view, exec));
                });
            }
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
        // The physical limit: copying the output bytes of each kernel on one thread.
        for (unsigned bytesPerPixel : {1u, 2u, 3u}) {
            const std::uint64_t bytes = pixels * bytesPerPixel;
            auto src = std::make_shared<std::vector<std::uint8_t>>(bytes, 1);
            auto dst = std::make_shared<std::vector<std::uint8_t>>(bytes, 2);
            Register("memcpy-" + std::to_string(bytesPerPixel) + "Bpp/1thread/" + size.name, pixels,
                     [src, dst] { std::memcpy(dst->data(), src->data(), src->size()); });
        }
    }
}

#if TORV_IPL_BENCH_OPENCV

// OpenCV names Bayer patterns differently from PFNC; find the code that turns our BayerRG
// (red at the top-left) into the right colours instead of assuming it.
int OpenCvCodeForBayerRG() {
    cv::Mat mosaic(8, 8, CV_8UC1);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool redX = x % 2 == 0, redY = y % 2 == 0;
            mosaic.at<std::uint8_t>(y, x) = redX && redY ? 200 : (!redX && !redY ? 50 : 100);
        }
    }
    const int codes[] = {cv::COLOR_BayerBG2RGB, cv::COLOR_BayerGB2RGB, cv::COLOR_BayerRG2RGB, cv::COLOR_BayerGR2RGB};
    const char* names[] = {"COLOR_BayerBG2RGB", "COLOR_BayerGB2RGB", "COLOR_BayerRG2RGB", "COLOR_BayerGR2RGB"};
    for (int i = 0; i < 4; ++i) {
        cv::Mat rgb;
        cv::cvtColor(mosaic, rgb, codes[i]);
        const cv::Vec3b centre = rgb.at<cv::Vec3b>(4, 4);
        if (centre[0] == 200 && centre[1] == 100 && centre[2] == 50) {
            std::printf("OpenCV peer: PFNC BayerRG8 matches %s (checked on a synthetic mosaic)\n", names[i]);
            return codes[i];
        }
    }
    std::printf("OpenCV peer: no Bayer code reproduces PFNC BayerRG8; demosaic comparison skipped\n");
    return -1;
}

void RegisterOpenCv() {
    const int bayerCode = OpenCvCodeForBayerRG();
    for (const Size& size : kSizes) {
        const std::uint64_t pixels = std::uint64_t(size.width) * size.height;
        const int h = int(size.height), w = int(size.width);
        auto mono = std::make_shared<cv::Mat>(h, w, CV_8UC1);
        auto rgb = std::make_shared<cv::Mat>(h, w, CV_8UC3);
        cv::randu(*mono, 0, 256);
        cv::randu(*rgb, cv::Scalar::all(0), cv::Scalar::all(256));
        auto outMono = std::make_shared<cv::Mat>(h, w, CV_8UC1);
        auto outRgb = std::make_shared<cv::Mat>(h, w, CV_8UC3);
        auto lut = std::make_shared<cv::Mat>(1, 256, CV_8UC1);
        for (int i = 0; i < 256; ++i) {
            lut->at<std::uint8_t>(i) = static_cast<std::uint8_t>(255 - i);
        }
        for (unsigned threads : {1u, 0u}) {
            const std::string suffix = std::string("/") + ThreadName(threads) + "/" + size.name;
            const int cvThreads = threads == 1 ? 1 : -1;
            auto run = [cvThreads](const std::function<void()>& f) {
                return [cvThreads, f] {
                    cv::setNumThreads(cvThreads);
                    f();
                };
            };
            if (bayerCode >= 0) {
                Register("Bayer8->RGB8/opencv" + suffix, pixels,
                         run([=] { cv::cvtColor(*mono, *outRgb, bayerCode); }));
            }
            Register("Swap-RGB8->BGR8/opencv" + suffix, pixels,
                     run([=] { cv::cvtColor(*rgb, *outRgb, cv::COLOR_RGB2BGR); }));
            for (auto image : {std::make_pair(std::string("Mono8"), std::make_pair(mono, outMono)),
                               std::make_pair(std::string("RGB8"), std::make_pair(rgb, outRgb))}) {
                auto src = image.second.first;
                auto dst = image.second.second;
                Register("MirrorLR-" + image.first + "/opencv" + suffix, pixels, run([=] { cv::flip(*src, *dst, 1); }));
                Register("MirrorUD-" + image.first + "/opencv" + suffix, pixels, run([=] { cv::flip(*src, *dst, 0); }));
                Register("Rotate90-" + image.first + "/opencv" + suffix, pixels,
                         run([=] { cv::rotate(*src, *dst, cv::ROTATE_90_COUNTERCLOCKWISE); }));
                Register("LUT-" + image.first + "/opencv" + suffix, pixels, run([=] { cv::LUT(*src, *lut, *dst); }));
                Register("Histogram-" + image.first + "/opencv" + suffix, pixels, run([=] {
                    const int channels = src->channels();
                    std::vector<cv::Mat> hists(channels);
                    for (int c = 0; c < channels; ++c) {
                        const int histSize = 256;
                        const float range[] = {0, 256};
                        const float* ranges[] = {range};
                        cv::calcHist(src.get(), 1, &c, cv::Mat(), hists[c], 1, &histSize, ranges);
                    }
                    benchmark::DoNotOptimize(hists);
                }));
            }
        }
    }
}

#endif

enum class Clock { ByThreads, Wall };

// The median time of a benchmark: by default wall time when it ran on all threads and the CPU
// time of its one thread otherwise.
double Seconds(const std::string& name, Clock clock = Clock::ByThreads) {
    const bool oneThread = name.find("/1thread/") != std::string::npos;
    const auto& table = oneThread && clock == Clock::ByThreads ? gCpuSeconds : gRealSeconds;
    const auto it = table.find(name);
    if (it == table.end() || it->second.empty()) {
        return 0.0;
    }
    std::vector<double> times = it->second;
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// ratio > 1 means the first is faster.
void PrintRatio(const std::string& what, const std::string& ours, const std::string& peer, double target,
                const char* note = "") {
    const double a = Seconds(ours), b = Seconds(peer);
    if (a <= 0 || b <= 0) {
        return;
    }
    const double ratio = b / a;
    std::printf("  %-66s %7.2f  (target >= %.2f) %s %s\n", what.c_str(), ratio, target,
                ratio >= target ? "ok  " : "MISS", note);
}

void PrintRatios() {
    std::printf("\nRatios (peer time / our time; above 1 means ours is faster; 1thread rows: CPU time of the\n"
                "calling thread, allthreads rows: wall time; medians of the repetitions):\n");
    for (const Size& size : kSizes) {
        const std::string s = size.name;
        std::printf(" %s\n", size.name);
        for (const char* t : {"1thread", "allthreads"}) {
            const std::string th = t;
            PrintRatio("Bayer8->RGB8 vs OpenCV cvtColor, " + th, "Bayer8->RGB8/ours/" + th + "/" + s,
                       "Bayer8->RGB8/opencv/" + th + "/" + s, th == "1thread" ? 1.0 : 1.0);
        }
        const struct {
            const char* kernel;
            const char* suffix;
            unsigned outBytes;
        } streaming[] = {{"Copy-RGB8", "/ours", 3},
                         {"Unpack-Mono12p->Mono8", "/ours", 1},
                         {"Unpack-Mono10g40->Mono8", "/ours", 1},
                         {"Unpack-Mono10p->Mono10", "/ours", 2},
                         {"Shift-Mono12->Mono8", "/ours", 1},
                         {"Shift-RGB12->RGB8", "/ours", 3},
                         {"Swap-RGB8->BGR8", "/ours", 3},
                         {"MirrorLR-Mono8", "/ours-inplace", 1},
                         {"MirrorLR-RGB8", "/ours-inplace", 3},
                         {"MirrorUD-Mono8", "/ours-inplace", 1},
                         {"MirrorUD-RGB8", "/ours-inplace", 3}};
        for (const auto& k : streaming) {
            const std::string memcpyName = "memcpy-" + std::to_string(k.outBytes) + "Bpp/1thread/" + s;
            PrintRatio(std::string(k.kernel) + " 1thread vs memcpy of its output 1thread",
                       std::string(k.kernel) + k.suffix + "/1thread/" + s, memcpyName, 0.5);
            // As the library runs it: the pool splits large images over every thread. memcpy
            // on its one thread (wall time, like the kernel's).
            const double memcpyWall = Seconds(memcpyName, Clock::Wall);
            const double kernelWall = Seconds(std::string(k.kernel) + k.suffix + "/allthreads/" + s);
            if (memcpyWall > 0 && kernelWall > 0) {
                const double ratio = memcpyWall / kernelWall;
                std::printf("  %-66s %7.2f  (target >= %.2f) %s\n",
                            (std::string(k.kernel) + " allthreads vs memcpy of its output 1thread").c_str(), ratio,
                            0.5, ratio >= 0.5 ? "ok  " : "MISS");
            }
        }
        for (const char* t : {"1thread", "allthreads"}) {
            const std::string th = t;
            for (const char* f : {"Mono8", "RGB8"}) {
                const std::string fs = f;
                PrintRatio("MirrorLR-" + fs + " vs cv::flip, " + th, "MirrorLR-" + fs + "/ours-inplace/" + th + "/" + s,
                           "MirrorLR-" + fs + "/opencv/" + th + "/" + s, 1.0, "(ours in place, OpenCV not)");
                PrintRatio("MirrorUD-" + fs + " vs cv::flip, " + th, "MirrorUD-" + fs + "/ours-inplace/" + th + "/" + s,
                           "MirrorUD-" + fs + "/opencv/" + th + "/" + s, 1.0, "(ours in place, OpenCV not)");
                PrintRatio("Rotate90-" + fs + " vs cv::rotate, " + th, "Rotate90-" + fs + "/ours/" + th + "/" + s,
                           "Rotate90-" + fs + "/opencv/" + th + "/" + s, 1.0);
                PrintRatio("LUT-" + fs + " vs cv::LUT, " + th, "LUT-" + fs + "/ours-inplace/" + th + "/" + s,
                           "LUT-" + fs + "/opencv/" + th + "/" + s, 1.0, "(ours in place, OpenCV not)");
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
    }
}

}  // namespace

int main(int argc, char** argv) {
    RegisterOurs();
#if TORV_IPL_BENCH_OPENCV
    RegisterOpenCv();
#endif
    // Repetitions in random order unless the command line says otherwise: a load that comes
    // and goes then falls on our kernels and their peers alike.
    std::vector<char*> args(argv, argv + argc);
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
    benchmark::Shutdown();
    return 0;
}
