// Selectors: selected / selecting links, per-entry values, limits and availability.

#include <gtest/gtest.h>

#include "genicam/error.h"
#include "test_support.h"

namespace genicam {
namespace {

using test::Load;

// A gain selector in the usual two shapes: Gain picks a register per entry through pIndex,
// BlackLevel computes its register address from the selector.
const char* kSelectorDescription = R"(
  <Enumeration Name="GainSelector">
    <pSelected>Gain</pSelected><pSelected>BlackLevel</pSelected>
    <EnumEntry Name="All"><Value>0</Value></EnumEntry>
    <EnumEntry Name="Red"><Value>1</Value></EnumEntry>
    <EnumEntry Name="Blue"><Value>2</Value></EnumEntry>
    <pValue>SelectorReg</pValue>
  </Enumeration>
  <IntReg Name="SelectorReg"><Address>0x0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <Float Name="Gain">
    <pIndex>GainSelector</pIndex>
    <pValueIndexed Index="0">GainAll</pValueIndexed>
    <pValueIndexed Index="1">GainRed</pValueIndexed>
    <pValueDefault>GainBlue</pValueDefault>
  </Float>
  <FloatReg Name="GainAll"><Address>0x10</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></FloatReg>
  <Float Name="GainRed"><pValue>GainRedReg</pValue><Min>0</Min><Max>4</Max></Float>
  <FloatReg Name="GainRedReg"><Address>0x18</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></FloatReg>
  <Float Name="GainBlue"><pValue>GainBlueReg</pValue><Min>1</Min><Max>8</Max><pIsAvailable>BlueAllowed</pIsAvailable></Float>
  <FloatReg Name="GainBlueReg"><Address>0x20</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></FloatReg>
  <Integer Name="BlueAllowed"><Value>1</Value></Integer>
  <IntSwissKnife Name="BlackLevelAddress"><pVariable Name="S">GainSelector</pVariable><Formula>0x40 + S*4</Formula></IntSwissKnife>
  <IntReg Name="BlackLevel"><pAddress>BlackLevelAddress</pAddress><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
)";

// Only pSelected creates a link, and the reverse direction is derived from it. The expected lists
// follow the order of the pSelected elements.
TEST(Selectors, LinksRunBothWays) {
    auto m = Load(kSelectorDescription);
    EXPECT_EQ(m["GainSelector"].SelectedNodes(), (std::vector<Node*>{&m["Gain"], &m["BlackLevel"]}));
    EXPECT_EQ(m["Gain"].SelectingNodes(), (std::vector<Node*>{&m["GainSelector"]}));
    // GainAll is reached through Gain's pValueIndexed, which is a value reference and does not
    // make it a selected feature.
    EXPECT_TRUE(m["GainAll"].SelectingNodes().empty());
    EXPECT_TRUE(m["Gain"].SelectedNodes().empty());
}

TEST(Selectors, EachEntryHasItsOwnValueAndLimits) {
    auto m = Load(kSelectorDescription);
    struct Entry { const char* symbolic; double value; double max; std::uint64_t gain_address, black_address; };
    // The All entry leads to a plain 8-byte float register without limits, so its maximum is the
    // largest double. Red and Blue take 4 and 8 from the Float nodes in between. Blue has no
    // pValueIndexed for its value 2 and arrives through pValueDefault; its black level sits at
    // 0x40 + 2*4 = 0x48.
    const std::vector<Entry> entries = {{"All", 1.5, 1.7976931348623157e308, 0x10, 0x40},
                                        {"Red", 2.5, 4, 0x18, 0x44},
                                        {"Blue", 3.5, 8, 0x20, 0x48}};
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.symbolic);
        m["GainSelector"].SetCurrentEntryBySymbolic(e.symbolic);
        m["Gain"].SetFloatValue(e.value);
        m["BlackLevel"].SetIntValue(std::int64_t(e.value * 10));
        EXPECT_DOUBLE_EQ(m["Gain"].GetFloatMax(), e.max);
        EXPECT_EQ(m["BlackLevel"].Address(), e.black_address);
        double stored = 0;
        // Reading port memory directly shows that the value went to this entry's own register,
        // which a read through Gain could not tell.
        m.port->Peek(e.gain_address, &stored, 8);
        EXPECT_DOUBLE_EQ(stored, e.value);
    }
    // The second pass starts after all three entries were written, so it fails if one entry
    // overwrote another or if a value cached for the previous entry is returned.
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.symbolic);
        m["GainSelector"].SetCurrentEntryBySymbolic(e.symbolic);
        EXPECT_DOUBLE_EQ(m["Gain"].GetFloatValue(), e.value);
        EXPECT_EQ(m["BlackLevel"].GetIntValue(), std::int64_t(e.value * 10));
    }
    // Limits of the selected entry guard the write.
    m["GainSelector"].SetCurrentEntryBySymbolic("Red");
    // 5 would be allowed for Blue, whose maximum is 8, but not for Red with 4. The refused write
    // must leave the stored 2.5 alone.
    EXPECT_THROW(m["Gain"].SetFloatValue(5), Error);
    EXPECT_DOUBLE_EQ(m["Gain"].GetFloatValue(), 2.5);
}

// Gain has no availability condition of its own. It takes the one of the node behind the current
// entry, so switching BlueAllowed off affects Gain only while Blue is selected.
TEST(Selectors, AvailabilityFollowsTheSelectedEntry) {
    auto m = Load(kSelectorDescription);
    m["BlueAllowed"].SetIntValue(0);
    m["GainSelector"].SetCurrentEntryBySymbolic("Red");
    EXPECT_EQ(m["Gain"].GetAccessStatus(), AccessStatus::ReadWrite);
    m["GainSelector"].SetCurrentEntryBySymbolic("Blue");
    EXPECT_EQ(m["Gain"].GetAccessStatus(), AccessStatus::NotAvailable);
    // The error is caught by hand because its kind matters here, not just that something was
    // thrown.
    try {
        m["Gain"].GetFloatValue();
        ADD_FAILURE() << "read of an unavailable entry succeeded";
    } catch (const Error& e) {
        EXPECT_EQ(e.Kind(), ErrorKind::NotAvailable);
    }
}

}  // namespace
}  // namespace genicam
