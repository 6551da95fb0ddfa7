// Costs of the engine's main paths on a description of several thousand nodes.

#include <benchmark/benchmark.h>

#include "genicam/node_map.h"
#include "test_support.h"

namespace {

constexpr int kGroups = 400;  // about 6,000 nodes

// The text is generated on the first call and kept for the whole run, so maps loaded later pay
// only for parsing it.
const std::string& Description() {
    static const std::string text = genicam::test::Describe(genicam::test::LargeDescription(kGroups));
    return text;
}

// Each call builds a separate map with its own port of 400 * 16 + 64 = 6464 bytes, so no cached
// value or write carries over from one benchmark to another.
std::shared_ptr<genicam::NodeMap> LoadedMap() {
    return genicam::NodeMap::FromXml(Description(), std::make_shared<genicam::testing::MemoryPort>(kGroups * 16 + 64));
}

void BM_LoadDescription(benchmark::State& state) {
    // The returned pointer is a temporary, so tearing the map down is timed together with loading
    // it.
    for (auto _ : state) benchmark::DoNotOptimize(LoadedMap());
    state.SetLabel(std::to_string(LoadedMap()->NodeCount()) + " nodes");
}
BENCHMARK(BM_LoadDescription)->Unit(benchmark::kMillisecond);

void BM_FindNode(benchmark::State& state) {
    auto map = LoadedMap();
    for (auto _ : state) benchmark::DoNotOptimize(map->FindNode("Value200"));
}
BENCHMARK(BM_FindNode);

void BM_ReadCachedSelectedInteger(benchmark::State& state) {
    auto map = LoadedMap();
    // The reference points into the map, so the local map must stay alive through the loop. The
    // lookup happens before it and is not timed.
    genicam::Node& value = *map->FindNode("Value200");
    for (auto _ : state) benchmark::DoNotOptimize(value.GetIntValue());
}
BENCHMARK(BM_ReadCachedSelectedInteger);

void BM_ReadConverterBypassingCache(benchmark::State& state) {
    auto map = LoadedMap();
    genicam::Node& scaled = *map->FindNode("Scaled200");
    for (auto _ : state) benchmark::DoNotOptimize(scaled.GetFloatValue(genicam::CacheUse::Bypass));
}
BENCHMARK(BM_ReadConverterBypassingCache);

void BM_WriteMaskedField(benchmark::State& state) {
    auto map = LoadedMap();
    genicam::Node& field = *map->FindNode("FieldHigh200");
    std::int64_t v = 0;
    // The mask keeps the value within 0 to 255 while v goes on counting: 255 is followed by 256 &
    // 0xFF = 0. Consecutive writes therefore differ.
    for (auto _ : state) field.SetIntValue(v++ & 0xFF);
}
BENCHMARK(BM_WriteMaskedField);

void BM_AccessStatus(benchmark::State& state) {
    auto map = LoadedMap();
    genicam::Node& value = *map->FindNode("Value200");
    for (auto _ : state) benchmark::DoNotOptimize(value.GetAccessStatus());
}
BENCHMARK(BM_AccessStatus);

}  // namespace

BENCHMARK_MAIN();
