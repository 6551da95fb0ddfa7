// Values, writes and properties of each node kind, on small descriptions over a memory port.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>

#include "genicam/error.h"
#include "test_support.h"

namespace genicam {
namespace {

using test::Load;

// Runs the callable and hands back the kind of the genicam::Error it throws, so a test can compare
// kinds with EXPECT_EQ instead of writing its own try block. The callable takes no arguments,
// which is why callers wrap the call under test in a lambda. Only genicam::Error is caught; an
// exception of another type leaves this helper and reaches GoogleTest.
template <typename F>
ErrorKind KindOf(F&& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.Kind();
    }
    // The failure has to be recorded here because the fallback value is itself a kind that some
    // tests expect. Without this line, a call that should fail with Generic but did not throw
    // would pass the caller's comparison. ADD_FAILURE does not stop the test, so the helper still
    // needs something to return.
    ADD_FAILURE() << "no genicam::Error thrown";
    return ErrorKind::Generic;
}

// A four-byte, little-endian, unsigned register named Reg at 0x10, which tests put in front of
// their own nodes. Callers wrap it in std::string first, since two C strings cannot be joined with
// +. The tests that use it peek and poke address 0x10 directly, so the address and width here must
// stay in step with them.
const char* kRegister16 =
    R"(<IntReg Name="Reg"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode>
       <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>)";

TEST(NodeKinds, EveryKindMapsToItsInterfaceType) {
    // The Device port that the registers refer to is not declared here; Load supplies it, and it
    // turns up in the expected table and at index 0. StructReg and Group carry only a Comment and
    // give no node of their own: what counts is the StructEntry SE and the Integer InGroup inside
    // them.
    auto m = Load(R"(
      <Category Name="Root"><pFeature>I</pFeature></Category>
      <Integer Name="I"><Value>1</Value></Integer>
      <IntReg Name="IR"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
      <MaskedIntReg Name="MR"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Bit>1</Bit></MaskedIntReg>
      <IntConverter Name="IC"><FormulaTo>FROM</FormulaTo><FormulaFrom>TO</FormulaFrom><pValue>I</pValue></IntConverter>
      <IntSwissKnife Name="IS"><Formula>1</Formula></IntSwissKnife>
      <Float Name="F"><Value>1.5</Value></Float>
      <FloatReg Name="FR"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></FloatReg>
      <Converter Name="C"><FormulaTo>FROM</FormulaTo><FormulaFrom>TO</FormulaFrom><pValue>F</pValue></Converter>
      <SwissKnife Name="S"><Formula>1.5</Formula></SwissKnife>
      <Boolean Name="B"><pValue>I</pValue></Boolean>
      <Command Name="Cmd"><pValue>I</pValue><CommandValue>1</CommandValue></Command>
      <Enumeration Name="E"><EnumEntry Name="One"><Value>1</Value></EnumEntry><pValue>I</pValue></Enumeration>
      <String Name="Str"><Value>x</Value></String>
      <StringReg Name="SR"><Address>0</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></StringReg>
      <Register Name="R"><Address>0</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></Register>
      <StructReg Comment="s"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
        <StructEntry Name="SE"><Bit>3</Bit></StructEntry></StructReg>
      <Port Name="Chunks"><ChunkID>1234</ChunkID></Port>
      <Port Name="Events"><EventID>9001</EventID></Port>
      <ConfRom Name="CR"><Address>0</Address><Length>4</Length><pPort>Device</pPort></ConfRom>
      <TextDesc Name="TD"><Address>0</Address><Length>8</Length><pPort>Device</pPort></TextDesc>
      <IntKey Name="IK"><Value>3</Value></IntKey>
      <AdvFeatureLock Name="AFL"><Value>0</Value></AdvFeatureLock>
      <SmartFeature Name="SF"><Address>0</Address><Length>4</Length><pPort>Device</pPort></SmartFeature>
      <Node Name="N"/>
      <Group Comment="g"><Integer Name="InGroup"><Value>2</Value></Integer></Group>
    )");
    // The size of this table is compared with NodeCount below, so a node added to the description
    // needs a row here too, including nodes that are declared inside others. An enumeration entry
    // is looked up by a composed name: entry One of enumeration E is EnumEntry_E_One.
    const std::vector<std::pair<std::string, InterfaceType>> expected = {
        {"Root", InterfaceType::Category},    {"I", InterfaceType::Integer},     {"IR", InterfaceType::Integer},
        {"MR", InterfaceType::Integer},       {"IC", InterfaceType::Integer},    {"IS", InterfaceType::Integer},
        {"F", InterfaceType::Float},          {"FR", InterfaceType::Float},      {"C", InterfaceType::Float},
        {"S", InterfaceType::Float},          {"B", InterfaceType::Boolean},     {"Cmd", InterfaceType::Command},
        {"E", InterfaceType::Enumeration},    {"EnumEntry_E_One", InterfaceType::EnumEntry},
        {"Str", InterfaceType::String},       {"SR", InterfaceType::String},     {"R", InterfaceType::Register},
        {"SE", InterfaceType::Integer},       {"Device", InterfaceType::Other},  {"Chunks", InterfaceType::Other},
        {"Events", InterfaceType::Other},     {"CR", InterfaceType::Integer},    {"TD", InterfaceType::String},
        {"IK", InterfaceType::Integer},       {"AFL", InterfaceType::Integer},   {"SF", InterfaceType::Integer},
        {"N", InterfaceType::Other},          {"InGroup", InterfaceType::Integer},
    };
    for (const auto& [name, type] : expected) {
        // Adds the node's name to a failure message, which would otherwise show only two enum
        // values with no hint of the row they came from.
        SCOPED_TRACE(name);
        EXPECT_EQ(m[name].Type(), type);
    }
    // Every node is listed once, in document order, and each index leads back to its node.
    EXPECT_EQ(m.map->NodeCount(), expected.size());
    for (std::size_t i = 0; i < m.map->NodeCount(); ++i) EXPECT_EQ(m.map->GetNode(i)->Index(), i);
    EXPECT_EQ(m.map->GetNode(0)->Name(), "Device");
    // NodeCount is one past the last valid index: with the 28 nodes expected here, 27 is the last
    // node and 28 must be refused.
    EXPECT_EQ(KindOf([&] { m.map->GetNode(m.map->NodeCount()); }), ErrorKind::OutOfRange);
    // The two lookups differ only in how they report a missing name: FindNode throws, while
    // TryFindNode returns null and leaves the check to its caller.
    EXPECT_EQ(KindOf([&] { m.map->FindNode("Missing"); }), ErrorKind::NotFound);
    EXPECT_EQ(m.map->TryFindNode("Missing"), nullptr);
}

