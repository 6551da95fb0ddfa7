/*
 * Checks MacAddress from both sides, text and number, with ToString as the common canonical form:
 * six lower-case, two-digit fields. Accepted and rejected texts are run through FromString,
 * numbers through FromHostEndianNumber and back, and equality is tested on addresses made either
 * way.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utilx/exception.h"
#include "utilx/network/mac_address.h"

namespace {

using utilx::network::MacAddress;

TEST(MacAddress, ParsesAcceptedTextsToTheirCanonicalForm) {
    // A field has one or two hex digits in either case, and reading stops after the sixth. So
    // 0:1:2:3:4:5 gains its zeros, and 5eff ends as 5e.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"00:1a:2b:3c:4d:5e", "00:1a:2b:3c:4d:5e"},
        {"00:1A:2B:3C:4D:5E", "00:1a:2b:3c:4d:5e"},
        {"0:1:2:3:4:5", "00:01:02:03:04:05"},
        {"ff:FF:fF:Ff:ff:ff", "ff:ff:ff:ff:ff:ff"},
        {"00:1a:2b:3c:4d:5e:6f", "00:1a:2b:3c:4d:5e"},  // the rest is ignored
        {"00:1a:2b:3c:4d:5eff", "00:1a:2b:3c:4d:5e"},
        {" 00: 1a:2b:3c:4d:5e", "00:1a:2b:3c:4d:5e"},  // blanks before a field are allowed
    };
    for (const auto& [text, canonical] : cases) {
        EXPECT_EQ(MacAddress::FromString(text).ToString(), canonical) << text;
    }
}

TEST(MacAddress, RejectsTextsThatAreNoAddress) {
    // Too many digits matter before a colon: 000 fails in the first field, although extra digits
    // after the sixth are accepted above. The explicit length on the last text carries the zero
    // character into the string, where the plain constructor would stop.
    const std::vector<std::string> rejected = {
        "00:1a:2b:3c:4d",     "00-1a-2b-3c-4d-5e", "001a2b3c4d5e", "000:1a:2b:3c:4d:5e",
        "",                   "zz:1a:2b:3c:4d:5e", "00:1a:2b:3c:4d:",
        std::string("00:1a:2b\0:3c:4d:5e", 17),  // the text ends at a zero character
    };
    for (const auto& text : rejected) {
        try {
            MacAddress::FromString(text);
            // Records the failure without leaving the loop, so the remaining texts are still
            // tried.
            ADD_FAILURE() << "accepted: " << text;
        } catch (const utilx::CustomModuleException& e) {
            EXPECT_EQ(e.Status(), utilx::StatusCode::InvalidParameter);
            EXPECT_EQ(e.ModuleId(), 3000);
            // The location is the full signature, compared word for word; what() below leaves it
            // out.
            EXPECT_EQ(e.Location(),
                      "static utilx::network::MacAddress utilx::network::MacAddress::FromString("
                      "const std::string &)");
            EXPECT_EQ(e.Text(), "invalid mac string.");
            EXPECT_STREQ(e.what(),
                         "error: type=InvalidParameter[-1009], module_id=3000, txt=invalid mac "
                         "string.");
        }
    }
}

TEST(MacAddress, ConvertsToAndFromNumbers) {
    // The most significant of the 48 bits come first in the text. This number fills only five
    // bytes, so the first field is 00.
    const MacAddress address = MacAddress::FromHostEndianNumber(0x1A2B3C4D5EULL);
    EXPECT_EQ(address.ToString(), "00:1a:2b:3c:4d:5e");
    EXPECT_EQ(address.ToHostEndianNumber(), 0x1A2B3C4D5EULL);
    // Bits 48 to 63 are ignored.
    EXPECT_EQ(MacAddress::FromHostEndianNumber(0xFFFF001A2B3C4D5EULL), address);
    EXPECT_EQ(MacAddress::FromHostEndianNumber(0xFFFF001A2B3C4D5EULL).ToHostEndianNumber(),
              0x1A2B3C4D5EULL);
    EXPECT_EQ(MacAddress::FromHostEndianNumber(0).ToString(), "00:00:00:00:00:00");
    EXPECT_EQ(MacAddress::FromHostEndianNumber(0xA1B2C3D4E5F6ULL).ToString(), "a1:b2:c3:d4:e5:f6");
}

TEST(MacAddress, TextFormRoundTripsAndComparesAllBytes) {
    // Covers both extremes and 0a:0b:0c:0d:0e:0f, where a lost leading zero in any field would
    // show.
    for (const std::uint64_t value : {0x0ULL, 0x1ULL, 0x0A0B0C0D0E0FULL, 0xFFFFFFFFFFFFULL}) {
        const MacAddress address = MacAddress::FromHostEndianNumber(value);
        EXPECT_EQ(MacAddress::FromString(address.ToString()), address);
    }
    const MacAddress a = MacAddress::FromString("00:1a:2b:3c:4d:5e");
    // Differences in the last and in the first byte catch a comparison that skips either end.
    const MacAddress lastDiffers = MacAddress::FromString("00:1a:2b:3c:4d:5f");
    const MacAddress firstDiffers = MacAddress::FromString("01:1a:2b:3c:4d:5e");
    EXPECT_FALSE(a == lastDiffers);
    EXPECT_TRUE(a != lastDiffers);
    EXPECT_TRUE(a != firstDiffers);
    EXPECT_TRUE(a == MacAddress::FromString("00:1A:2B:3C:4D:5E"));
    EXPECT_FALSE(a != MacAddress::FromString("00:1A:2B:3C:4D:5E"));
}

}  // namespace
