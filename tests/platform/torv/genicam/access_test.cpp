// Access status: implemented / available / locked conditions, imposed modes, register modes,
// port availability (chunk and event ports), and what reads and writes do with each status.

#include <gtest/gtest.h>

#include "genicam/error.h"
#include "test_support.h"

namespace genicam {
namespace {

using test::Load;

// One row of the status table. The fragment in node is pasted behind the shared nodes of the test,
// so it may refer to any of them by name.
struct AccessCase {
    const char* what;
    std::string node;  // an element named "X"; "On"=1 and "Off"=0 exist
    AccessStatus expected;
};

TEST(Access, StatusFollowsModesAndConditions) {
    // Leaves out the access mode, so that the register rows differ in nothing but the mode each
    // one appends.
    const std::string reg = "<Address>0</Address><Length>4</Length><pPort>Device</pPort>";
    // Conditions and modes combine here: a read-only register with an imposed write-only mode
    // keeps neither direction and ends up as NotAvailable. The row with both conditions off pins
    // their order, since either status would otherwise be plausible.
    const std::vector<AccessCase> cases = {
        {"read-write register", "<IntReg Name=\"X\">" + reg + "<AccessMode>RW</AccessMode></IntReg>", AccessStatus::ReadWrite},
        {"read-only register", "<IntReg Name=\"X\">" + reg + "<AccessMode>RO</AccessMode></IntReg>", AccessStatus::ReadOnly},
        {"write-only register", "<IntReg Name=\"X\">" + reg + "<AccessMode>WO</AccessMode></IntReg>", AccessStatus::WriteOnly},
        {"not implemented", "<Integer Name=\"X\"><pIsImplemented>Off</pIsImplemented><Value>1</Value></Integer>", AccessStatus::NotImplemented},
        {"implemented", "<Integer Name=\"X\"><pIsImplemented>On</pIsImplemented><Value>1</Value></Integer>", AccessStatus::ReadWrite},
        {"not available", "<Integer Name=\"X\"><pIsAvailable>Off</pIsAvailable><Value>1</Value></Integer>", AccessStatus::NotAvailable},
        {"not implemented wins over not available",
         "<Integer Name=\"X\"><pIsImplemented>Off</pIsImplemented><pIsAvailable>Off</pIsAvailable><Value>1</Value></Integer>",
         AccessStatus::NotImplemented},
        {"locked", "<Integer Name=\"X\"><pIsLocked>On</pIsLocked><Value>1</Value></Integer>", AccessStatus::ReadOnly},
        {"unlocked", "<Integer Name=\"X\"><pIsLocked>Off</pIsLocked><Value>1</Value></Integer>", AccessStatus::ReadWrite},
        {"imposed read-only", "<Integer Name=\"X\"><ImposedAccessMode>RO</ImposedAccessMode><Value>1</Value></Integer>", AccessStatus::ReadOnly},
        {"imposed write-only on a read-only register",
         "<IntReg Name=\"X\">" + reg + "<AccessMode>RO</AccessMode><ImposedAccessMode>WO</ImposedAccessMode></IntReg>",
         AccessStatus::NotAvailable},
        {"value node takes its target's access", "<Integer Name=\"X\"><pValue>ReadOnlyReg</pValue></Integer>", AccessStatus::ReadOnly},
        {"target not available", "<Integer Name=\"X\"><pValue>Hidden</pValue></Integer>", AccessStatus::NotAvailable},
        {"swissknife over a hidden input", "<IntSwissKnife Name=\"X\"><pVariable Name=\"H\">Hidden</pVariable><Formula>H</Formula></IntSwissKnife>",
         AccessStatus::NotAvailable},
        {"register on a detached chunk port", "<IntReg Name=\"X\"><Address>0</Address><Length>4</Length><pPort>Chunk</pPort><AccessMode>RO</AccessMode></IntReg>",
         AccessStatus::NotAvailable},
        {"register on an unconnected port", "<IntReg Name=\"X\"><Address>0</Address><Length>4</Length><pPort>Spare</pPort><AccessMode>RW</AccessMode></IntReg>",
         AccessStatus::NotAvailable},
    };
    // No chunk data is ever handed to the map in this test, so the Chunk port stays detached.
    // ReadOnlyReg and Hidden are the targets through which X inherits a restriction instead of
    // carrying it itself.
    const std::string common = R"(
      <Integer Name="On"><Value>1</Value></Integer>
      <Integer Name="Off"><Value>0</Value></Integer>
      <IntReg Name="ReadOnlyReg"><Address>8</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort></IntReg>
      <Integer Name="Hidden"><pIsAvailable>Off</pIsAvailable><Value>1</Value></Integer>
      <Port Name="Chunk"><ChunkID>ABC</ChunkID></Port>
    )";
    for (const AccessCase& c : cases) {
        SCOPED_TRACE(c.what);
        // "Spare" is a second plain port that stays unconnected.
        auto map = NodeMap::FromXml(test::Describe(common + "<Port Name=\"Spare\"/>" + c.node));
        // Each row gets a fresh map and a fresh 64-byte memory, so no state carries over.
        // Connecting Device alone is what makes the NotAvailable of the Spare and Chunk rows a
        // result of their ports.
        map->ConnectPort("Device", std::make_shared<testing::MemoryPort>(64));
        EXPECT_EQ(map->FindNode("X")->GetAccessStatus(), c.expected);
    }
}

TEST(Access, ReadsAndWritesHonourTheStatus) {
    auto m = Load(R"(
      <Integer Name="Locked"><Value>1</Value></Integer>
      <IntReg Name="Width"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><pIsLocked>Locked</pIsLocked></IntReg>
      <IntReg Name="Secret"><Address>4</Address><Length>4</Length><AccessMode>WO</AccessMode><pPort>Device</pPort></IntReg>
      <Integer Name="Gone"><pIsAvailable>Zero</pIsAvailable><Value>1</Value></Integer>
      <Integer Name="Zero"><Value>0</Value></Integer>
    )");
    auto kind = [](auto&& f) {
        try {
            f();
        } catch (const Error& e) {
            return e.Kind();
        }
        return ErrorKind::NotImplemented;  // stands for "no error"
    };
    // The register itself is RW, but Locked holds 1, so the lock condition alone turns the write
    // away.
    EXPECT_EQ(kind([&] { m["Width"].SetIntValue(640); }), ErrorKind::AccessDenied);
    EXPECT_EQ(m.port->Writes(), 0u) << "a refused write never reaches the device";
    // Locked is an ordinary node. Setting it to 0 must lift the restriction on Width at once,
    // without rebuilding or invalidating anything by hand.
    m["Locked"].SetIntValue(0);
    EXPECT_TRUE(m["Width"].IsWritable());
    m["Width"].SetIntValue(640);
    // Looks into the device memory directly, so a value merely held in the node's cache would not
    // pass.
    EXPECT_EQ(m.port->PeekValue<std::uint32_t>(0), 640u);

    EXPECT_EQ(kind([&] { m["Secret"].GetIntValue(); }), ErrorKind::AccessDenied);
    // The write must go through without throwing, although the same node has just refused a read.
    m["Secret"].SetIntValue(3);
    EXPECT_FALSE(m["Secret"].IsReadable());
    // The two directions report differently: reading an unavailable node gives NotAvailable,
    // writing it gives AccessDenied.
    EXPECT_EQ(kind([&] { m["Gone"].GetIntValue(); }), ErrorKind::NotAvailable);
    EXPECT_EQ(kind([&] { m["Gone"].SetIntValue(2); }), ErrorKind::AccessDenied);
}

TEST(Access, ChunkPortsAttachPerBufferAndDetachWhenAbsent) {
    // Chunk IDs are hexadecimal with or without the prefix: A0001 has to match 0xA0001 below, just
    // as 0xA0002 matches its number.
    auto m = Load(R"(
      <Port Name="WidthChunk"><ChunkID>A0001</ChunkID></Port>
      <Port Name="StampChunk"><ChunkID>0xA0002</ChunkID></Port>
      <IntReg Name="ChunkWidth"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>WidthChunk</pPort><Endianess>BigEndian</Endianess></IntReg>
      <IntReg Name="ChunkStamp"><Address>4</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>StampChunk</pPort></IntReg>
    )");
    EXPECT_EQ(m["ChunkWidth"].GetAccessStatus(), AccessStatus::NotAvailable);
    // Big-endian bytes: 0x02 * 256 + 0x80 = 512 + 128 = 640. Read the other way round they would
    // give a different number, so this also checks the Endianess element.
    const unsigned char width[4] = {0, 0, 0x02, 0x80};
    // ChunkStamp starts at address 4 within its chunk and has no Endianess element, so it reads
    // bytes 4 to 7 as little-endian and gives 7.
    const unsigned char stamp[8] = {0, 0, 0, 0, 7, 0, 0, 0};
    m.map->UpdateChunks({{0xA0001, width, 4}, {0xA0002, stamp, 8}});
    EXPECT_EQ(m["ChunkWidth"].GetIntValue(), 640);
    EXPECT_EQ(m["ChunkStamp"].GetIntValue(), 7);
    // The next buffer carries only the width chunk, with a new value.
    const unsigned char width2[4] = {0, 0, 0x01, 0x00};
    // An update replaces the whole set: the port whose ID is missing from the list gets detached,
    // not left with its old data.
    m.map->UpdateChunks({{0xA0001, width2, 4}});
    EXPECT_EQ(m["ChunkWidth"].GetIntValue(), 256) << "the cached value of the last buffer is not reused";
    EXPECT_EQ(m["ChunkStamp"].GetAccessStatus(), AccessStatus::NotAvailable);
    // A chunk too short for its register is an error on read, not an overrun.
    m.map->UpdateChunks({{0xA0002, stamp, 6}});
    // The register needs bytes 4 to 7 and the chunk ends after byte 5, so the read has to throw.
    EXPECT_THROW(m["ChunkStamp"].GetIntValue(), Error);
    m.map->UpdateChunks({});
    EXPECT_EQ(m["ChunkWidth"].GetAccessStatus(), AccessStatus::NotAvailable);
}

TEST(Access, EventPortsTakeTheDataOfTheirEvent) {
    // The event ID is hexadecimal too: the text 9001 is matched by 0x9001, not by decimal 9001.
    auto m = Load(R"(
      <Port Name="ExposureEnd"><EventID>9001</EventID></Port>
      <IntReg Name="EventExposureEndTimestamp"><Address>0</Address><Length>8</Length><AccessMode>RO</AccessMode><pPort>ExposureEnd</pPort></IntReg>
    )");
    EXPECT_EQ(m["EventExposureEndTimestamp"].GetAccessStatus(), AccessStatus::NotAvailable);
    const std::uint64_t stamp = 123456789;
    m.map->UpdateEvent(0x9001, &stamp, sizeof stamp);
    EXPECT_EQ(m["EventExposureEndTimestamp"].GetIntValue(), 123456789);
    const std::uint64_t other = 5;
    // Unlike a chunk update, which detaches the ports it does not mention, an event touches just
    // the port with its own ID.
    m.map->UpdateEvent(0x9002, &other, sizeof other);
    EXPECT_EQ(m["EventExposureEndTimestamp"].GetIntValue(), 123456789) << "another event leaves the data alone";
}

}  // namespace
}  // namespace genicam