// One row of the table below. The node under test must be called X, because the loop reads that
// name. The memory is given as single bytes rather than as a number, so each row spells out the
// byte order it is testing; an empty vector means that nothing is poked.
struct IntCase {
    const char* what;
    std::string nodes;
    std::vector<unsigned char> memory_at_0x10;
    std::int64_t expected;
};

TEST(NodeKinds, IntegerKindsReadTheirValues) {
    const std::string reg = kRegister16;
    // Some results worked out. The bytes FE FF are 0xFFFE in little-endian order, which is -2 when
    // signed and 65534 when unsigned. Address 0x8 plus Offset 8 gives 0x10, where the byte 0x2A is
    // 42. TWICE is 5*2, and adding C gives 13. The converter reads 40/4 = 10. The struct entry
    // sees 0x000B; its LSB is 15 and its MSB 12 because bits of a big-endian register count from
    // the most significant end, so the field is the lowest four bits, 0xB or 11.
    const std::vector<IntCase> cases = {
        {"literal", R"(<Integer Name="X"><Value>42</Value></Integer>)", {}, 42},
        {"hex literal", R"(<Integer Name="X"><Value>0x10</Value></Integer>)", {}, 16},
        {"pValue to a register", reg + R"(<Integer Name="X"><pValue>Reg</pValue></Integer>)", {0x78, 0x56, 0x34, 0x12}, 0x12345678},
        {"big-endian register",
         R"(<IntReg Name="X"><Address>0x10</Address><Length>2</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
            <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>)", {0x12, 0x34}, 0x1234},
        {"signed register",
         R"(<IntReg Name="X"><Address>0x10</Address><Length>2</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
            <Sign>Signed</Sign><Endianess>LittleEndian</Endianess></IntReg>)", {0xFE, 0xFF}, -2},
        {"unsigned register",
         R"(<IntReg Name="X"><Address>0x10</Address><Length>2</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
            <Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>)", {0xFE, 0xFF}, 65534},
        {"address summed from Address and pAddress",
         R"(<Integer Name="Offset"><Value>8</Value></Integer>
            <IntReg Name="X"><Address>0x8</Address><pAddress>Offset</pAddress><Length>1</Length><AccessMode>RO</AccessMode>
            <pPort>Device</pPort></IntReg>)", {0x2A}, 42},
        {"swissknife with constant and expression",
         R"(<Integer Name="A"><Value>5</Value></Integer>
            <IntSwissKnife Name="X"><pVariable Name="A">A</pVariable><Constant Name="C">3</Constant>
            <Expression Name="TWICE">A*2</Expression><Formula>TWICE + C</Formula></IntSwissKnife>)", {}, 13},
        {"converter reading through FormulaFrom",
         reg + R"(<IntConverter Name="X"><FormulaTo>FROM*4</FormulaTo><FormulaFrom>TO/4</FormulaFrom><pValue>Reg</pValue></IntConverter>)",
         {40, 0, 0, 0}, 10},
        {"value indexed by a selector",
         R"(<Integer Name="Sel"><Value>2</Value></Integer>
            <Integer Name="X"><pIndex>Sel</pIndex><ValueIndexed Index="1">10</ValueIndexed><ValueIndexed Index="2">20</ValueIndexed>
            <ValueDefault>99</ValueDefault></Integer>)", {}, 20},
        {"index without a value takes the default",
         R"(<Integer Name="Sel"><Value>7</Value></Integer>
            <Integer Name="X"><pIndex>Sel</pIndex><ValueIndexed Index="1">10</ValueIndexed><ValueDefault>99</ValueDefault></Integer>)", {}, 99},
        {"struct entry of a big-endian register",
         R"(<StructReg Comment="s"><Address>0x10</Address><Length>2</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
            <Endianess>BigEndian</Endianess><StructEntry Name="X"><LSB>15</LSB><MSB>12</MSB></StructEntry></StructReg>)",
         {0x00, 0x0B}, 11},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case loads its own map and port, so neither memory nor cached values carry over
        // from the row before. The port comes with the loaded map, so the bytes can only be poked
        // after loading, and they must be in place before the value is read.
        auto m = Load(c.nodes);
        if (!c.memory_at_0x10.empty()) m.port->Poke(0x10, c.memory_at_0x10.data(), c.memory_at_0x10.size());
        EXPECT_EQ(m["X"].GetIntValue(), c.expected);
    }
}

TEST(NodeKinds, LegacyKindsStillReadTheirValues) {
    auto m = Load(R"(
      <ConfRom Name="Rom"><Address>0x10</Address><Length>4</Length><pPort>Device</pPort></ConfRom>
      <SmartFeature Name="Smart"><Address>0x14</Address><Length>4</Length><pPort>Device</pPort></SmartFeature>
      <TextDesc Name="Text"><Address>0x18</Address><Length>8</Length><pPort>Device</pPort></TextDesc>
      <IntKey Name="Key"><Value>12</Value></IntKey>
      <AdvFeatureLock Name="FeatureLock"><Value>0</Value></AdvFeatureLock>
    )");
    m.port->PokeValue<std::uint32_t>(0x10, 0xC0FFEE);
    m.port->PokeValue<std::uint32_t>(0x14, 1);
    // Six characters go into an eight-byte register, and the two bytes left over must not show up
    // in the string that is read.
    m.port->Poke(0x18, "legacy", 6);
    EXPECT_EQ(m["Rom"].GetIntValue(), 0xC0FFEE);
    EXPECT_EQ(m["Smart"].GetIntValue(), 1);
    EXPECT_EQ(m["Text"].GetStringValue(), "legacy");
    EXPECT_EQ(m["Key"].GetIntValue(), 12);
    // The lock is held as a literal in the description, with no register behind it, and can still
    // be written like an ordinary Integer.
    m["FeatureLock"].SetIntValue(1);
    EXPECT_EQ(m["FeatureLock"].GetIntValue(), 1);
}

