// The engine on a camera-sized description of about 3 MB: loading it, cached and uncached
// integer reads, an enumeration write whose invalidation reaches every group, and a formula
// evaluated through a SwissKnife node.

#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>

#include "genicam/node_map.h"
#include "genicam/settings.h"
#include "genicam/testing/memory_port.h"

namespace {

constexpr int kGroups = 750;
constexpr std::size_t kGroupBytes = 64;

// Every group: a category, a selector over four indexed gain registers, an offset register whose
// address a selector formula picks, a converter, an integer and a float SwissKnife, a boolean and
// a string. Every float SwissKnife also reads the global SensorMode, so writing SensorMode
// invalidates one node per group and everything above it.
std::string GenerateDescription() {
    std::ostringstream x;
    x << R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="BenchCam" VendorName="Kelvane" StandardNameSpace="None"
    SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
    MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ToolTip="benchmark" ProductGuid="0" VersionGuid="0">
  <Port Name="Device"/>
  <Category Name="Root"><pFeature>SensorMode</pFeature>)";
    for (int g = 0; g < kGroups; ++g) x << "<pFeature>Group" << g << "</pFeature>";
    x << "</Category>\n"
      << R"(  <Enumeration Name="SensorMode"><EnumEntry Name="Normal"><Value>0</Value></EnumEntry>)"
      << R"(<EnumEntry Name="Fast"><Value>1</Value></EnumEntry><EnumEntry Name="Quiet"><Value>2</Value></EnumEntry>)"
      << R"(<pValue>SensorModeReg</pValue><Streamable>Yes</Streamable></Enumeration>)"
      << "\n"
      << R"(  <IntReg Name="SensorModeReg"><Address>0x0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>)"
      << "\n";
    for (int g = 0; g < kGroups; ++g) {
        const std::string s = std::to_string(g);
        const std::size_t base = kGroupBytes * std::size_t(g + 1);
        auto reg = [&](const std::string& name, std::size_t address, const char* kind = "IntReg") {
            x << "  <" << kind << " Name=\"" << name << "\"><Description>Register of " << name
              << "</Description><Address>0x" << std::hex << address << std::dec
              << "</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>"
              << "<Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></" << kind << ">\n";
        };
        x << "  <Category Name=\"Group" << s << "\"><DisplayName>Group " << s << "</DisplayName>"
          << "<pFeature>Mode" << s << "</pFeature><pFeature>Gain" << s << "</pFeature><pFeature>Offset" << s
          << "</pFeature><pFeature>Exposure" << s << "</pFeature><pFeature>Ratio" << s << "</pFeature>"
          << "<pFeature>Sum" << s << "</pFeature><pFeature>Enable" << s << "</pFeature><pFeature>Label" << s
          << "</pFeature></Category>\n";
        x << "  <Enumeration Name=\"Mode" << s << "\"><ToolTip>Selects the channel of group " << s << "</ToolTip>"
          << "<pSelected>Gain" << s << "</pSelected><pSelected>Offset" << s << "</pSelected>";
        for (int e = 0; e < 4; ++e) x << "<EnumEntry Name=\"Channel" << e << "\"><Value>" << e << "</Value></EnumEntry>";
        x << "<pValue>ModeReg" << s << "</pValue><Streamable>Yes</Streamable></Enumeration>\n";
        reg("ModeReg" + s, base);
        x << "  <Integer Name=\"Gain" << s << "\"><pIndex>Mode" << s << "</pIndex>";
        for (int e = 0; e < 4; ++e) x << "<pValueIndexed Index=\"" << e << "\">GainReg" << s << "_" << e << "</pValueIndexed>";
        x << "<Min>0</Min><Max>4095</Max><Inc>1</Inc><Representation>Linear</Representation>"
          << "<Streamable>Yes</Streamable></Integer>\n";
        for (int e = 0; e < 4; ++e) reg("GainReg" + s + "_" + std::to_string(e), base + 4 + 4 * std::size_t(e));
        x << "  <IntSwissKnife Name=\"OffsetAddress" << s << "\"><pVariable Name=\"M\">Mode" << s
          << "</pVariable><Formula>" << base + 20 << " + M*4</Formula></IntSwissKnife>\n"
          << "  <IntReg Name=\"Offset" << s << "\"><pAddress>OffsetAddress" << s
          << "</pAddress><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>"
          << "<Streamable>Yes</Streamable></IntReg>\n";
        reg("ExposureRaw" + s, base + 36);
        x << "  <Converter Name=\"Exposure" << s << "\"><pVariable Name=\"G\">Gain" << s << "</pVariable>"
          << "<FormulaTo>FROM*10</FormulaTo><FormulaFrom>TO/10 + G*0</FormulaFrom><pValue>ExposureRaw" << s
          << "</pValue><Unit>us</Unit><Slope>Increasing</Slope><Streamable>Yes</Streamable></Converter>\n"
          << "  <SwissKnife Name=\"Ratio" << s << "\"><pVariable Name=\"G\">Gain" << s << "</pVariable>"
          << "<pVariable Name=\"O\">Offset" << s << "</pVariable><pVariable Name=\"S\">SensorMode</pVariable>"
          << "<pVariable Name=\"E\">Exposure" << s << "</pVariable>"
          << "<Formula>(G + 1) / (O + 2) * (S = 1 ? 0.5 : 1.0) + SQRT(E + 4) - ATAN(G) * 0.25</Formula>"
          << "</SwissKnife>\n"
          << "  <IntSwissKnife Name=\"Sum" << s << "\"><pVariable Name=\"A\">Gain" << s << "</pVariable>"
          << "<pVariable Name=\"B\">Offset" << s << "</pVariable><Formula>(A + B) &amp; 0xFFFF</Formula></IntSwissKnife>\n";
        reg("EnableReg" + s, base + 40);
        x << "  <Boolean Name=\"Enable" << s << "\"><pValue>EnableReg" << s
          << "</pValue><OnValue>1</OnValue><OffValue>0</OffValue><Streamable>Yes</Streamable></Boolean>\n"
          << "  <StringReg Name=\"Label" << s << "\"><Address>0x" << std::hex << base + 44 << std::dec
          << "</Address><Length>16</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></StringReg>\n";
    }
    x << "</RegisterDescription>\n";
    return x.str();
}

