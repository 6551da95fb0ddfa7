// What the SDK adds on top of the layers below it, measured in one run on one machine:
//  - per frame: TORV_DataStream_WaitForFinishedBuffer + TORV_DataStream_QueueBuffer against the
//    producer's EventGetData (new-buffer event) + DSQueueBuffer, on the same simulated camera;
//  - per cached integer read: TORV_IntegerNode_GetValue against genicam::Node::GetIntValue on a
//    node map loaded from the same description over a memory port, and over the producer's port
//    (the camera's registers are NoCache, so only then is the port traffic the same).
// A summary after the table gives each overhead, the ratio and whether it meets its target.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "direct_session.h"
#include "genicam/testing/memory_port.h"
#include "sdk_session.h"

namespace torv_bench {
namespace {

const std::string kProducer = std::string(KELVANE_BENCH_PRODUCER_DIR) + "/kelvane_sim_gev.cti";
const char* const kInterface = "eth0";
const char* const kSerial = "40001002";      // the basic mono camera streams
const char* const kReadSerial = "40001001";  // the full colour camera has the constant node too

// A small image at the camera's highest rate, so frames are never what the consumer waits for.
constexpr long long kWidth = 64;
constexpr long long kHeight = 64;
constexpr double kFrameRate = 1000.0;
constexpr size_t kBuffers = 16;
constexpr int kReadyBatches = 150;  // 2400 frames timed per path
constexpr int kLiveFrames = 1500;

constexpr double kFrameTargetNs = 5000.0;
constexpr double kReadTargetNs = 1000.0;

// The two ways of taking a filled buffer and giving it back, behind one face.
class DirectFrames {
public:
    DirectFrames() : camera_(kProducer, kInterface, kSerial) {
        genicam::NodeMap& remote = camera_.Remote();
        remote.FindNode("Width")->SetIntValue(kWidth);
        remote.FindNode("Height")->SetIntValue(kHeight);
        remote.FindNode("AcquisitionFrameRate")->SetFloatValue(kFrameRate);
        camera_.StartStreaming(kBuffers);
    }
    // Takes the next filled buffer and queues it again; false when none came within timeout.
    bool Cycle(std::uint64_t timeoutMs) {
        const GenTlTable& api = camera_.Api();
        EVENT_NEW_BUFFER_DATA delivered{};
        size_t size = sizeof delivered;
        if (api.EventGetData(camera_.NewBufferEvent(), &delivered, &size, timeoutMs) != GC_ERR_SUCCESS) {
            return false;
        }
        return api.DSQueueBuffer(camera_.Stream(), delivered.BufferHandle) == GC_ERR_SUCCESS;
    }
    std::uint64_t Delivered() const { return camera_.Delivered(); }

private:
    DirectCamera camera_;
};

class SdkFrames {
public:
    SdkFrames() : camera_(kProducer, kInterface, kSerial) {
        camera_.SetInteger("Width", kWidth);
        camera_.SetInteger("Height", kHeight);
        camera_.SetFloat("AcquisitionFrameRate", kFrameRate);
        camera_.StartStreaming(kBuffers);
    }
    bool Cycle(std::uint64_t timeoutMs) {
        TORV_BUFFER* buffer = nullptr;
        if (TORV_DataStream_WaitForFinishedBuffer(camera_.Stream(), timeoutMs, &buffer) != 0) {
            return false;
        }
        return TORV_DataStream_QueueBuffer(camera_.Stream(), buffer) == 0;
    }
    std::uint64_t Delivered() { return camera_.Delivered(); }

private:
    SdkCamera camera_;
};

// Waits, untimed, until count more frames than taken have been delivered.
template <typename Frames>
bool AwaitDelivered(Frames& frames, std::uint64_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (frames.Delivered() < count) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

// Method 1: the camera fills every queued buffer while the clock is stopped; then all of them
// are taken (time-out 0, so a wait can never be part of the figure) and queued again under the
// clock. The time per iteration is the time of the batch divided by its frames.
template <typename Frames>
void FrameReady(benchmark::State& state) {
    try {
        Frames frames;
        std::uint64_t taken = 0;
        for (auto _ : state) {
            if (!AwaitDelivered(frames, taken + kBuffers)) {
                state.SkipWithError("the camera stopped delivering frames");
                break;
            }
            bool ok = true;
            const auto start = std::chrono::steady_clock::now();
            for (size_t i = 0; i < kBuffers; ++i) {
                ok &= frames.Cycle(0);
            }
            const auto stop = std::chrono::steady_clock::now();
            if (!ok) {
                state.SkipWithError("a delivered buffer was not ready to take");
                break;
            }
            taken += kBuffers;
            state.SetIterationTime(std::chrono::duration<double>(stop - start).count() / kBuffers);
        }
        state.SetLabel("per frame, buffers already filled");
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

// Method 2: live streaming at the camera's rate with blocking waits. Real time is the frame
// period; the CPU column is this thread's own CPU time per frame, wake-ups included.
template <typename Frames>
void FrameLive(benchmark::State& state) {
    try {
        Frames frames;
        for (auto _ : state) {
            if (!frames.Cycle(5000)) {
                state.SkipWithError("no frame within 5 s");
                break;
            }
        }
        state.SetLabel("per frame, blocking waits; read the CPU column");
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

BENCHMARK_TEMPLATE(FrameReady, DirectFrames)
    ->Name("Frame/ready/direct_gentl")->UseManualTime()->Iterations(kReadyBatches)->Repetitions(3)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(FrameReady, SdkFrames)
    ->Name("Frame/ready/sdk")->UseManualTime()->Iterations(kReadyBatches)->Repetitions(3)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(FrameLive, DirectFrames)
    ->Name("Frame/live/direct_gentl")->Iterations(kLiveFrames)->Repetitions(3)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(FrameLive, SdkFrames)
    ->Name("Frame/live/sdk")->Iterations(kLiveFrames)->Repetitions(3)->Unit(benchmark::kMicrosecond);

// The camera's description and a copy of its registers, fetched once straight from the producer.
struct CameraImage {
    std::vector<unsigned char> description;
    std::shared_ptr<genicam::testing::MemoryPort> registers;
};

const CameraImage& Image() {
    static const CameraImage image = [] {
        constexpr size_t kRegisterSpace = 0x10000;  // every feature register lies below the description
        CameraImage result;
        DirectCamera camera(kProducer, kInterface, kReadSerial);
        result.description = camera.Description();
        result.registers = std::make_shared<genicam::testing::MemoryPort>(kRegisterSpace);
        for (std::uint64_t address = 0; address < kRegisterSpace; address += 4) {
            std::uint32_t word = 0;
            try {
                camera.ReadRemote(address, &word, sizeof word);
            } catch (const std::exception&) {
                continue;  // holes in the camera's map read as zero
            }
            result.registers->Poke(address, &word, sizeof word);
        }
        return result;
    }();
    return image;
}

void ReadEngine(benchmark::State& state, const char* name) {
    try {
        const CameraImage& image = Image();
        auto map = genicam::NodeMap::FromDescription(image.description.data(), image.description.size());
        map->ConnectPort(image.registers);
        genicam::Node& node = *map->FindNode(name);
        node.GetIntValue();  // fills the cache
        for (auto _ : state) {
            benchmark::DoNotOptimize(node.GetIntValue(genicam::CacheUse::UseCache));
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

// The same engine over the producer's own port: the port traffic of a NoCache register is then
// the same as the SDK's, which leaves the SDK's own cost in the difference.
void ReadEngineOnProducer(benchmark::State& state, const char* name) {
    try {
        DirectCamera camera(kProducer, kInterface, kReadSerial);
        genicam::Node& node = *camera.Remote().FindNode(name);
        node.GetIntValue();
        for (auto _ : state) {
            benchmark::DoNotOptimize(node.GetIntValue(genicam::CacheUse::UseCache));
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

void ReadSdk(benchmark::State& state, const char* name) {
    try {
        SdkCamera camera(kProducer, kInterface, kReadSerial);
        TORV_INTEGER_NODE* node = nullptr;
        SdkCamera::Check(TORV_Node_ToIntegerNode(camera.RemoteNode(name), &node), "TORV_Node_ToIntegerNode");
        long long value = 0;
        SdkCamera::Check(TORV_IntegerNode_GetValue(node, TORV_NODE_CACHE_USE_POLICY_USE_CACHE, &value),
                         "TORV_IntegerNode_GetValue");
        for (auto _ : state) {
            benchmark::DoNotOptimize(TORV_IntegerNode_GetValue(node, TORV_NODE_CACHE_USE_POLICY_USE_CACHE, &value));
            benchmark::DoNotOptimize(value);
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

// The camera's description marks every register NoCache, so "cached" reads of Width and
// PayloadSize still go to the port: the producer's for the SDK, plain memory for the engine.
// EventTest is a constant Integer, read with no port at all: the SDK's own cost alone.
BENCHMARK_CAPTURE(ReadEngine, EventTest, "EventTest")->Name("Read/EventTest/engine")->Repetitions(3);
BENCHMARK_CAPTURE(ReadSdk, EventTest, "EventTest")->Name("Read/EventTest/sdk")->Repetitions(3);
BENCHMARK_CAPTURE(ReadEngine, Width, "Width")->Name("Read/Width/engine")->Repetitions(3);
BENCHMARK_CAPTURE(ReadEngineOnProducer, Width, "Width")->Name("Read/Width/engine_producer_port")->Repetitions(3);
BENCHMARK_CAPTURE(ReadSdk, Width, "Width")->Name("Read/Width/sdk")->Repetitions(3);
BENCHMARK_CAPTURE(ReadEngine, PayloadSize, "PayloadSize")->Name("Read/PayloadSize/engine")->Repetitions(3);
BENCHMARK_CAPTURE(ReadEngineOnProducer, PayloadSize, "PayloadSize")
    ->Name("Read/PayloadSize/engine_producer_port")->Repetitions(3);
BENCHMARK_CAPTURE(ReadSdk, PayloadSize, "PayloadSize")->Name("Read/PayloadSize/sdk")->Repetitions(3);

// The console table, then each SDK figure against its baseline.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) {
                continue;
            }
            const double toNs = 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            // Over repetitions the fastest counts: the machine's other load only ever adds time.
            const Figures measured{run.GetAdjustedRealTime() * toNs, run.GetAdjustedCPUTime() * toNs};
            const auto known = figures_.find(run.run_name.function_name);
            if (known == figures_.end()) {
                figures_.emplace(run.run_name.function_name, measured);
            } else {
                known->second.realNs = std::min(known->second.realNs, measured.realNs);
                known->second.cpuNs = std::min(known->second.cpuNs, measured.cpuNs);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nSDK overhead (SDK minus the layer below it, same camera, same run):\n");
        Compare("per frame, buffers already filled", "Frame/ready/sdk", "Frame/ready/direct_gentl", false,
                kFrameTargetNs);
        // Mostly the kernel's wake-up, which varies with the machine's load: shown, not judged.
        Compare("per frame, live streaming (CPU)", "Frame/live/sdk", "Frame/live/direct_gentl", true, 0,
                "kernel wake-ups dominate and vary with load");
        Compare("per read of a constant (EventTest)", "Read/EventTest/sdk", "Read/EventTest/engine", false,
                kReadTargetNs);
        // Against the memory port the difference also holds the producer's register read.
        Compare("per read of Width, memory port", "Read/Width/sdk", "Read/Width/engine", false, 0);
        Compare("per read of Width, same port", "Read/Width/sdk", "Read/Width/engine_producer_port", false,
                kReadTargetNs);
        Compare("per read of PayloadSize, memory port", "Read/PayloadSize/sdk", "Read/PayloadSize/engine", false, 0);
        Compare("per read of PayloadSize, same port", "Read/PayloadSize/sdk", "Read/PayloadSize/engine_producer_port",
                false, kReadTargetNs);
    }

private:
    struct Figures {
        double realNs = 0;
        double cpuNs = 0;
    };

    // A target of 0 shows the figures without judging them, for the reason given.
    void Compare(const char* what, const std::string& sdk, const std::string& base, bool cpu, double targetNs,
                 const char* whyNotJudged = "includes the producer's register read") {
        const auto s = figures_.find(sdk);
        const auto b = figures_.find(base);
        if (s == figures_.end() || b == figures_.end()) {
            std::printf("  %-38s not measured (a run failed or was filtered out)\n", what);
            return;
        }
        const double sdkNs = cpu ? s->second.cpuNs : s->second.realNs;
        const double baseNs = cpu ? b->second.cpuNs : b->second.realNs;
        const double overhead = sdkNs - baseNs;
        std::printf("  %-38s SDK %9.1f ns, below %9.1f ns, overhead %9.1f ns, ratio %5.2f", what, sdkNs, baseNs,
                    overhead, baseNs > 0 ? sdkNs / baseNs : 0.0);
        if (targetNs > 0) {
            std::printf(", target < %.0f ns: %s\n", targetNs, overhead < targetNs ? "met" : "MISSED");
        } else {
            std::printf(" (not judged: %s)\n", whyNotJudged);
        }
    }

    std::map<std::string, Figures> figures_;
};

}  // namespace
}  // namespace torv_bench

int main(int argc, char** argv) {
    std::printf(
        "Camera SDK overhead on the simulated GigE Vision camera %s (%lldx%lld Mono8, %.0f frames/s, %zu buffers).\n"
        "Frame/ready: the camera fills all buffers while the clock is stopped; then each is taken with time-out 0\n"
        "  and queued again under the clock, so no wait is measured; the figure is the time per frame.\n"
        "Frame/live: streaming with blocking waits; real time is the frame period, CPU is the calling thread's\n"
        "  CPU time per frame (wake-ups included).\n"
        "Read (camera %s): cached integer reads, the SDK's C call against the engine's node on a map of the same description\n"
        "  over a memory port holding a copy of the camera's registers. The description marks every register\n"
        "  NoCache, so Width and PayloadSize still reach a port (the producer's through the SDK, memory for the\n"
        "  engine); EventTest is a constant and reaches none, which leaves the SDK's own cost. The engine is also\n"
        "  run over the producer's port (engine_producer_port), the same traffic as the SDK's, for the judged figure.\n\n",
        torv_bench::kSerial, torv_bench::kWidth, torv_bench::kHeight, torv_bench::kFrameRate, torv_bench::kBuffers,
        torv_bench::kReadSerial);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    torv_bench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