TEST(NodeKinds, IntegerWritesReachTheRegisterThroughEveryLayer) {
    // Direct, Scaled, Milli and Knife all lead to the same register, so the steps below build on
    // each other: each write replaces what the previous one left at 0x10, and Knife reads the
    // result of the last one. Reordering them changes the expected numbers.
    auto m = Load(std::string(kRegister16) + R"(
      <Integer Name="Direct"><pValue>Reg</pValue><pValueCopy>Copy</pValueCopy></Integer>
      <Integer Name="Copy"><Value>0</Value></Integer>
      <IntConverter Name="Scaled"><FormulaTo>FROM*4</FormulaTo><FormulaFrom>TO/4</FormulaFrom><pValue>Reg</pValue></IntConverter>
      <Converter Name="Milli"><FormulaTo>FROM*1000</FormulaTo><FormulaFrom>TO/1000</FormulaFrom><pValue>Reg</pValue></Converter>
      <IntSwissKnife Name="Knife"><pVariable Name="R">Reg</pVariable><Formula>R+1</Formula></IntSwissKnife>
      <Integer Name="Literal"><Value>1</Value></Integer>
    )");
    m["Direct"].SetIntValue(77);
    EXPECT_EQ(m.port->PeekValue<std::uint32_t>(0x10), 77u);
    EXPECT_EQ(m["Copy"].GetIntValue(), 77) << "pValueCopy receives the written value";
    // FormulaTo turns the node's value into the register's, 7*4 = 28, and FormulaFrom turns it
    // back, 28/4 = 7. Checking both the memory and the value read back shows that each formula is
    // applied in its own direction; swapped formulas would already give a wrong register value.
    m["Scaled"].SetIntValue(7);
    EXPECT_EQ(m.port->PeekValue<std::uint32_t>(0x10), 28u);
    EXPECT_EQ(m["Scaled"].GetIntValue(), 7);
    // A Converter has a float value even when its target is an integer register: 1.5*1000 is
    // stored as 1500 and read back as 1500/1000.
    m["Milli"].SetFloatValue(1.5);
    EXPECT_EQ(m.port->PeekValue<std::uint32_t>(0x10), 1500u);
    EXPECT_DOUBLE_EQ(m["Milli"].GetFloatValue(), 1.5);
    // The register still holds 1500 from the write through Milli, so R+1 gives 1501. The knife
    // must see that write although it went through another node.
    EXPECT_EQ(m["Knife"].GetIntValue(), 1501);
    // A swiss knife has a single formula that computes its value and none that leads back to the
    // register, so it stays read-only even though the register it reads is RW.
    EXPECT_EQ(m["Knife"].GetAccessStatus(), AccessStatus::ReadOnly);
    EXPECT_EQ(KindOf([&] { m["Knife"].SetIntValue(3); }), ErrorKind::AccessDenied);
    // Without a pValue the written value is kept by the node itself, and without Min or Max a
    // negative number is accepted.
    m["Literal"].SetIntValue(-5);
    EXPECT_EQ(m["Literal"].GetIntValue(), -5);
    // Kinds are not converted on access: an Integer refuses the float setter even for 1.0, which
    // would fit an integer exactly.
    EXPECT_EQ(KindOf([&] { m["Literal"].SetFloatValue(1.0); }), ErrorKind::WrongKind);
    EXPECT_EQ(KindOf([&] { m["Literal"].GetStringValue(); }), ErrorKind::WrongKind);
}

// Integer formulas with a fractional factor are worked out in double precision and rounded;
// with integers alone they stay exact integer arithmetic.
TEST(NodeKinds, FractionalFactorsInIntegerFormulasScaleAndRoundTrip) {
    auto m = Load(std::string(kRegister16) + R"(
      <IntConverter Name="Tenth"><FormulaTo>FROM / 0.1</FormulaTo><FormulaFrom>0.1 * TO</FormulaFrom><pValue>Reg</pValue></IntConverter>
      <IntSwissKnife Name="Half"><pVariable Name="R">Reg</pVariable><Formula>R * 0.5</Formula></IntSwissKnife>
      <IntSwissKnife Name="Root"><pVariable Name="R">Reg</pVariable><Formula>SQRT(R)</Formula></IntSwissKnife>
      <IntSwissKnife Name="Factor"><pVariable Name="R">Reg</pVariable><Constant Name="K">1.5</Constant><Formula>R * K + 0.0</Formula></IntSwissKnife>
      <IntSwissKnife Name="ThreeHalves"><pVariable Name="R">Reg</pVariable><Formula>R * 3 / 2</Formula></IntSwissKnife>
    )");
    // Worked out: 0.1*2334 = 233.4 gives 233 and 0.1*2335 = 233.5 gives 234. 7*0.5 = 3.5 gives 4.
    // The square root of 2334 is about 48.3, so 48. 7*1.5 = 10.5 gives 11, which shows that a half
    // is not rounded to the even neighbour, as that would be 10. ThreeHalves has integers only, so
    // 7*3/2 is 21/2 in integer division and gives 10, not 11.
    const struct {
        std::uint32_t reg;
        const char* node;
        std::int64_t expected;
    } reads[] = {
        {2334, "Tenth", 233}, {2335, "Tenth", 234}, {0, "Tenth", 0},
        {7, "Half", 4},       {6, "Half", 3},       {2334, "Root", 48},
        {7, "Factor", 11},    {7, "ThreeHalves", 10},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(std::string(r.node) + " of " + std::to_string(r.reg));
        // The register is changed behind the map's back, so the read below has to bypass the
        // cache; otherwise it could return the value of the row before.
        m.port->PokeValue<std::uint32_t>(0x10, r.reg);
        EXPECT_EQ(m[r.node].GetIntValue(CacheUse::Bypass), r.expected);
    }
    // The write goes through FROM / 0.1, so 233 is stored as 2330, and 0.1*2330 reads back as 233.
    // Neither step is exact in binary floating point, since 0.1 has no exact double; rounding
    // keeps a result that lands just beside the integer from losing one.
    for (std::int64_t written : {1, 50, 233, 4000}) {
        SCOPED_TRACE(written);
        m["Tenth"].SetIntValue(written);
        EXPECT_EQ(m.port->PeekValue<std::uint32_t>(0x10), std::uint32_t(written * 10));
        EXPECT_EQ(m["Tenth"].GetIntValue(), written) << "a written value reads back";
    }
}

