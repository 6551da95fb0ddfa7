// How many frames per second the acquisition engine sustains from the simulated producer at its
// highest frame rate, what it costs in processor time per frame, and how many frames the
// producer lost for want of a buffer. The consumer takes each newest buffer and gives it back at
// once, as the image collector does, with 10 buffers and delivery strategy 1.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <pthread.h>
#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <ctime>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "torv/core/data_stream.h"
#include "torv/core/data_stream_descriptor.h"
#include "torv/core/device.h"
#include "torv/core/device_descriptor.h"
#include "torv/core/device_manager.h"
#include "torv/core/library.h"
#include "torv/core/node_map.h"
#include "torv/core/nodes.h"
#include "torv/core/remote_device.h"
#include "torv_common/acquisition_engine.h"

namespace {

std::set<int> Threads() {
    std::set<int> ids;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.') {
                ids.insert(std::atoi(entry->d_name));
            }
        }
        ::closedir(dir);
    }
    return ids;
}

// User plus system time of one thread of this process, in seconds.
double ThreadCpuSeconds(int tid) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        return 0.0;
    }
    char line[1024] = {};
    const size_t read = std::fread(line, 1, sizeof line - 1, file);
    std::fclose(file);
    line[read] = '\0';
    // Fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
    const char* rest = std::strrchr(line, ')');
    if (rest == nullptr) {
        return 0.0;
    }
    unsigned long utime = 0;
    unsigned long stime = 0;
    std::sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double ProcessCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void StreamFromCamera(benchmark::State& state, const char* serial) {
    torv::Library::Initialize();
    {
        torv::DeviceManager::Instance().Update(torv::DeviceManager::UpdatePolicy::ScanEnvironment, nullptr);
        std::shared_ptr<torv::core::Device> device;
        for (const auto& descriptor : torv::DeviceManager::Instance().Devices()) {
            if (descriptor->SerialNumber() == serial) {
                device = descriptor->OpenDevice(torv::core::DeviceAccessType::Control);
            }
        }
        if (!device) {
            state.SkipWithError("the benchmark camera is not on the GenTL path");
            torv::Library::Close();
            return;
        }
        const auto stream = device->DataStreams().at(0)->OpenDataStream();
        const auto map = device->RemoteDevice()->NodeMaps().at(0);
        map->FindNode<torv::core::nodes::FloatNode>("AcquisitionFrameRate")->SetValue(1000.0);
        torv_common::AcquisitionEngine engine(stream, 10);
        engine.SetAcquisitionStrategy(torv_common::AcquisitionEngine::AcquisitionStrategy::KeepNewest);

        const std::set<int> before = Threads();
        engine.StartAcquisition(std::numeric_limits<uint64_t>::max());
        std::set<int> started;
        for (int tid : Threads()) {
            if (before.count(tid) == 0) {
                started.insert(tid);
            }
        }
        // Warm up until frames flow.
        while (!engine.NextBuffer(1000)) {
        }
        std::map<int, double> threadStart;
        for (int tid : started) {
            threadStart[tid] = ThreadCpuSeconds(tid);
        }
        const auto statsStart = engine.GetStatistics();
        const uint64_t underrunsStart = stream->NumUnderruns();
        const double processStart = ProcessCpuSeconds();

        for (auto _ : state) {
            std::unique_ptr<torv_common::ReQueuingBuffer> buffer;
            while (!(buffer = engine.NextBuffer(10))) {
            }
            benchmark::DoNotOptimize(buffer->Buffer().get());
        }

        const double processCpu = ProcessCpuSeconds() - processStart;
        const auto statsEnd = engine.GetStatistics();
        const double frames = static_cast<double>(statsEnd.acquiredFrames - statsStart.acquiredFrames);
        // The engine's thread is the last one the start created (after the producer's own).
        double engineCpu = 0.0;
        if (!started.empty()) {
            const int engineThread = *started.rbegin();
            engineCpu = ThreadCpuSeconds(engineThread) - threadStart[engineThread];
        }
        state.counters["delivered_fps"] =
            benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
        state.counters["acquired_fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
        state.counters["process_cpu_ms_per_frame"] = frames > 0 ? processCpu * 1e3 / frames : 0.0;
        state.counters["engine_thread_us_per_frame"] = frames > 0 ? engineCpu * 1e6 / frames : 0.0;
        state.counters["underruns"] = static_cast<double>(stream->NumUnderruns() - underrunsStart);
        state.counters["megapixels"] =
            static_cast<double>(map->FindNode<torv::core::nodes::IntegerNode>("PayloadSize")->Value()) / 1e6;
        engine.StopAcquisition();
    }
    torv::DeviceManager::Instance().Reset(torv::DeviceManager::ResetPolicy::IgnoreOpenDevices);
    torv::Library::Close();
}

void BM_Engine5MP(benchmark::State& state) { StreamFromCamera(state, "60005001"); }
void BM_Engine20MP(benchmark::State& state) { StreamFromCamera(state, "60020001"); }

// Time-limited: the machine is shared.
BENCHMARK(BM_Engine5MP)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine20MP)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Only the project's producers, with the benchmark's cameras.
    ::setenv("GENICAM_GENTL64_PATH", KELVANE_BENCH_PRODUCER_DIR, 1);
    ::setenv("GENICAM_GENTL32_PATH", KELVANE_BENCH_PRODUCER_DIR, 1);
    ::setenv("KELVANE_SIM_U3V_CONFIG", KELVANE_BENCH_CAMERAS, 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
