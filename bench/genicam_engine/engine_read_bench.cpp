// Cached and uncached reads of integers and access states on a description of several
// thousand nodes, alone and with a second thread reading the same map.

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "genicam/node_map.h"
#include "test_support.h"

namespace {

constexpr int kGroups = 400;  // about 5,600 nodes

// The generated description plus an Integer that forwards to a plain register and one that
// follows a register through a converter.
std::shared_ptr<genicam::NodeMap> LoadedMap() {
    static const std::string text = genicam::test::Describe(
        genicam::test::LargeDescription(kGroups) +
        "<Integer Name=\"Plain\"><pValue>RegA7</pValue></Integer>\n"
        "<IntConverter Name=\"Doubled\"><FormulaTo>FROM/2</FormulaTo><FormulaFrom>TO*2</FormulaFrom>"
        "<pValue>RegB7</pValue></IntConverter>\n");
    return genicam::NodeMap::FromXml(text, std::make_shared<genicam::testing::MemoryPort>(kGroups * 16 + 64));
}

void CachedRead(benchmark::State& state, const char* name) {
    auto map = LoadedMap();
    genicam::Node& node = *map->FindNode(name);
    for (auto _ : state) benchmark::DoNotOptimize(node.GetIntValue(genicam::CacheUse::UseCache));
}
BENCHMARK_CAPTURE(CachedRead, register_backed_integer, "Plain");
BENCHMARK_CAPTURE(CachedRead, int_register, "RegA7");
BENCHMARK_CAPTURE(CachedRead, selector_indexed_integer, "Value200");
BENCHMARK_CAPTURE(CachedRead, masked_field, "FieldHigh200");
BENCHMARK_CAPTURE(CachedRead, int_converter, "Doubled");

void BypassRead(benchmark::State& state, const char* name) {
    auto map = LoadedMap();
    genicam::Node& node = *map->FindNode(name);
    for (auto _ : state) benchmark::DoNotOptimize(node.GetIntValue(genicam::CacheUse::Bypass));
}
BENCHMARK_CAPTURE(BypassRead, register_backed_integer, "Plain");
BENCHMARK_CAPTURE(BypassRead, selector_indexed_integer, "Value200");

void AccessStatus(benchmark::State& state) {
    auto map = LoadedMap();
    genicam::Node& node = *map->FindNode("Value200");
    for (auto _ : state) benchmark::DoNotOptimize(node.GetAccessStatus());
}
BENCHMARK(AccessStatus);

// A read after each selector change: the price of invalidation plus one uncached evaluation.
void ReadAfterSelectorChange(benchmark::State& state) {
    auto map = LoadedMap();
    genicam::Node& selector = *map->FindNode("Sel200");
    genicam::Node& value = *map->FindNode("Value200");
    std::int64_t entry = 0;
    for (auto _ : state) {
        selector.SetCurrentEntryByValue(entry ^= 1);
        benchmark::DoNotOptimize(value.GetIntValue());
    }
}
BENCHMARK(ReadAfterSelectorChange);

// Cached reads while another thread reads other nodes of the same map: the lock is contended.
void CachedReadContended(benchmark::State& state) {
    auto map = LoadedMap();
    genicam::Node& value = *map->FindNode("Value200");
    genicam::Node& other = *map->FindNode("Value100");
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load(std::memory_order_relaxed)) benchmark::DoNotOptimize(other.GetIntValue());
    });
    for (auto _ : state) benchmark::DoNotOptimize(value.GetIntValue());
    stop = true;
    reader.join();
}
BENCHMARK(CachedReadContended);

}  // namespace

BENCHMARK_MAIN();