TEST(NodeKinds, IntegerLimitsAndIncrementsGuardWrites) {
    auto m = Load(R"(
      <Integer Name="Stepped"><Value>10</Value><Min>10</Min><Max>100</Max><Inc>5</Inc></Integer>
      <Integer Name="Bound"><Value>3</Value><pMin>Stepped</pMin><Max>50</Max></Integer>
      <Integer Name="Listed"><Value>2</Value><ValidValueSet>1;2;4;8</ValidValueSet></Integer>
      <IntReg Name="Byte"><Address>0</Address><Length>1</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign></IntReg>
      <IntReg Name="SignedByte"><Address>1</Address><Length>1</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Signed</Sign></IntReg>
      <MaskedIntReg Name="ThreeBits"><Address>4</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><LSB>4</LSB><MSB>6</MSB></MaskedIntReg>
    )");
    // The limits of the last three rows are not written in the description but derived from the
    // register: one unsigned byte gives 0 to 255, one signed byte -128 to 127, and the field from
    // bit 4 to bit 6 has three bits, so 0 to 7. Their increment defaults to 1.
    struct Limits { const char* name; std::int64_t min, max, inc; };
    for (const Limits& l : std::vector<Limits>{{"Stepped", 10, 100, 5}, {"Byte", 0, 255, 1}, {"SignedByte", -128, 127, 1},
                                               {"ThreeBits", 0, 7, 1}}) {
        SCOPED_TRACE(l.name);
        EXPECT_EQ(m[l.name].GetIntMin(), l.min);
        EXPECT_EQ(m[l.name].GetIntMax(), l.max);
        EXPECT_EQ(m[l.name].GetIntInc(), l.inc);
        EXPECT_EQ(m[l.name].GetIncrementMode(), IncrementMode::Fixed);
        // One past either limit is refused. For Stepped these values, 101 and 9, are also off the
        // increment, so the separate check with 12 below is needed to test the increment alone.
        EXPECT_EQ(KindOf([&] { m[l.name].SetIntValue(l.max + 1); }), ErrorKind::OutOfRange);
        EXPECT_EQ(KindOf([&] { m[l.name].SetIntValue(l.min - 1); }), ErrorKind::OutOfRange);
        // The limit itself is a legal value. This write also sets up the checks after the loop,
        // which rely on Stepped being left at 100.
        m[l.name].SetIntValue(l.max);
        EXPECT_EQ(m[l.name].GetIntValue(), l.max);
    }
    // 12 lies well within 10 to 100 but between the steps 10 and 15, so only the increment can
    // refuse it.
    EXPECT_EQ(KindOf([&] { m["Stepped"].SetIntValue(12); }), ErrorKind::OutOfRange) << "off the increment";
    EXPECT_EQ(m["Stepped"].GetIntValue(), 100) << "a refused write changes nothing";
    // A minimum taken from another node follows that node.
    EXPECT_EQ(m["Bound"].GetIntMin(), 100);
    // The limit is the value of Stepped, not its own Min, which is why Bound's minimum was 100
    // after the loop and becomes 20 here. The value written has to be on Stepped's own increment:
    // 20 is 10 plus two steps of 5.
    m["Stepped"].SetIntValue(20);
    EXPECT_EQ(m["Bound"].GetIntMin(), 20);

    // A value set takes the place of a fixed increment: 3 lies between members 2 and 4 but is
    // refused, because only the listed values may be written.
    EXPECT_EQ(m["Listed"].GetIncrementMode(), IncrementMode::List);
    EXPECT_EQ(m["Listed"].GetIntValidValues(), (std::vector<std::int64_t>{1, 2, 4, 8}));
    EXPECT_EQ(KindOf([&] { m["Listed"].SetIntValue(3); }), ErrorKind::OutOfRange);
    m["Listed"].SetIntValue(8);

    // The bit field keeps its neighbours.
    m.port->PokeValue<std::uint32_t>(4, 0xFFFFFF8Fu);
    // The loop above already used this register through the map, and the poke went past the cache.
    // Without dropping the cached content, the write below could merge the field into old
    // neighbour bits. The poked value has bits 4 to 6 clear; 5 shifted left by four is 0x50, and
    // 0x8F with 0x50 added is 0xDF in the lowest byte, with the other bits unchanged.
    m.map->InvalidateAll();
    m["ThreeBits"].SetIntValue(5);
    EXPECT_EQ(m.port->PeekValue<std::uint32_t>(4), 0xFFFFFFDFu);
}

// A converter's formula may carry its target's limits far beyond a 64-bit integer, either way:
// its integer limits stop at the end of the range instead of whatever the conversion gives.
TEST(NodeKinds, ConverterLimitsFarOutOfRangeStopAtTheEndOfTheRange) {
    auto m = Load(R"(
      <Integer Name="Target"><Value>1</Value><Min>1</Min><Max>2</Max></Integer>
      <IntConverter Name="Up"><FormulaTo>FROM</FormulaTo><FormulaFrom>TO*1e300</FormulaFrom><pValue>Target</pValue></IntConverter>
      <IntConverter Name="Down"><FormulaTo>FROM</FormulaTo><FormulaFrom>0-TO*1e300</FormulaFrom><pValue>Target</pValue></IntConverter>
    )");
    // The target's limits 1 and 2 become 1e300 and 2e300, both far above the largest 64-bit
    // integer of about 9.22e18, so minimum and maximum end up at the same end of the range.
    // Comparing with 9e18, just inside that end, leaves the exact stopping value open.
    EXPECT_GT(m["Up"].GetIntMin(), std::int64_t(9e18));
    EXPECT_GT(m["Up"].GetIntMax(), std::int64_t(9e18));
    // The same at the other end: 0-1e300 and 0-2e300 lie far below the smallest 64-bit integer, so
    // both limits must come out strongly negative and not wrap to a positive number.
    EXPECT_LT(m["Down"].GetIntMin(), std::int64_t(-9e18));
    EXPECT_LT(m["Down"].GetIntMax(), std::int64_t(-9e18));
}

