// The display path of one camera as the viewer runs it, on frames streamed from the simulated
// 20 MP BayerRG8 camera: each delivered buffer is demosaiced into the display format (RGB8 or
// BGRa8), turned by 90 degrees and gamma corrected (1.5) on 2 threads, then queued again.
//
// Prints, per display format, the processing time per frame (median, min, max) and the frames
// per second it allows, next to the rate at which the producer delivered. The producer renders
// its frames on the same machine, so its rate says nothing about the image library; the target
// (30 fps on 2 threads) is about the processing time.
//
// Usage: torv_display_stream_bench [frames per format, default 60]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "convert.h"
#include "measure.h"
#include "pixel_formats.h"
#include "sdk_session.h"
#include "thread_pool.h"
#include "transform.h"

using namespace torv_ipl_impl;

namespace {

const std::string kProducer = std::string(KELVANE_BENCH_PRODUCER_DIR) + "/kelvane_sim_u3v.cti";
const char* const kSerial = "50005001";  // the 20 MP BayerRG8 camera of the variants file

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

struct Image {
    std::vector<std::uint8_t> memory;
    ImageView view;
};

Image MakeImage(std::uint32_t format, std::uint32_t width, std::uint32_t height) {
    Image image;
    image.view.info = FindFormat(format);
    image.view.width = width;
    image.view.height = height;
    StorageSize(*image.view.info, width, &image.view.rowBytes);
    // On a 64-byte boundary, as the library allocates its images.
    image.memory.resize(image.view.rowBytes * height + 64);
    const std::size_t skip = (64 - reinterpret_cast<std::uintptr_t>(image.memory.data()) % 64) % 64;
    image.view.data = image.memory.data() + skip;
    return image;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Streams frames frames through the display path into format; returns false on a failure.
bool Run(torv_bench::SdkCamera& camera, std::uint32_t format, int frames) {
    const Exec twoThreads{false, 2};
    const auto tables = MakeGammaTables(1.5f);
    Image shown, turned;
    std::vector<double> processing;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        TORV_BUFFER* buffer = nullptr;
        if (TORV_DataStream_WaitForFinishedBuffer(camera.Stream(), 5000, &buffer) != 0) {
            std::printf("no frame within 5 s\n");
            return false;
        }
        void* base = nullptr;
        size_t width = 0, height = 0, offset = 0;
        unsigned long long pixelFormat = 0;
        torv_bench::SdkCamera::Check(TORV_Buffer_GetBasePtr(buffer, &base), "TORV_Buffer_GetBasePtr");
        torv_bench::SdkCamera::Check(TORV_Buffer_GetWidth(buffer, &width), "TORV_Buffer_GetWidth");
        torv_bench::SdkCamera::Check(TORV_Buffer_GetHeight(buffer, &height), "TORV_Buffer_GetHeight");
        torv_bench::SdkCamera::Check(TORV_Buffer_GetImageOffset(buffer, &offset), "TORV_Buffer_GetImageOffset");
        torv_bench::SdkCamera::Check(TORV_Buffer_GetPixelFormat(buffer, &pixelFormat), "TORV_Buffer_GetPixelFormat");
        if (pixelFormat != pf::BayerRG8) {
            std::printf("the camera delivered pixel format 0x%llx, not BayerRG8\n", pixelFormat);
            return false;
        }
        ImageView mosaic;
        mosaic.info = FindFormat(pf::BayerRG8);
        mosaic.width = static_cast<std::uint32_t>(width);
        mosaic.height = static_cast<std::uint32_t>(height);
        mosaic.rowBytes = width;
        mosaic.data = static_cast<std::uint8_t*>(base) + offset;
        if (shown.memory.empty()) {
            shown = MakeImage(format, mosaic.width, mosaic.height);
            turned = MakeImage(format, mosaic.height, mosaic.width);
        }
        const auto begin = std::chrono::steady_clock::now();
        ConvertPixels(mosaic, shown.view, twoThreads);
        RotateQuarter(shown.view, turned.view, true, twoThreads);
        ApplyGamma(turned.view, *tables, twoThreads);
        processing.push_back(Seconds(std::chrono::steady_clock::now() - begin));
        torv_bench::SdkCamera::Check(TORV_DataStream_QueueBuffer(camera.Stream(), buffer), "TORV_DataStream_QueueBuffer");
    }
    const double total = Seconds(std::chrono::steady_clock::now() - start);
    std::sort(processing.begin(), processing.end());
    const double median = processing[processing.size() / 2];
    std::printf("%-6s %4d frames %zux%u: processing median %6.1f ms (min %6.1f, max %6.1f) = %5.1f fps %s; "
                "delivered %5.1f fps\n",
                FindFormat(format)->name, frames, std::size_t(shown.view.width), shown.view.height, median * 1e3,
                processing.front() * 1e3, processing.back() * 1e3, 1.0 / median, 1.0 / median >= 30 ? "ok  " : "MISS",
                frames / total);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    // The 20 MP camera comes from the producer's variants file unless a configuration is given.
    setenv("KELVANE_SIM_U3V_CONFIG", KELVANE_BENCH_U3V_VARIANTS, 0);
    std::printf("Load average before: %s\n", LoadAverage().c_str());
    try {
        torv_bench::SdkCamera camera(kProducer, "usb0", kSerial);
        camera.SetFloat("AcquisitionFrameRate", 60.0);
        camera.StartStreaming(4);
        bool ok = true;
        for (std::uint32_t format : {pf::RGB8, pf::BGRa8}) {
            ok = ok && Run(camera, format, frames);
        }
        camera.StopStreaming();
        std::printf("Load average after: %s\n", LoadAverage().c_str());
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::printf("failed: %s\n", e.what());
        return 1;
    }
}
