// Results the engine keeps between reads (integer values, access states): every change that
// reaches them through the dependency graph makes the next read work them out again, and
// reads that must reach the device are never answered from them.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "genicam/error.h"
#include "test_support.h"

namespace genicam {
namespace {

using test::Load;

// The conditions start out false or unlocked because the tests count on device memory that reads
// as zero until poked. Guard is tied to Trigger by pInvalidator, Polled goes stale by time, and
// LowBit is bit 0 of the word at 0x10 that Whole covers. The raw pokes in the cases below repeat
// these addresses, so change both together.
const char* kConditions = R"(
  <IntReg Name="Enable"><Address>0x0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <Integer Name="ByRegister"><pIsAvailable>Enable</pIsAvailable><Value>1</Value></Integer>
  <Integer Name="Deep"><pValue>ByRegister</pValue></Integer>
  <IntReg Name="Trigger"><Address>0x4</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <IntReg Name="Guard"><Address>0x8</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort><pInvalidator>Trigger</pInvalidator></IntReg>
  <Integer Name="ByInvalidated"><pIsAvailable>Guard</pIsAvailable><Value>1</Value></Integer>
  <IntReg Name="Polled"><Address>0xC</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort><PollingTime>10</PollingTime></IntReg>
  <Integer Name="ByPolled"><pIsAvailable>Polled</pIsAvailable><Value>1</Value></Integer>
  <Integer Name="Locked"><Value>0</Value></Integer>
  <Integer Name="ByLock"><pIsLocked>Locked</pIsLocked><Value>1</Value></Integer>
  <MaskedIntReg Name="LowBit"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Bit>0</Bit></MaskedIntReg>
  <IntReg Name="Whole"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <Integer Name="ByField"><pIsAvailable>LowBit</pIsAvailable><Value>1</Value></Integer>
  <Port Name="ChunkPort"><ChunkID>1</ChunkID></Port>
  <IntReg Name="ChunkValue"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>ChunkPort</pPort></IntReg>
  <Integer Name="FromChunk"><pValue>ChunkValue</pValue></Integer>
)";

// The map is given the address of the caller's variable: 4 bytes in host byte order under chunk ID
// 1, the ID that ChunkPort names. A temporary would also bind to this parameter, so pass a
// variable that outlives the map's use of it.
void AttachChunk(NodeMap& map, const std::uint32_t& value) {
    map.UpdateChunks({{1, reinterpret_cast<const std::uint8_t*>(&value), 4}});
}

TEST(KeptResults, AccessStatusFollowsEveryKindOfChangeToItsConditions) {
    // Static storage lets the captureless lambda in the last case bind this to a reference, and
    // keeps the bytes in place for as long as a map may point at them.
    static const std::uint32_t chunk = 7;
    struct Case {
        const char* what;
        const char* node;
        AccessStatus before, after;
        std::function<void(test::Loaded&)> change;
    };
    // For the shared bit field, writing 0x101 to Whole sets bit 0, so LowBit goes from 0 to 1 and
    // ByField becomes available although LowBit itself was not written.
    const std::vector<Case> cases = {
        {"condition written", "ByRegister", AccessStatus::NotAvailable, AccessStatus::ReadWrite,
         [](test::Loaded& m) { m["Enable"].SetIntValue(1); }},
        {"device change, then all caches dropped", "ByRegister", AccessStatus::NotAvailable, AccessStatus::ReadWrite,
         [](test::Loaded& m) {
             // A poke alters device memory without telling the map, so the zero kept for Enable
             // would still count if the caches were not dropped next.
             m.port->PokeValue<std::uint32_t>(0x0, 1);
             m.map->InvalidateAll();
         }},
        {"device change found by a read past the cache, two levels up", "Deep", AccessStatus::NotAvailable,
         AccessStatus::ReadWrite,
         [](test::Loaded& m) {
             m.port->PokeValue<std::uint32_t>(0x0, 1);
             // Bypass fetches Enable from the device. The new value must then reach ByRegister,
             // whose availability hangs on it, and through it Deep, which is the node this case
             // queries.
             EXPECT_EQ(m["Enable"].GetIntValue(CacheUse::Bypass), 1);
         }},
        {"invalidator written", "ByInvalidated", AccessStatus::NotAvailable, AccessStatus::ReadWrite,
         [](test::Loaded& m) {
             m.port->PokeValue<std::uint32_t>(0x8, 1);
             // Guard is not written through the map. Writing Trigger is what makes its kept 0
             // stale, and the value 3 has no bearing on the result.
             m["Trigger"].SetIntValue(3);
         }},
        {"polled condition", "ByPolled", AccessStatus::NotAvailable, AccessStatus::ReadWrite,
         [](test::Loaded& m) {
             m.port->PokeValue<std::uint32_t>(0xC, 1);
             // The 10 passed here matches the PollingTime of Polled, so the node falls due and its
             // kept 0 gives way to the poked 1.
             m.map->PollNodes(10);
         }},
        {"lock taken", "ByLock", AccessStatus::ReadWrite, AccessStatus::ReadOnly,
         [](test::Loaded& m) { m["Locked"].SetIntValue(1); }},
        {"bit field changed through the register it shares", "ByField", AccessStatus::NotAvailable,
         AccessStatus::ReadWrite, [](test::Loaded& m) { m["Whole"].SetIntValue(0x101); }},
        {"chunk attached", "FromChunk", AccessStatus::NotAvailable, AccessStatus::ReadOnly,
         [](test::Loaded& m) { AttachChunk(*m.map, chunk); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = Load(kConditions);
        EXPECT_EQ(m[c.node].GetAccessStatus(), c.before);
        // The first query gives the engine a result to keep and the second runs with that result
        // in place. Without them the query after the change could pass simply because nothing had
        // been worked out before.
        EXPECT_EQ(m[c.node].GetAccessStatus(), c.before) << "kept";
        c.change(m);
        EXPECT_EQ(m[c.node].GetAccessStatus(), c.after);
    }
    // And back: a chunk that is gone again takes the feature with it.
    auto m = Load(kConditions);
    AttachChunk(*m.map, chunk);
    EXPECT_EQ(m["FromChunk"].GetIntValue(), 7);
    // An empty list takes away the attached chunk. The value 7 was read just before, so this also
    // checks that a kept value does not hold the feature available.
    m.map->UpdateChunks({});
    EXPECT_EQ(m["FromChunk"].GetAccessStatus(), AccessStatus::NotAvailable);
}

// Sel steers two paths: 0 picks RegA at 0x0 and address 0x20 + 0*4 = 0x20, while 1 picks RegB at
// 0x4 and address 0x24. High is bits 8 to 15 of the word Whole covers, and Doubled shows twice
// that field. Volatile may not be cached, so the two nodes built on it may not keep their results
// either.
const char* kValues = R"(
  <Integer Name="Sel"><Value>0</Value><Min>0</Min><Max>1</Max><pSelected>Indexed</pSelected><pSelected>Moving</pSelected></Integer>
  <IntReg Name="RegA"><Address>0x0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <IntReg Name="RegB"><Address>0x4</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <Integer Name="Indexed"><pIndex>Sel</pIndex><pValueIndexed Index="0">RegA</pValueIndexed><pValueIndexed Index="1">RegB</pValueIndexed></Integer>
  <IntSwissKnife Name="MovingAddress"><pVariable Name="S">Sel</pVariable><Formula>0x20 + S*4</Formula></IntSwissKnife>
  <IntReg Name="Moving"><pAddress>MovingAddress</pAddress><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <Integer Name="Plain"><pValue>RegA</pValue></Integer>
  <IntConverter Name="Doubled"><FormulaTo>FROM/2</FormulaTo><FormulaFrom>TO*2</FormulaFrom><pValue>High</pValue></IntConverter>
  <MaskedIntReg Name="High"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><LSB>8</LSB><MSB>15</MSB></MaskedIntReg>
  <IntReg Name="Whole"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <IntReg Name="Temperature"><Address>0x30</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort><PollingTime>10</PollingTime></IntReg>
  <IntSwissKnife Name="Celsius"><pVariable Name="T">Temperature</pVariable><Formula>T - 273</Formula></IntSwissKnife>
  <IntReg Name="Volatile"><Address>0x40</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable></IntReg>
  <Integer Name="OverVolatile"><pValue>Volatile</pValue></Integer>
  <Integer Name="GatedByVolatile"><pIsAvailable>Volatile</pIsAvailable><Value>1</Value></Integer>
)";

TEST(KeptResults, IntegerValuesFollowTheirInputs) {
    struct Case {
        const char* what;
        const char* node;
        std::int64_t before, after;
        std::function<void(test::Loaded&)> change;
    };
    // Writing 0x0B00 to Whole puts 0x0B into High, so Doubled goes from 20 to 22 without a write
    // to either node. The formula case goes from 27 to 37.
    const std::vector<Case> cases = {
        {"selector of an indexed value", "Indexed", 5, 6, [](test::Loaded& m) { m["Sel"].SetIntValue(1); }},
        {"selector of a computed address", "Moving", 8, 9, [](test::Loaded& m) { m["Sel"].SetIntValue(1); }},
        {"forwarded register written", "Plain", 5, 11, [](test::Loaded& m) { m["RegA"].SetIntValue(11); }},
        {"device change found by a read past the cache", "Plain", 5, 12,
         [](test::Loaded& m) {
             m.port->PokeValue<std::uint32_t>(0x0, 12);
             EXPECT_EQ(m["RegA"].GetIntValue(CacheUse::Bypass), 12);
         }},
        {"device change, then all caches dropped", "Indexed", 5, 13,
         [](test::Loaded& m) {
             m.port->PokeValue<std::uint32_t>(0x0, 13);
             m.map->InvalidateAll();
         }},
        {"converter over a field written through its whole register", "Doubled", 2 * 0x0A, 2 * 0x0B,
         [](test::Loaded& m) { m["Whole"].SetIntValue(0x0B00); }},
        {"polled input of a formula", "Celsius", 300 - 273, 310 - 273,
         [](test::Loaded& m) {
             m.port->PokeValue<std::uint32_t>(0x30, 310);
             m.map->PollNodes(10);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = Load(kValues);
        // Memory is filled before the first query, so nothing older can have been kept. The two
        // words behind each selector setting differ (5 and 6, 8 and 9), so a result left from the
        // old selector cannot pass for the new one.
        for (auto [address, value] : {std::pair{0x0, 5}, {0x4, 6}, {0x20, 8}, {0x24, 9}, {0x10, 0x0A00}, {0x30, 300}})
            m.port->PokeValue<std::uint32_t>(address, std::uint32_t(value));
        EXPECT_EQ(m[c.node].GetIntValue(), c.before);
        EXPECT_EQ(m[c.node].GetIntValue(), c.before) << "kept";
        c.change(m);
        EXPECT_EQ(m[c.node].GetIntValue(), c.after);
    }
}

TEST(KeptResults, WhatDependsOnAnUncachedRegisterIsReadFromTheDeviceEveryTime) {
    auto m = Load(kValues);
    // Zero stands between two non-zero values, so the availability has to flip in both directions,
    // and 2 shows that a condition need not be exactly 1.
    for (std::uint32_t value : {1u, 0u, 2u}) {
        m.port->PokeValue<std::uint32_t>(0x40, value);
        const std::size_t before = m.port->Reads();
        EXPECT_EQ(m["OverVolatile"].GetIntValue(), value);
        // Exactly one read: none would mean a kept value answered, and more would mean a single
        // query goes to the device repeatedly.
        EXPECT_EQ(m.port->Reads() - before, 1u);
        EXPECT_EQ(m["GatedByVolatile"].GetAccessStatus(),
                  value ? AccessStatus::ReadWrite : AccessStatus::NotAvailable);
    }
}

// A port whose reads fail while the test says so.
class FlakyPort : public testing::MemoryPort {
public:
    FlakyPort() : MemoryPort(256) {}
    std::atomic<bool> failing{false};
    // Throws before the base class is reached, so the caller's buffer stays untouched. Only reads
    // are overridden here.
    void Read(std::uint64_t address, void* data, std::size_t length) override {
        if (failing) throw Error(ErrorKind::Timeout, "device did not answer");
        MemoryPort::Read(address, data, length);
    }
};

TEST(KeptResults, AFailedDeviceReadIsNotKept) {
    auto port = std::make_shared<FlakyPort>();
    auto map = NodeMap::FromXml(test::Describe(kConditions), port);
    Node& gated = *map->FindNode("ByRegister");
    Node& value = *map->FindNode("Whole");
    port->PokeValue<std::uint32_t>(0x0, 1);
    port->PokeValue<std::uint32_t>(0x10, 4);
    // Set before the first query, so there is no earlier good result that could answer in place of
    // the device.
    port->failing = true;
    // An access query turns the read error into NotAvailable, whereas the value read below passes
    // it on as an Error.
    EXPECT_EQ(gated.GetAccessStatus(), AccessStatus::NotAvailable) << "a condition that cannot be read";
    EXPECT_THROW(value.GetIntValue(), Error);
    port->failing = false;
    // Nothing was written or invalidated since the failure, so the right answer can only come if
    // the failed attempt left no result behind.
    EXPECT_EQ(gated.GetAccessStatus(), AccessStatus::ReadWrite) << "read again once the device answers";
    EXPECT_EQ(value.GetIntValue(), 4);
}

}  // namespace
}  // namespace genicam