TEST(NodeKinds, FloatKindsReadWriteAndLimit) {
    // Inverted leads through Bounded to the register Raw, so its limits come from Bounded's Min
    // and Max while its writes land at 0x30. Half reads Literal and is used to check that a new
    // value reaches nodes that depend on it.
    auto m = Load(R"(
      <Float Name="Literal"><Value>2.5</Value><Min>-1</Min><Max>10</Max><Inc>0.5</Inc><Unit>ms</Unit>
        <Representation>Logarithmic</Representation><DisplayNotation>Scientific</DisplayNotation><DisplayPrecision>3</DisplayPrecision></Float>
      <FloatReg Name="Single"><Address>0x20</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>LittleEndian</Endianess></FloatReg>
      <FloatReg Name="DoubleBig"><Address>0x28</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>BigEndian</Endianess></FloatReg>
      <IntReg Name="Raw"><Address>0x30</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
      <Converter Name="Inverted"><FormulaTo>100-FROM</FormulaTo><FormulaFrom>100-TO</FormulaFrom><pValue>Bounded</pValue><Slope>Decreasing</Slope></Converter>
      <Integer Name="Bounded"><pValue>Raw</pValue><Min>10</Min><Max>40</Max></Integer>
      <SwissKnife Name="Half"><pVariable Name="V">Literal</pVariable><Formula>V/2</Formula></SwissKnife>
      <Float Name="Plain"><Value>1</Value></Float>
    )");
    Node& literal = m["Literal"];
    EXPECT_DOUBLE_EQ(literal.GetFloatValue(), 2.5);
    EXPECT_DOUBLE_EQ(literal.GetFloatMin(), -1);
    EXPECT_DOUBLE_EQ(literal.GetFloatMax(), 10);
    EXPECT_DOUBLE_EQ(literal.GetFloatInc(), 0.5);
    EXPECT_EQ(literal.GetIncrementMode(), IncrementMode::Fixed);
    EXPECT_EQ(literal.Unit(), "ms");
    EXPECT_EQ(literal.GetRepresentation(), Representation::Logarithmic);
    EXPECT_EQ(literal.GetDisplayNotation(), DisplayNotation::Scientific);
    EXPECT_EQ(literal.DisplayPrecision(), 3);
    // Plain declares nothing but a value, so these four checks pin down the defaults: no
    // increment, six digits of precision, automatic notation and a pure number.
    EXPECT_EQ(m["Plain"].GetIncrementMode(), IncrementMode::None);
    EXPECT_EQ(m["Plain"].DisplayPrecision(), 6);
    EXPECT_EQ(m["Plain"].GetDisplayNotation(), DisplayNotation::Automatic);
    EXPECT_EQ(m["Plain"].GetRepresentation(), Representation::PureNumber);
    // Three separate reasons for a refusal: 10.5 is on the 0.5 grid but above Max, 0.7 is in range
    // but between the steps 0.5 and 1.0, and NaN compares false with both limits, so a plain check
    // for too small or too large would let it through.
    EXPECT_EQ(KindOf([&] { literal.SetFloatValue(10.5); }), ErrorKind::OutOfRange);
    EXPECT_EQ(KindOf([&] { literal.SetFloatValue(0.7); }), ErrorKind::OutOfRange);
    EXPECT_EQ(KindOf([&] { literal.SetFloatValue(std::nan("")); }), ErrorKind::OutOfRange);
    literal.SetFloatValue(4.0);
    EXPECT_DOUBLE_EQ(m["Half"].GetFloatValue(), 2.0);

    // The largest finite float is about 3.4e38. A value beyond it has to be refused before it is
    // narrowed to the four bytes of the register.
    EXPECT_EQ(KindOf([&] { m["Single"].SetFloatValue(1e39); }), ErrorKind::OutOfRange) << "beyond a float's range";
    m["Single"].SetFloatValue(1.25);
    float single = 0;
    // The four bytes are copied into a host float unchanged, so this comparison presumes a host
    // with the register's little-endian order.
    m.port->Peek(0x20, &single, 4);
    EXPECT_FLOAT_EQ(single, 1.25f);
    m["DoubleBig"].SetFloatValue(-3.5);
    unsigned char raw[8];
    m.port->Peek(0x28, raw, 8);
    // -3.5 is -1.75 times 2, which as a double starts with the bytes C0 0C. Had the bytes been
    // stored in little-endian order, the first one would be 0.
    EXPECT_EQ(raw[0], 0xC0) << "sign and exponent come first in big-endian order";
    EXPECT_DOUBLE_EQ(m["DoubleBig"].GetFloatValue(), -3.5);

    // A decreasing converter swaps the limits it derives from its target.
    EXPECT_DOUBLE_EQ(m["Inverted"].GetFloatMin(), 60);
    // FormulaFrom maps the target's minimum 10 to 100-10 = 90 and its maximum 40 to 100-40 = 60,
    // so the smaller result must serve as the minimum.
    EXPECT_DOUBLE_EQ(m["Inverted"].GetFloatMax(), 90);
    // 100-75 = 25 is within Bounded's 10 to 40 and reaches the register. The 95 tried next would
    // mean 5 for the target, below its minimum.
    m["Inverted"].SetFloatValue(75);
    EXPECT_EQ(m.port->PeekValue<std::uint32_t>(0x30), 25u);
    EXPECT_EQ(KindOf([&] { m["Inverted"].SetFloatValue(95); }), ErrorKind::OutOfRange);
}

TEST(NodeKinds, FormulaFailuresAreEvaluationErrors) {
    // Loading succeeds although each of these formulas is going to fail, the one with the unknown
    // name included: the errors appear only when a value is asked for.
    auto m = Load(R"(
      <Integer Name="Zero"><Value>0</Value></Integer>
      <IntSwissKnife Name="Divide"><pVariable Name="Z">Zero</pVariable><Formula>10/Z</Formula></IntSwissKnife>
      <IntSwissKnife Name="Unknown"><Formula>NOPE+1</Formula></IntSwissKnife>
      <IntSwissKnife Name="HugeConstant"><Constant Name="C">1e300</Constant><Formula>C+1</Formula></IntSwissKnife>
      <Float Name="Unbounded"><Value>1</Value></Float>
      <IntSwissKnife Name="HugeLimit"><pVariable Name="F">Unbounded</pVariable><Formula>F.Max-1</Formula></IntSwissKnife>
    )");
    EXPECT_EQ(KindOf([&] { m["Divide"].GetIntValue(); }), ErrorKind::Generic);
    EXPECT_EQ(KindOf([&] { m["Unknown"].GetIntValue(); }), ErrorKind::Generic);
    // Numbers beyond a 64-bit integer are errors, not whatever the conversion happens to give.
    EXPECT_EQ(KindOf([&] { m["HugeConstant"].GetIntValue(); }), ErrorKind::Generic);
    // Unbounded declares no Max, so F.Max is a float limit too large for a 64-bit integer, and
    // subtracting 1 does not bring it into range. The number here comes from a property of another
    // node instead of a constant in the formula.
    EXPECT_EQ(KindOf([&] { m["HugeLimit"].GetIntValue(); }), ErrorKind::Generic);
}