const std::string& Description() {
    static const std::string text = GenerateDescription();
    return text;
}

struct Loaded {
    std::shared_ptr<genicam::testing::MemoryPort> port;
    std::shared_ptr<genicam::NodeMap> map;
};

Loaded Load() {
    Loaded l;
    l.port = std::make_shared<genicam::testing::MemoryPort>(kGroupBytes * (kGroups + 2));
    l.map = genicam::NodeMap::FromXml(Description(), l.port);
    return l;
}

void BM_LoadDescription(benchmark::State& state) {
    std::size_t nodes = 0;
    for (auto _ : state) {
        Loaded l = Load();
        nodes = l.map->NodeCount();
        benchmark::DoNotOptimize(l.map);
        state.PauseTiming();  // tearing the map down is not part of loading it
        l = Loaded{};
        state.ResumeTiming();
    }
    state.SetLabel(std::to_string(Description().size() / 1024) + " KiB, " + std::to_string(nodes) + " nodes");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(Description().size()));
}
BENCHMARK(BM_LoadDescription)->Unit(benchmark::kMillisecond);

// A selected integer: the selector picks one of four registers.
void BM_IntegerReadCached(benchmark::State& state) {
    Loaded l = Load();
    genicam::Node& gain = *l.map->FindNode("Gain700");
    gain.GetIntValue();
    for (auto _ : state) benchmark::DoNotOptimize(gain.GetIntValue());
}
BENCHMARK(BM_IntegerReadCached);

void BM_IntegerReadUncached(benchmark::State& state) {
    Loaded l = Load();
    genicam::Node& gain = *l.map->FindNode("Gain700");
    const std::size_t reads = l.port->Reads();
    for (auto _ : state) benchmark::DoNotOptimize(gain.GetIntValue(genicam::CacheUse::Bypass));
    state.counters["port_reads_per_read"] =
        double(l.port->Reads() - reads) / double(std::max<std::int64_t>(1, state.iterations()));
}
BENCHMARK(BM_IntegerReadUncached);

// Writing the global mode invalidates every group's float SwissKnife; the next read of any of
// them recomputes it.
void BM_EnumerationWriteFanOut(benchmark::State& state) {
    Loaded l = Load();
    genicam::Node& mode = *l.map->FindNode("SensorMode");
    const std::vector<genicam::Node*> entries = mode.Entries();
    for (int g = 0; g < kGroups; ++g) l.map->FindNode("Ratio" + std::to_string(g))->GetFloatValue();
    std::size_t i = 0;
    for (auto _ : state) mode.SetCurrentEntry(entries[++i % 2]);
    state.SetLabel(std::to_string(kGroups) + " dependent SwissKnifes");
}
BENCHMARK(BM_EnumerationWriteFanOut)->Unit(benchmark::kMicrosecond);

// The same write followed by reading one of the invalidated values.
void BM_EnumerationWriteThenDependentRead(benchmark::State& state) {
    Loaded l = Load();
    genicam::Node& mode = *l.map->FindNode("SensorMode");
    genicam::Node& ratio = *l.map->FindNode("Ratio700");
    const std::vector<genicam::Node*> entries = mode.Entries();
    std::size_t i = 0;
    for (auto _ : state) {
        mode.SetCurrentEntry(entries[++i % 2]);
        benchmark::DoNotOptimize(ratio.GetFloatValue());
    }
}
BENCHMARK(BM_EnumerationWriteThenDependentRead)->Unit(benchmark::kMicrosecond);

// The formula itself: inputs cached, the SwissKnife recomputed on every read.
void BM_SwissKnifeEvaluation(benchmark::State& state) {
    Loaded l = Load();
    genicam::Node& ratio = *l.map->FindNode("Ratio700");
    ratio.GetFloatValue();
    for (auto _ : state) benchmark::DoNotOptimize(ratio.GetFloatValue(genicam::CacheUse::Bypass));
}
BENCHMARK(BM_SwissKnifeEvaluation);

void BM_SwissKnifeCached(benchmark::State& state) {
    Loaded l = Load();
    genicam::Node& ratio = *l.map->FindNode("Ratio700");
    ratio.GetFloatValue();
    for (auto _ : state) benchmark::DoNotOptimize(ratio.GetFloatValue());
}
BENCHMARK(BM_SwissKnifeCached);

// A settings file of the whole description: every group's selected features stepped through
// their selector's four entries.
void BM_SettingsStore(benchmark::State& state) {
    Loaded l = Load();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::ostringstream out;
        genicam::settings::Store(*l.map, out);
        bytes = out.str().size();
    }
    state.SetLabel(std::to_string(bytes / 1024) + " KiB file");
}
BENCHMARK(BM_SettingsStore)->Unit(benchmark::kMillisecond);

void BM_SettingsLoad(benchmark::State& state) {
    Loaded l = Load();
    std::ostringstream out;
    genicam::settings::Store(*l.map, out);
    const std::string text = out.str();
    std::size_t applied = 0;
    for (auto _ : state) {
        std::istringstream in(text);
        applied = genicam::settings::Load(*l.map, in).applied;
    }
    state.SetLabel(std::to_string(applied) + " lines applied");
}
BENCHMARK(BM_SettingsLoad)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
