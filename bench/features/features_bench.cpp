// Costs of the feature model on the simulated colour camera 40001001.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include <QCoreApplication>

#include "libkelvane/features/feature.h"
#include "libkelvane/features/properties_cache.h"
#include "torv/core/device.h"
#include "torv/core/device_descriptor.h"
#include "torv/core/device_manager.h"
#include "torv/core/library.h"
#include "torv/core/nodes.h"
#include "torv/core/remote_device.h"

namespace {

using libkelvane::Feature;
using libkelvane::PropertiesCache;

struct Camera {
    Camera() {
        setenv("GENICAM_GENTL64_PATH", KELVANE_BENCH_PRODUCER_DIR, 1);
        torv::Library::Initialize();
        auto& manager = torv::DeviceManager::Instance();
        manager.Update(torv::DeviceManager::UpdatePolicy::ScanEnvironment, {});
        for (const auto& descriptor : manager.Devices()) {
            if (descriptor->SerialNumber() == "40001001") {
                device = descriptor->OpenDevice(torv::core::DeviceAccessType::Control);
            }
        }
        nodeMap = device->RemoteDevice()->NodeMaps().at(0);
    }
    std::shared_ptr<torv::core::Device> device;
    std::shared_ptr<torv::core::NodeMap> nodeMap;
};

Camera& camera() {
    static int argc = 1;
    static char name[] = "features_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    static Camera instance;
    return instance;
}

void PropertyQuery(benchmark::State& state, const char* nodeName) {
    PropertiesCache cache("[40001001]", camera().nodeMap, camera().nodeMap->FindNode(nodeName));
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.queryProperties());
    }
}
BENCHMARK_CAPTURE(PropertyQuery, ExposureTime, "ExposureTime")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PropertyQuery, PixelFormat, "PixelFormat")->Unit(benchmark::kMicrosecond);
// Every available entry selected once, with the facts of every selected feature.
BENCHMARK_CAPTURE(PropertyQuery, GainSelectorSweep, "GainSelector")->Unit(benchmark::kMicrosecond);

void CachedRoleRead(benchmark::State& state) {
    Feature root("[40001001]", "Root", nullptr);
    auto* exposure = new Feature("[40001001]", camera().nodeMap, camera().nodeMap->FindNode("ExposureTime"), nullptr,
                                 &root);
    for (auto _ : state) {
        benchmark::DoNotOptimize(exposure->data(Feature::ValueRole));
    }
}
BENCHMARK(CachedRoleRead);

// A write under the node-map lock with its journal entries and announcement.
void FeatureWrite(benchmark::State& state) {
    Feature root("[40001001]", "Root", nullptr);
    auto* exposure = new Feature("[40001001]", camera().nodeMap, camera().nodeMap->FindNode("ExposureTime"), nullptr,
                                 &root);
    double value = 1000.0;
    for (auto _ : state) {
        value = value == 1000.0 ? 2000.0 : 1000.0;
        benchmark::DoNotOptimize(exposure->setData(value));
    }
}
BENCHMARK(FeatureWrite)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