// Cycles that pass through one selector entry load (the other entries are fine) and must end in
// an error once that entry is selected, whichever operation runs into them.
TEST(NodeKinds, CyclesBehindASelectorEndInAnError) {
    // Sel decides whether the cycles are closed. With 1, I, F and S each point to themselves,
    // Target and Conv point to each other, and B reads Knife, which reads B. Limited takes its
    // maximum from MaxKnife, whose formula asks for L.Max only when S is 1; with S at 0 that
    // branch must stay unevaluated, or reading the maximum as 10 below would fail.
    auto m = Load(R"(
      <Integer Name="Sel"><Value>0</Value></Integer>
      <Integer Name="I"><pIndex>Sel</pIndex><ValueIndexed Index="0">5</ValueIndexed><pValueIndexed Index="1">I</pValueIndexed></Integer>
      <Float Name="F"><pIndex>Sel</pIndex><ValueIndexed Index="0">1.5</ValueIndexed><pValueIndexed Index="1">F</pValueIndexed></Float>
      <String Name="S"><pIndex>Sel</pIndex><ValueIndexed Index="0">text</ValueIndexed><pValueIndexed Index="1">S</pValueIndexed></String>
      <Float Name="Target"><pIndex>Sel</pIndex><ValueIndexed Index="0">2</ValueIndexed><pValueIndexed Index="1">Conv</pValueIndexed></Float>
      <Converter Name="Conv"><pValue>Target</pValue><FormulaTo>FROM</FormulaTo><FormulaFrom>TO</FormulaFrom></Converter>
      <Boolean Name="B"><pIndex>Sel</pIndex><ValueIndexed Index="0">1</ValueIndexed><pValueIndexed Index="1">Knife</pValueIndexed></Boolean>
      <IntSwissKnife Name="Knife"><pVariable Name="B">B</pVariable><Formula>B</Formula></IntSwissKnife>
      <Integer Name="Limited"><Value>3</Value><pMax>MaxKnife</pMax></Integer>
      <IntSwissKnife Name="MaxKnife"><pVariable Name="L">Limited</pVariable><pVariable Name="S">Sel</pVariable>
        <Formula>S=1 ? L.Max : 10</Formula></IntSwissKnife>
    )");
    // The operations are only stored here and run after Sel has been switched, which is why each
    // one is wrapped in a function instead of being called in place. Values, limits, increments
    // and writes are listed separately because each of them has to detect the cycle, not just the
    // plain read.
    struct Case { const char* what; std::function<void()> op; };
    const std::vector<Case> cases = {
        {"integer value", [&] { m["I"].GetIntValue(); }},
        {"integer minimum", [&] { m["I"].GetIntMin(); }},
        {"integer maximum", [&] { m["I"].GetIntMax(); }},
        {"integer increment", [&] { m["I"].GetIntInc(); }},
        {"integer write", [&] { m["I"].SetIntValue(1); }},
        {"float value", [&] { m["F"].GetFloatValue(); }},
        {"float minimum", [&] { m["F"].GetFloatMin(); }},
        {"float maximum", [&] { m["F"].GetFloatMax(); }},
        {"float increment", [&] { m["F"].GetFloatInc(); }},
        {"float write", [&] { m["F"].SetFloatValue(1); }},
        {"string value", [&] { m["S"].GetStringValue(); }},
        {"string length", [&] { m["S"].MaxLength(); }},
        {"string write", [&] { m["S"].SetStringValue("x"); }},
        {"converter limits", [&] { m["Conv"].GetFloatMax(); }},
        {"boolean through a formula", [&] { m["B"].GetBoolValue(); }},
        {"maximum that asks for itself", [&] { m["Limited"].GetIntMax(); }},
    };
    // Before the cycle is selected everything reads.
    EXPECT_EQ(m["I"].GetIntMax(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(m["S"].GetStringValue(), "text");
    EXPECT_DOUBLE_EQ(m["Conv"].GetFloatValue(), 2);
    EXPECT_EQ(m["Limited"].GetIntMax(), 10);
    // From here on the cyclic entries are selected. The readings above have to come first, since
    // they show that the same nodes work while Sel is 0.
    m["Sel"].SetIntValue(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the error type is checked, not its kind, because what matters is that the operation
        // ends by throwing instead of recursing without end.
        EXPECT_THROW(c.op(), Error);
    }
    // Asking for the access status does not throw here, but a node caught in a cycle must not
    // claim to be readable and writable.
    EXPECT_NE(m["I"].GetAccessStatus(), AccessStatus::ReadWrite);
    // The map stays usable: selecting the other entry again reads as before.
    m["Sel"].SetIntValue(0);
    // The literal entry still holds 5, so the write of 1 that failed while the cycle was selected
    // left nothing behind.
    EXPECT_EQ(m["I"].GetIntValue(), 5);
    EXPECT_EQ(m["S"].GetStringValue(), "text");
}

TEST(NodeKinds, BooleanMapsOnAndOffValues) {
    auto m = Load(std::string(kRegister16) + R"(
      <Boolean Name="Flag"><pValue>Reg</pValue><OnValue>5</OnValue><OffValue>2</OffValue></Boolean>
      <Boolean Name="Plain"><Value>0</Value></Boolean>
    )");
    // True and false are written as the declared OnValue and OffValue, 5 and 2. Both are nonzero,
    // so a reading that treated nonzero as true would fail the check for false below.
    m["Flag"].SetBoolValue(true);
    EXPECT_EQ(m.port->PeekValue<std::uint32_t>(0x10), 5u);
    EXPECT_TRUE(m["Flag"].GetBoolValue());
    m["Flag"].SetBoolValue(false);
    EXPECT_EQ(m.port->PeekValue<std::uint32_t>(0x10), 2u);
    EXPECT_FALSE(m["Flag"].GetBoolValue());
    EXPECT_EQ(m["Flag"].OnValue(), 5);
    EXPECT_EQ(m["Flag"].OffValue(), 2);
    // A register value that is neither is reported, not guessed.
    m.port->PokeValue<std::uint32_t>(0x10, 3);
    // The 3 was poked past the map, which still may hold the 2 written before; bypassing the cache
    // makes sure that the unknown value is the one judged.
    EXPECT_EQ(KindOf([&] { m["Flag"].GetBoolValue(CacheUse::Bypass); }), ErrorKind::Generic);
    // Plain has neither OnValue nor OffValue, and its literal 0 reads as false.
    EXPECT_FALSE(m["Plain"].GetBoolValue());
    m["Plain"].SetBoolValue(true);
    EXPECT_TRUE(m["Plain"].GetBoolValue());
}

TEST(NodeKinds, CommandExecutesAndReportsDone) {
    // Trigger is NoCache because the device changes it on its own: whether the command is done is
    // judged from the register, and a cached 3 would hide that the device has cleared it.
    auto m = Load(R"(
      <IntReg Name="Trigger"><Address>0x40</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable></IntReg>
      <Command Name="Go"><pValue>Trigger</pValue><CommandValue>3</CommandValue></Command>
      <IntReg Name="WriteOnly"><Address>0x44</Address><Length>4</Length><AccessMode>WO</AccessMode><pPort>Device</pPort></IntReg>
      <Command Name="Fire"><pValue>WriteOnly</pValue></Command>
    )");
    Node& go = m["Go"];
    EXPECT_EQ(go.CommandValue(), 3);
    go.Execute();
    EXPECT_EQ(m.port->PeekValue<std::uint32_t>(0x40), 3u);
    // The register still holds the command value 3, since nothing in the port's memory clears it
    // by itself. The command therefore counts as running and the short wait must end in a timeout.
    EXPECT_FALSE(go.IsDone());
    EXPECT_EQ(KindOf([&] { go.WaitUntilDone(20); }), ErrorKind::Timeout);
    // The device clears the register a little later; the wait sees it.
    std::thread device([&] {
        // The delay lets the wait on the main thread begin while the command is still pending, so
        // that it has to notice the change and cannot simply find the register cleared.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        m.port->PokeValue<std::uint32_t>(0x40, 0);
    });
    go.WaitUntilDone(5000);
    // The thread uses m by reference and must end before m goes out of scope; destroying a
    // std::thread that has not been joined would also terminate the program.
    device.join();
    EXPECT_TRUE(go.IsDone());
    // Fire declares no CommandValue, and the value that arrives in the register is 1. It remains
    // there, yet the command counts as done, because a WO register cannot be read back to find
    // out.
    m["Fire"].Execute();
    EXPECT_EQ(m.port->PeekValue<std::uint32_t>(0x44), 1u);
    EXPECT_TRUE(m["Fire"].IsDone()) << "a write-only command cannot report progress";
}

TEST(NodeKinds, StringsFromTheDescriptionAndFromRegisters) {
    auto m = Load(R"(
      <String Name="Text"><Value>hello</Value></String>
      <StringReg Name="Label"><Address>0x50</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></StringReg>
      <String Name="Alias"><pValue>Label</pValue></String>
    )");
    EXPECT_EQ(m["Text"].GetStringValue(), "hello");
    // An empty string is a proper value and replaces the old text; it is not treated as nothing to
    // write.
    m["Text"].SetStringValue("");
    EXPECT_EQ(m["Text"].GetStringValue(), "");
    m["Label"].SetStringValue("cam");
    char raw[8];
    m.port->Peek(0x50, raw, 8);
    // Both strings are built with an explicit length of 8. Without it they would end at the first
    // zero byte, and the padding would not be compared at all.
    EXPECT_EQ(std::string(raw, 8), std::string("cam\0\0\0\0\0", 8)) << "padded with zeros";
    EXPECT_EQ(m["Alias"].GetStringValue(), "cam");
    EXPECT_EQ(m["Label"].MaxLength(), 8);
    // Alias has no length of its own and passes on the limit of the register it points to.
    EXPECT_EQ(m["Alias"].MaxLength(), 8);
    // The text has nine characters, one more than the register's eight bytes. It is refused as a
    // whole instead of being cut off.
    EXPECT_EQ(KindOf([&] { m["Label"].SetStringValue("too long!"); }), ErrorKind::OutOfRange);
    m["Label"].SetStringValue("12345678");
    EXPECT_EQ(m["Label"].GetStringValue(), "12345678") << "a string may fill the register without a terminator";
}

TEST(NodeKinds, RawRegistersReadPartiallyAndWriteWhole) {
    auto m = Load(R"(<Register Name="Block"><Address>0x60</Address><Length>6</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></Register>)");
    Node& block = m["Block"];
    EXPECT_EQ(block.Address(), 0x60u);
    EXPECT_EQ(block.Length(), 6);
    const unsigned char data[6] = {1, 2, 3, 4, 5, 6};
    block.WriteRegister(data, 6);
    unsigned char head[4] = {};
    // A read may be shorter than the register and starts at its first byte, so four bytes return
    // 1, 2, 3, 4.
    block.ReadRegister(head, 4);
    EXPECT_EQ(head[3], 4);
    // A write has to cover all six bytes. Unlike a short read, a short write is refused, and so is
    // a read of eight bytes, which would run past the register's end.
    EXPECT_EQ(KindOf([&] { block.WriteRegister(data, 4); }), ErrorKind::InvalidArgument);
    unsigned char big[8];
    EXPECT_EQ(KindOf([&] { block.ReadRegister(big, 8); }), ErrorKind::InvalidArgument);
}

TEST(NodeKinds, EnumerationEntriesAndSelection) {
    // Gate controls two entries in different ways: Gated becomes unavailable and Future
    // unimplemented while it is 0. Other has an entry with the same name and value as one in Mode,
    // which is used below to try a foreign entry.
    auto m = Load(std::string(kRegister16) + R"(
      <Integer Name="Gate"><Value>0</Value></Integer>
      <Enumeration Name="Mode"><DisplayName>Mode of operation</DisplayName>
        <EnumEntry Name="Off"><Value>0</Value></EnumEntry>
        <EnumEntry Name="On"><Value>1</Value><DisplayName>Switched on</DisplayName></EnumEntry>
        <EnumEntry Name="Gated"><pIsAvailable>Gate</pIsAvailable><Value>2</Value></EnumEntry>
        <EnumEntry Name="Future"><pIsImplemented>Gate</pIsImplemented><Value>3</Value><Symbolic>Later</Symbolic></EnumEntry>
        <pValue>Reg</pValue></Enumeration>
      <Enumeration Name="Other"><EnumEntry Name="Off"><Value>0</Value></EnumEntry><Value>0</Value></Enumeration>
    )");
    Node& mode = m["Mode"];
    const auto entries = mode.Entries();
    // ASSERT rather than EXPECT, because the lines below index up to entries[3] and must not run
    // on a shorter list.
    ASSERT_EQ(entries.size(), 4u) << "not implemented and not available entries are listed too";
    EXPECT_EQ(entries[1]->SymbolicValue(), "On");
    EXPECT_EQ(entries[1]->DisplayName(), "Switched on");
    EXPECT_EQ(entries[0]->DisplayName(), "Off") << "without a display name an entry shows its own Name";
    EXPECT_EQ(entries[3]->DisplayName(), "Future") << "the Name, not the symbolic value";
    EXPECT_EQ(entries[3]->SymbolicValue(), "Later");
    EXPECT_EQ(entries[2]->GetAccessStatus(), AccessStatus::NotAvailable);
    EXPECT_EQ(entries[3]->GetAccessStatus(), AccessStatus::NotImplemented);
    EXPECT_EQ(entries[1]->ParentEnumeration(), &mode);
    // Nothing has been written to Reg yet; its memory reads as 0, which is the value of Off.
    EXPECT_EQ(mode.CurrentEntry(), entries[0]);

    mode.SetCurrentEntryBySymbolic("On");
    EXPECT_EQ(m.port->PeekValue<std::uint32_t>(0x10), 1u);
    EXPECT_EQ(mode.CurrentEntry(), entries[1]);
    mode.SetCurrentEntryByValue(0);
    EXPECT_EQ(mode.CurrentEntry(), entries[0]);
    // An entry can be selected by symbolic name, by value or by its node. All three ways end in
    // the entry's value being written to the register that Mode points to.
    mode.SetCurrentEntry(entries[1]);
    EXPECT_EQ(entries[1]->EntryValue(), 1);

    EXPECT_EQ(KindOf([&] { mode.SetCurrentEntryBySymbolic("Nope"); }), ErrorKind::InvalidArgument);
    EXPECT_EQ(KindOf([&] { mode.SetCurrentEntryByValue(9); }), ErrorKind::InvalidArgument);
    // Gated is known to the enumeration but closed by Gate, so the error differs from the one for
    // an unknown name or value.
    EXPECT_EQ(KindOf([&] { mode.SetCurrentEntryBySymbolic("Gated"); }), ErrorKind::NotAvailable);
    EXPECT_EQ(KindOf([&] { mode.SetCurrentEntry(nullptr); }), ErrorKind::InvalidArgument);
    // The entry Off of Other has the same name and value as Mode's own Off and is still refused,
    // so belonging is decided by the entry node and not by what it contains.
    EXPECT_EQ(KindOf([&] { mode.SetCurrentEntry(m["Other"].Entries()[0]); }), ErrorKind::InvalidArgument);
    EXPECT_EQ(mode.CurrentEntry(), entries[1]) << "refused selections change nothing";
    // Opening the gate takes effect on the next selection, without loading the description again.
    m["Gate"].SetIntValue(1);
    mode.SetCurrentEntryBySymbolic("Gated");
    EXPECT_EQ(mode.CurrentEntry(), entries[2]);
    // A register value without an entry is an evaluation error.
    m.port->PokeValue<std::uint32_t>(0x10, 7);
    // No entry has the value 7. The read must bypass the cache because the value was poked into
    // memory directly, while the map last wrote 2 for Gated.
    EXPECT_EQ(KindOf([&] { mode.CurrentEntry(CacheUse::Bypass); }), ErrorKind::Generic);
}

TEST(NodeKinds, CommonPropertiesAndDefaults) {
    // The categories form a chain from Root over Top and Deep to Leaf, while Bare is listed in
    // none of them. Described sets nearly every common property and Bare almost none, so the pair
    // shows declared values next to defaults.
    auto m = Load(R"(
      <Category Name="Root"><pFeature>Top</pFeature></Category>
      <Category Name="Top"><pFeature>Deep</pFeature><pFeature>Described</pFeature></Category>
      <Category Name="Deep"><pFeature>Leaf</pFeature></Category>
      <Integer Name="Leaf"><Value>1</Value></Integer>
      <Integer Name="Described"><ToolTip>tip</ToolTip><Description>long text</Description><DisplayName>Nice</DisplayName>
        <Visibility>Guru</Visibility><Streamable>Yes</Streamable><PollingTime>500</PollingTime><Unit>px</Unit>
        <Representation>HexNumber</Representation><Value>1</Value><pAlias>Leaf</pAlias><pCastAlias>Leaf</pCastAlias></Integer>
      <Integer Name="Bare"><Description>only a description</Description><Value>1</Value></Integer>
      <IntReg Name="Uncached"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable></IntReg>
      <IntReg Name="Around"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort><Cachable>WriteAround</Cachable></IntReg>
    )");
    Node& d = m["Described"];
    EXPECT_EQ(d.DisplayName(), "Nice");
    EXPECT_EQ(d.ToolTip(), "tip");
    EXPECT_EQ(d.Description(), "long text");
    EXPECT_EQ(d.GetVisibility(), Visibility::Guru);
    EXPECT_TRUE(d.IsStreamable());
    EXPECT_EQ(d.PollingTime(), 500);
    EXPECT_EQ(d.Unit(), "px");
    EXPECT_EQ(d.GetRepresentation(), Representation::HexNumber);
    // An alias resolves to the very node in the map, so the addresses are compared, not names or
    // values.
    EXPECT_EQ(d.Alias(), &m["Leaf"]);
    EXPECT_EQ(d.CastAlias(), &m["Leaf"]);
    Node& bare = m["Bare"];
    // With no DisplayName the Name is shown, and with no ToolTip the Description is used in its
    // place. Described above sets all of them, so there the fallbacks do not apply.
    EXPECT_EQ(bare.DisplayName(), "Bare");
    EXPECT_EQ(bare.ToolTip(), "only a description");
    EXPECT_EQ(bare.GetVisibility(), Visibility::Beginner);
    EXPECT_FALSE(bare.IsStreamable());
    EXPECT_EQ(bare.PollingTime(), 0);
    EXPECT_EQ(bare.Alias(), nullptr);
    EXPECT_EQ(bare.GetCachingMode(), CachingMode::WriteThrough);
    EXPECT_EQ(m["Uncached"].GetCachingMode(), CachingMode::NoCache);
    EXPECT_EQ(m["Around"].GetCachingMode(), CachingMode::WriteAround);

    EXPECT_TRUE(m["Root"].IsFeature());
    EXPECT_TRUE(m["Leaf"].IsFeature()) << "reachable through two category levels";
    // Being in the map is not enough to be a feature: Bare loads and reads normally, but no path
    // of categories from Root leads to it.
    EXPECT_FALSE(bare.IsFeature());
    // Only the direct members are listed, in the order of their pFeature elements. Leaf belongs to
    // Deep and so does not appear here, although it is a feature.
    EXPECT_EQ(m["Top"].Features(), (std::vector<Node*>{&m["Deep"], &d}));
    EXPECT_EQ(m["Top"].GetAccessStatus(), AccessStatus::ReadOnly);
    // The description above contains neither of these texts; they belong to the frame that Load
    // puts around the nodes.
    EXPECT_EQ(m.map->ModelName(), "TestModel");
    EXPECT_EQ(m.map->SchemaVersion(), "1.1.0");
}

}  // namespace
}  // namespace genicam
