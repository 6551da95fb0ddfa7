// IPv4 addresses and their text forms; the diagnostic output that collects everything.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "libzev/backend/ip_address.h"
#include "libzev/io/output.h"

namespace {

using libzev::backend::FormatIp;
using libzev::backend::ip_address;
using libzev::backend::ip_address_from_string;

constexpr uint32_t Ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return (a << 24) | (b << 16) | (c << 8) | d; }

enum class Outcome { Value, InvalidArgument, OutOfRange };

struct ParseCase {
    const char* text;
    Outcome outcome;
    uint32_t value;
};

TEST(IpAddressFromString, ReadsDottedDecimalOrGivesZeroOrThrowsLikeStoi) {
    const ParseCase cases[] = {
        {"192.168.0.1", Outcome::Value, Ip(192, 168, 0, 1)},
        {"0.0.0.0", Outcome::Value, 0},
        {"255.255.255.255", Outcome::Value, 0xFFFFFFFF},
        {"1.2.3.4.", Outcome::Value, Ip(1, 2, 3, 4)},    // a trailing dot adds no part
        {" 10.0.0.1", Outcome::Value, Ip(10, 0, 0, 1)},  // leading blank skipped
        {"10.0.0.1x", Outcome::Value, Ip(10, 0, 0, 1)},  // the rest of a part ignored
        {"+1.2.3.4", Outcome::Value, Ip(1, 2, 3, 4)},
        {"192.168.0.256", Outcome::Value, 0},
        {"-1.0.0.1", Outcome::Value, 0},
        {"1.2.3", Outcome::Value, 0},
        {"1.2.3.4.5", Outcome::Value, 0},
        {"", Outcome::Value, 0},
        {"300.a.b.c", Outcome::Value, 0},  // ends before the parts without digits
        {"a.b.c.d", Outcome::InvalidArgument, 0},
        {"1..2.3", Outcome::InvalidArgument, 0},
        {"1.2.3. ", Outcome::InvalidArgument, 0},
        {"99999999999.1.2.3", Outcome::OutOfRange, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        switch (c.outcome) {
            case Outcome::Value:
                EXPECT_EQ(ip_address_from_string(c.text).value, c.value);
                break;
            case Outcome::InvalidArgument:
                EXPECT_THROW(ip_address_from_string(c.text), std::invalid_argument);
                break;
            case Outcome::OutOfRange:
                EXPECT_THROW(ip_address_from_string(c.text), std::out_of_range);
                break;
        }
    }
}

TEST(FormatIp, AlignsEachOctetInThreeCharacters) {
    const std::pair<uint32_t, const char*> cases[] = {
        {Ip(192, 168, 0, 1), "192.168.  0.  1"},
        {0, "  0.  0.  0.  0"},
        {0xFFFFFFFF, "255.255.255.255"},
        {Ip(10, 1, 20, 255), " 10.  1. 20.255"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(FormatIp({value}), text);
        EXPECT_EQ(FormatIp({value}).size(), 15U);
        std::ostringstream stream;
        stream << ip_address{value};
        EXPECT_EQ(stream.str(), text);
        EXPECT_EQ(ip_address_from_string(text).value, value) << "the formatted text reads back";
    }
}

TEST(IpAddress, ComparesByValue) {
    EXPECT_TRUE((ip_address{5} == ip_address{5}));
    EXPECT_FALSE((ip_address{5} != ip_address{5}));
    EXPECT_TRUE((ip_address{5} != ip_address{6}));
}

TEST(DummyCmdOut, EveryOutputIsOneStreamInWritingOrder) {
    libzev::io::DummyCmdOut output;
    output.DebugOut() << "a";
    output.ExtraInfoOut() << "b";
    output.InfoOut() << "c";
    output.WarningOut() << "d";
    output.ErrorOut() << "e";
    output() << "f";
    EXPECT_EQ(&output.DebugOut(), &output());
    EXPECT_EQ(dynamic_cast<std::stringstream&>(output.ErrorOut()).str(), "abcdef");
}

}  // namespace
