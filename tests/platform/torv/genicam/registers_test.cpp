// Register access: bit fields in both byte orders, caching modes, indexed addresses, port failures.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <stdexcept>

#include "genicam/error.h"
#include "test_support.h"

namespace genicam {
namespace {

using test::Load;

// Each row gives the register's bytes as the device holds them, lowest address first, and the
// integer the field must decode to. Sign and endianess are the literal element texts, so a row can
// be pasted into the XML unchanged.
struct FieldCase {
    const char* what;
    const char* endianess;
    int length;
    std::string bits;  // <Bit> or <LSB>/<MSB> elements
    const char* sign;
    std::vector<unsigned char> memory;
    std::int64_t expected;
};

// In little-endian registers bit 0 is the least significant bit, in big-endian ones the most
// significant. Bytes 50 0B read little-endian are 0x0B50, and bits 4 to 11 of that are 0xB5. Bytes
// 0A B0 read big-endian are 0x0AB0. Bits 4 to 11 counted from the top leave four bits below the
// field, so it reads 0xAB. That is also why the big-endian rows have an LSB number larger than
// their MSB number.
TEST(Registers, BitFieldsReadInBothByteOrders) {
    const std::vector<FieldCase> cases = {
        {"little-endian single bit", "LittleEndian", 4, "<Bit>0</Bit>", "Unsigned", {0x01, 0, 0, 0}, 1},
        {"little-endian nibble", "LittleEndian", 4, "<LSB>4</LSB><MSB>7</MSB>", "Unsigned", {0xA5, 0, 0, 0}, 0xA},
        {"little-endian field across bytes", "LittleEndian", 4, "<LSB>4</LSB><MSB>11</MSB>", "Unsigned", {0x50, 0x0B, 0, 0}, 0xB5},
        {"big-endian bit 0 is the most significant", "BigEndian", 4, "<Bit>0</Bit>", "Unsigned", {0x80, 0, 0, 0}, 1},
        {"big-endian lowest byte", "BigEndian", 4, "<LSB>31</LSB><MSB>24</MSB>", "Unsigned", {0, 0, 0, 0x7F}, 0x7F},
        {"big-endian middle field", "BigEndian", 2, "<LSB>11</LSB><MSB>4</MSB>", "Unsigned", {0x0A, 0xB0}, 0xAB},
        {"signed field", "LittleEndian", 4, "<LSB>0</LSB><MSB>3</MSB>", "Signed", {0x0F, 0, 0, 0}, -1},
        {"whole 64-bit register", "LittleEndian", 8, "<LSB>0</LSB><MSB>63</MSB>", "Unsigned",
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, 0x7FFFFFFFFFFFFFFF},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = Load("<MaskedIntReg Name=\"F\"><Address>0x100</Address><Length>" + std::to_string(c.length) +
                      "</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>" + c.bits + "<Sign>" + c.sign +
                      "</Sign><Endianess>" + c.endianess + "</Endianess></MaskedIntReg>");
        // Poke writes port memory behind the node map's back, so it has to come before the first
        // read of F. A value cached earlier would hide it.
        m.port->Poke(0x100, c.memory.data(), c.memory.size());
        EXPECT_EQ(m["F"].GetIntValue(), c.expected);
        // Writing the value back leaves the register as it was.
        m["F"].SetIntValue(c.expected);
        // The whole register is compared, not just the field. The nibble row shows why: its byte
        // is 0xA5 and the field covers only the A, so a write that cleared the neighbouring bits
        // would leave 0xA0.
        std::vector<unsigned char> after(c.memory.size());
        m.port->Peek(0x100, after.data(), after.size());
        EXPECT_EQ(after, c.memory);
    }
}

// The limits come from the number of bits and the sign alone, since the nodes declare no Min or
// Max. A signed field of n bits spans -2^(n-1) to 2^(n-1)-1, so bits 4 to 7 give -8 to 7. An
// unsigned one spans 0 to 2^n-1, so 63 bits end exactly at the int64 maximum.
TEST(Registers, FieldLimitsFollowTheFieldWidth) {
    struct Case { const char* what; std::string bits; const char* sign; std::int64_t min, max; };
    constexpr std::int64_t kTop = std::numeric_limits<std::int64_t>::max();
    const std::vector<Case> cases = {
        {"one bit", "<Bit>5</Bit>", "Unsigned", 0, 1},
        {"signed nibble", "<LSB>4</LSB><MSB>7</MSB>", "Signed", -8, 7},
        {"63 unsigned bits", "<LSB>0</LSB><MSB>62</MSB>", "Unsigned", 0, kTop},
        {"63 signed bits", "<LSB>1</LSB><MSB>63</MSB>", "Signed", -(std::int64_t(1) << 62), (std::int64_t(1) << 62) - 1},
        {"64 signed bits", "<LSB>0</LSB><MSB>63</MSB>", "Signed", std::numeric_limits<std::int64_t>::min(), kTop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = Load("<MaskedIntReg Name=\"F\"><Address>0</Address><Length>8</Length><AccessMode>RW</AccessMode>"
                      "<pPort>Device</pPort>" + c.bits + "<Sign>" + c.sign + "</Sign></MaskedIntReg>");
        EXPECT_EQ(m["F"].GetIntMin(), c.min);
        EXPECT_EQ(m["F"].GetIntMax(), c.max);
    }
}

// Lengths and bit numbers given by other nodes cannot be checked on loading: every read checks
// them, and a bad one is an error of that read.
TEST(Registers, ShapesFromOtherNodesAreCheckedOnEveryUse) {
    // F and M share the length node Len, so one write to it changes the shape of both. Wide is all
    // literals, yet it must load as well and fail only when used.
    auto m = Load(R"(
      <Integer Name="Len"><Value>4</Value></Integer>
      <Integer Name="BitNo"><Value>3</Value></Integer>
      <FloatReg Name="F"><Address>0</Address><pLength>Len</pLength><AccessMode>RW</AccessMode><pPort>Device</pPort></FloatReg>
      <MaskedIntReg Name="M"><Address>0x20</Address><pLength>Len</pLength><AccessMode>RW</AccessMode><pPort>Device</pPort>
        <pBit>BitNo</pBit></MaskedIntReg>
      <MaskedIntReg Name="Wide"><Address>0x40</Address><Length>16</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
        <LSB>0</LSB><MSB>100</MSB></MaskedIntReg>
    )");
    // At Len 4 the register holds a single-precision float. 2.5 is exactly representable there, so
    // the round trip loses nothing.
    m["F"].SetFloatValue(2.5);
    EXPECT_FLOAT_EQ(float(m["F"].GetFloatValue()), 2.5f);
    m["M"].SetIntValue(1);
    EXPECT_EQ(m["M"].GetIntMax(), 1);
    // Sixteen bytes is neither a float size nor something that fits a 64-bit integer, so both
    // registers become unusable at once.
    m["Len"].SetIntValue(16);
    // Bypass rules out an answer from a value cached while Len was still 4.
    EXPECT_THROW(m["F"].GetFloatValue(CacheUse::Bypass), Error);
    EXPECT_THROW(m["F"].SetFloatValue(1), Error);
    EXPECT_THROW(m["M"].GetIntValue(CacheUse::Bypass), Error) << "longer than an integer";
    EXPECT_THROW(m["M"].GetIntMax(), Error);
    // One byte has bits 0 to 7, so bit 8 is the first one outside. The length itself is valid
    // again here, which leaves the bit number as the only reason for the errors below.
    m["Len"].SetIntValue(1);
    m["BitNo"].SetIntValue(8);
    EXPECT_THROW(m["M"].GetIntValue(CacheUse::Bypass), Error) << "bit beyond the register";
    EXPECT_THROW(m["M"].GetIntMax(), Error);
    EXPECT_THROW(m["M"].SetIntValue(0), Error);
    // Bits 0 to 100 lie within the 128 bits of the 16-byte register, but a 101-bit field cannot be
    // returned as a 64-bit integer. Asking for the limit fails just as reading does.
    EXPECT_THROW(m["Wide"].GetIntMax(), Error);
    EXPECT_THROW(m["Wide"].GetIntValue(), Error);
    // Back in shape, the same nodes read again.
    m["BitNo"].SetIntValue(7);
    // Bit 7 is the last bit of the one-byte register, so this is the upper edge of what is
    // accepted.
    EXPECT_EQ(m["M"].GetIntMax(), 1);
}

// Three nodes overlap on the same four bytes. A write through one of them must keep the bits it
// does not own and must not leave the others answering from a stale cached value.
TEST(Registers, FieldsSharingARegisterStayCoherent) {
    auto m = Load(R"(
      <MaskedIntReg Name="Low"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><LSB>0</LSB><MSB>7</MSB></MaskedIntReg>
      <MaskedIntReg Name="High"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><LSB>8</LSB><MSB>15</MSB></MaskedIntReg>
      <IntReg Name="Whole"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
    )");
    // This read has to come first. Without a cached Whole, the later check would pass even if
    // writes through Low and High never reached other nodes' cached data.
    EXPECT_EQ(m["Whole"].GetIntValue(), 0);  // cached now
    m["Low"].SetIntValue(0x12);
    m["High"].SetIntValue(0x34);
    EXPECT_EQ(m["Low"].GetIntValue(), 0x12) << "writing High kept Low";
    EXPECT_EQ(m["Whole"].GetIntValue(), 0x3412) << "the cached whole register saw both writes";
    // The same rule in the other direction: writing the whole register must show in a field read
    // earlier or written on its own. Bits 8 to 15 of 0xABCD are 0xAB.
    m["Whole"].SetIntValue(0xABCD);
    EXPECT_EQ(m["High"].GetIntValue(), 0xAB);
}

TEST(Registers, CachingModesDecideWhenThePortIsRead) {
    auto m = Load(R"(
      <IntReg Name="Through"><Address>0x0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>WriteThrough</Cachable></IntReg>
      <IntReg Name="Around"><Address>0x4</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>WriteAround</Cachable></IntReg>
      <IntReg Name="None"><Address>0x8</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable></IntReg>
    )");
    // The expected counts follow from what a write does to the cache. WriteThrough stores the
    // written value, so neither read reaches the port. WriteAround does not, so the first read
    // fetches and fills the cache and the second is served from it. NoCache fetches both times.
    struct Case { const char* name; std::size_t reads_after_write_and_two_reads; };
    for (const Case& c : std::vector<Case>{{"Through", 0}, {"Around", 1}, {"None", 2}}) {
        SCOPED_TRACE(c.name);
        m[c.name].SetIntValue(5);
        // The count is taken after the write, so reads the write itself may cause are left out.
        const std::size_t before = m.port->Reads();
        EXPECT_EQ(m[c.name].GetIntValue(), 5);
        EXPECT_EQ(m[c.name].GetIntValue(), 5);
        EXPECT_EQ(m.port->Reads() - before, c.reads_after_write_and_two_reads);
    }
    // Bypassing the cache always asks the device, and sees what changed behind the cache.
    m.port->PokeValue<std::uint32_t>(0x0, 9);
    // The poke changed port memory without the node map knowing, so a normal read must still
    // return the cached 5. This also proves the cache is really in use before the bypassing read
    // returns 9.
    EXPECT_EQ(m["Through"].GetIntValue(), 5);
    EXPECT_EQ(m["Through"].GetIntValue(CacheUse::Bypass), 9);
}

TEST(Registers, IndexedAddressesFollowTheSelector) {
    // The five registers differ only in where the index step comes from: a literal offset, another
    // node, a fixed length, a length given by a node, and an explicit offset of zero. With Sel at
    // 3 they sit at 0x20C, 0x318, 0x418, 0x530 and 0x600.
    auto m = Load(R"(
      <Integer Name="Sel"><Value>0</Value><Min>0</Min><Max>3</Max></Integer>
      <Integer Name="Stride"><Value>8</Value></Integer>
      <IntReg Name="Literal"><Address>0x200</Address><pIndex Offset="4">Sel</pIndex><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
      <IntReg Name="Referenced"><Address>0x300</Address><pIndex pOffset="Stride">Sel</pIndex><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
      <IntReg Name="Stepped"><Address>0x400</Address><pIndex>Sel</pIndex><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
      <Integer Name="BlockLength"><Value>16</Value></Integer>
      <Register Name="Block"><Address>0x500</Address><pIndex>Sel</pIndex><pLength>BlockLength</pLength><AccessMode>RW</AccessMode><pPort>Device</pPort></Register>
      <IntReg Name="Zero"><Address>0x600</Address><pIndex Offset="0">Sel</pIndex><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
    )");
    for (std::int64_t i = 0; i < 4; ++i) {
        m["Sel"].SetIntValue(i);
        EXPECT_EQ(m["Literal"].Address(), 0x200u + 4 * i);
        EXPECT_EQ(m["Referenced"].Address(), 0x300u + 8 * i);
        // Without an offset the index steps by the register's length.
        EXPECT_EQ(m["Stepped"].Address(), 0x400u + 8 * i);
        EXPECT_EQ(m["Block"].Address(), 0x500u + 16 * i);
        // An explicit offset of 0 is not the same as a missing one. If it fell back to the length,
        // this address would move by 4 for each index.
        EXPECT_EQ(m["Zero"].Address(), 0x600u);
        // A different value goes to each address, so a write that landed on the wrong index shows
        // up in the second loop.
        m["Literal"].SetIntValue(100 + i);
        m["Stepped"].SetIntValue(1000 + i);
    }
    // The writes are checked in a separate pass, after all indexes have been used, so a later
    // write that overwrote an earlier register is caught. Looking at port memory directly keeps
    // the cache from hiding it.
    for (std::int64_t i = 0; i < 4; ++i) {
        EXPECT_EQ(m.port->PeekValue<std::uint32_t>(0x200 + 4 * i), std::uint32_t(100 + i));
        EXPECT_EQ(m.port->PeekValue<std::uint64_t>(0x400 + 8 * i), std::uint64_t(1000 + i));
        m["Sel"].SetIntValue(i);
        EXPECT_EQ(m["Literal"].GetIntValue(), 100 + i) << "the cache is keyed by the current address";
    }
}

// An address may hold inline formulas beside Address, pAddress and pIndex: each is a term of
// the sum, worked out anew when its inputs change, and a register reached through one is
// written at the address it names, not at the literal part alone.
TEST(Registers, InlineFormulasInAnAddressAreTermsOfTheSum) {
    auto m = Load(R"(
      <Integer Name="Base"><Value>0xff</Value></Integer>
      <Integer Name="Sel"><Value>0</Value><Min>0</Min><Max>3</Max></Integer>
      <IntReg Name="Knifed"><Address>0x200</Address>
        <IntSwissKnife Name="KnifedOffset"><pVariable Name="B">Base</pVariable><Formula>B</Formula></IntSwissKnife>
        <Length>1</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>LittleEndian</Endianess></IntReg>
      <IntReg Name="Mixed"><Address>0x300</Address><pAddress>Sel</pAddress>
        <IntSwissKnife Name="MixedOffset"><pVariable Name="S">Sel</pVariable><Formula>S*0x10</Formula></IntSwissKnife>
        <pIndex Offset="4">Sel</pIndex><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
      <StructReg Comment="Flags"><Address>0x400</Address>
        <IntSwissKnife Name="FlagsOffset"><pVariable Name="S">Sel</pVariable><Formula>S*8</Formula></IntSwissKnife>
        <Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
        <StructEntry Name="Flag0"><Bit>0</Bit></StructEntry><StructEntry Name="Flag1"><Bit>1</Bit></StructEntry></StructReg>
    )");
    // The literal 0x200 plus the formula's 0xff gives 0x2ff. The register is one byte long, so the
    // poke below fills it completely.
    EXPECT_EQ(m["Knifed"].Address(), 0x2ffu);
    const unsigned char marked = 0x5A;
    m.port->Poke(0x2ff, &marked, 1);
    EXPECT_EQ(m["Knifed"].GetIntValue(), 0x5A);
    m["Knifed"].SetIntValue(0x11);
    EXPECT_EQ(m.port->PeekValue<std::uint8_t>(0x2ff), 0x11);
    EXPECT_EQ(m.port->PeekValue<std::uint8_t>(0x200), 0) << "the literal part alone is another register";
    EXPECT_EQ(m["KnifedOffset"].GetIntValue(), 0xff) << "the inline formula is a node of its own under its Name";
    for (std::int64_t i = 0; i < 4; ++i) {
        m["Sel"].SetIntValue(i);
        // Sel feeds three of the four terms, which makes a lost or doubled term visible. For Sel 3
        // the sum is 0x300 + 3 + 0x30 + 0xC = 0x33F.
        EXPECT_EQ(m["Mixed"].Address(), std::uint64_t(0x300 + i + 0x10 * i + 4 * i));
        // A StructEntry has no address of its own. It takes the one of the enclosing StructReg,
        // formula included, so Flag1 moves in steps of 8.
        EXPECT_EQ(m["Flag1"].Address(), std::uint64_t(0x400 + 8 * i));
        m["Flag1"].SetIntValue(1);
        // Only bit 1 was written, so the register reads 2. Flag0 in bit 0 stays clear.
        EXPECT_EQ(m.port->PeekValue<std::uint32_t>(0x400 + 8 * i), 2u);
    }
}

// Address sums come from the description and from device values. A sum outside the 64-bit
// address space is refused on every access, never wrapped onto some other register, and the
// port is not touched.
TEST(Registers, AddressesOutsideTheAddressSpaceAreRefused) {
    auto m = Load(R"(
      <Integer Name="Index"><Value>4</Value></Integer>
      <IntReg Name="Far"><Address>0x280</Address><pIndex Offset="0x4000000000000000">Index</pIndex><Length>4</Length>
        <AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
      <Integer Name="Base"><Value>0x104</Value></Integer>
      <IntReg Name="Below"><Address>-4</Address><pAddress>Base</pAddress><Length>4</Length>
        <AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
      <IntReg Name="Above"><Address>0xFFFFFFFFFFFFFFFF</Address><pAddress>Base</pAddress><Length>4</Length>
        <AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
      <Register Name="Top"><Address>0xFFFFFFFFFFFFFFF0</Address><Length>16</Length>
        <AccessMode>RW</AccessMode><pPort>Device</pPort></Register>
    )");
    // Runs one access and returns the text of its Error, after checking that the port counters did
    // not move. An access that goes through returns "no error", which contains none of the
    // expected phrases, so the caller's search fails the test.
    auto refusal = [&](const std::function<void()>& access) -> std::string {
        const std::size_t reads = m.port->Reads(), writes = m.port->Writes();
        try {
            access();
        } catch (const Error& e) {
            EXPECT_EQ(m.port->Reads(), reads);
            EXPECT_EQ(m.port->Writes(), writes);
            return e.what();
        }
        return "no error";
    };
    const std::string outside = "lies outside the 64-bit address space";
    struct Case { const char* what; std::int64_t index, base; const char* node; };
    // Each row would hit a plausible address if the arithmetic wrapped. Index 4 times 2^62 is
    // 2^64, which wraps to 0 and would leave Far at 0x280. Above adds 1 to 2^64-1 and would land
    // on 0. Below gets -4 + 2 = -2.
    for (const Case& c : std::vector<Case>{
             {"index times offset past the top", 4, 0x104, "Far"},
             {"index times offset below zero", std::numeric_limits<std::int64_t>::min(), 0x104, "Far"},
             {"negative sum", 4, 2, "Below"},
             {"sum past the top", 4, 1, "Above"},
         }) {
        SCOPED_TRACE(c.what);
        m["Index"].SetIntValue(c.index);
        m["Base"].SetIntValue(c.base);
        // Asking for the address, reading and writing are tried separately, because each must
        // refuse the sum by itself. The read bypasses the cache so that it has to work out where
        // to go.
        EXPECT_NE(refusal([&] { (void)m[c.node].Address(); }).find(outside), std::string::npos);
        EXPECT_NE(refusal([&] { (void)m[c.node].GetIntValue(CacheUse::Bypass); }).find(outside), std::string::npos);
        EXPECT_NE(refusal([&] { m[c.node].SetIntValue(1); }).find(outside), std::string::npos);
    }
    // Terms may be negative as long as the whole sum is an address, in any order; a
    // hexadecimal address literal counts from the bottom of the space, even past 2^63.
    m["Index"].SetIntValue(3);
    m["Base"].SetIntValue(0x104);
    // Three times 2^62 is above the int64 maximum but below 2^64, so the sum is a valid address
    // although it does not fit a signed 64-bit integer.
    EXPECT_EQ(m["Far"].Address(), 0xC000000000000280u);
    EXPECT_EQ(m["Below"].Address(), 0x100u);
    m["Below"].SetIntValue(77);
    EXPECT_EQ(m.port->PeekValue<std::uint32_t>(0x100), 77u);
    EXPECT_EQ(m["Top"].Address(), 0xFFFFFFFFFFFFFFF0u);
    // The register's last byte would lie past the top of the space.
    std::uint8_t bytes[16] = {};
    const std::string past = "reaches past the 64-bit address space";
    EXPECT_NE(refusal([&] { m["Top"].ReadRegister(bytes, sizeof bytes); }).find(past), std::string::npos);
    EXPECT_NE(refusal([&] { m["Top"].WriteRegister(bytes, sizeof bytes); }).find(past), std::string::npos);
}

// A port on which every access throws, either as the library's own Error or as an unrelated
// standard exception. The flag lets one test body cover both kinds, and the buffers handed in are
// left untouched.
class FailingPort : public Port {
public:
    explicit FailingPort(bool typed) : typed_(typed) {}
    void Read(std::uint64_t, void*, std::size_t) override { Fail(); }
    void Write(std::uint64_t, const void*, std::size_t) override { Fail(); }

private:
    void Fail() {
        if (typed_) throw Error(ErrorKind::Timeout, "device did not answer");
        throw std::runtime_error("link down");
    }
    bool typed_;
};

// An Error from the port must keep its kind, here Timeout, while a foreign exception must arrive
// as an Error of kind Generic. Callers can therefore catch one type for reads and writes alike.
TEST(Registers, PortFailuresReachTheCallerAsErrors) {
    const std::string nodes = R"(<IntReg Name="R"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>)";
    for (bool typed : {true, false}) {
        SCOPED_TRACE(typed ? "port throws genicam::Error" : "port throws std::runtime_error");
        // Loading sits outside the try blocks, so it must succeed with a port that fails every
        // access.
        auto map = NodeMap::FromXml(test::Describe(nodes), std::make_shared<FailingPort>(typed));
        const ErrorKind expected = typed ? ErrorKind::Timeout : ErrorKind::Generic;
        try {
            map->FindNode("R")->GetIntValue();
            // Without this line a read that threw nothing would skip the catch block and the test
            // would pass unnoticed.
            ADD_FAILURE() << "read succeeded";
        } catch (const Error& e) {
            EXPECT_EQ(e.Kind(), expected);
        }
        try {
            map->FindNode("R")->SetIntValue(1);
            ADD_FAILURE() << "write succeeded";
        } catch (const Error& e) {
            EXPECT_EQ(e.Kind(), expected);
        }
    }
    // Without a connected port the register is not available.
    auto unconnected = NodeMap::FromXml(test::Describe(nodes));
    // The node declares AccessMode RW, so the missing port alone makes it unavailable. The
    // description still loads without one.
    EXPECT_EQ(unconnected->FindNode("R")->GetAccessStatus(), AccessStatus::NotAvailable);
    EXPECT_THROW(unconnected->FindNode("R")->GetIntValue(), Error);
}

}  // namespace
}  // namespace genicam
