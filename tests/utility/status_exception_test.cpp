/*
 * Fixes the exact texts that StatusToText and the two exception classes produce, since callers see
 * them through what(). StatusToText gives a name and the number in brackets, Exception puts that
 * after "error: type=", and CustomModuleException adds the module id and its text. The last tests
 * cover how the derived exception behaves when caught by a base class and when copied.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "utilx/exception.h"
#include "utilx/status_code.h"

namespace {

using utilx::StatusCode;
using utilx::conversion::StatusToText;

// Lets the tests make statuses from plain numbers, including ones that no enumerator names.
StatusCode Code(std::int32_t value) { return static_cast<StatusCode>(value); }

TEST(StatusToText, NamesEveryListedCodeWithItsValue) {
    const std::vector<std::pair<std::int32_t, std::string>> table = {
        {0, "Success[0]"},
        {-1001, "Error[-1001]"},
        {-1002, "NotInitialized[-1002]"},
        {-1003, "NotImplemented[-1003]"},
        {-1004, "ResourceInUse[-1004]"},
        {-1005, "AccessDenied[-1005]"},
        {-1006, "InvalidHandle[-1006]"},
        {-1007, "InvalidId[-1007]"},
        {-1008, "NoData[-1008]"},
        {-1009, "InvalidParameter[-1009]"},
        {-1010, "Io[-1010]"},
        {-1011, "Timeout[-1011]"},
        {-1012, "Abort[-1012]"},
        {-1013, "InvalidBuffer[-1013]"},
        {-1014, "NotAvailable[-1014]"},
        {-1015, "InvalidAddress[-1015]"},
        {-1016, "BufferToSmall[-1016]"},
        {-1017, "InvalidIndex[-1017]"},
        {-1018, "ParsingChunkData[-1018]"},
        {-1019, "InvalidValue[-1019]"},
        {-1020, "ResourceExhausted[-1020]"},
        {-1021, "OutOfMemory[-1021]"},
        {-1022, "Busy[-1022]"},
        {-10000, "CustomId[-10000]"},
    };
    for (const auto& [value, text] : table) {
        EXPECT_EQ(StatusToText(Code(value)), text) << value;
    }
}

TEST(StatusToText, NamesUnlistedCodesUnknown) {
    // -1000 and -1023 lie just outside the listed run from -1001 to -1022, so a range check that
    // is off by one would show. The 32-bit limits check that sign and all digits survive.
    const std::vector<std::pair<std::int32_t, std::string>> table = {
        {5, "Unknown[5]"},
        {-1023, "Unknown[-1023]"},
        {-1000, "Unknown[-1000]"},
        {INT32_MIN, "Unknown[-2147483648]"},
        {INT32_MAX, "Unknown[2147483647]"},
    };
    for (const auto& [value, text] : table) {
        EXPECT_EQ(StatusToText(Code(value)), text) << value;
    }
}

// Eight threads ask at about the same time, so any setup done on first use must be finished before
// a caller reads from it.
TEST(StatusToText, FirstCallsFromManyThreadsAgree) {
    // Sized in advance so that each thread writes only its own element and the vector never
    // reallocates under them.
    std::vector<std::string> results(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run.
        threads.emplace_back([&results, i] { results[i] = StatusToText(StatusCode::Busy); });
    }
    for (auto& thread : threads) {
        // The results may be read only after the joins, which order each thread's write before the
        // checks.
        thread.join();
    }
    for (const auto& result : results) {
        EXPECT_EQ(result, "Busy[-1022]");
    }
}

// No separator is put between status and text: "x" gives [-1011]x, so a caller who wants a space
// must supply it, as " y" does.
TEST(Exception, MessageAppendsTextRightAfterStatus) {
    EXPECT_STREQ(utilx::Exception(StatusCode::Timeout, "").what(), "error: type=Timeout[-1011]");
    EXPECT_STREQ(utilx::Exception(StatusCode::Timeout, "x").what(), "error: type=Timeout[-1011]x");
    EXPECT_STREQ(utilx::Exception(Code(7), " y").what(), "error: type=Unknown[7] y");
    EXPECT_EQ(utilx::Exception(StatusCode::Timeout, "x").Status(), StatusCode::Timeout);
}

TEST(CustomModuleException, MessageCarriesStatusModuleAndTextButNotLocation) {
    struct Case {
        StatusCode status;
        std::uint16_t module;
        std::string location;
        std::string text;
        std::string message;
    };
    // The rows include the largest 16-bit module id, 65535, an empty text, which still leaves
    // "txt=" at the end, and an unlisted status. The location "L" is stored but appears in no
    // message.
    const std::vector<Case> cases = {
        {StatusCode::InvalidParameter, 3000,
         "static utilx::network::MacAddress utilx::network::MacAddress::FromString(const "
         "std::string &)",
         "invalid mac string.",
         "error: type=InvalidParameter[-1009], module_id=3000, txt=invalid mac string."},
        {StatusCode::NotAvailable, 65535, "L", "T",
         "error: type=NotAvailable[-1014], module_id=65535, txt=T"},
        {StatusCode::Success, 0, "", "", "error: type=Success[0], module_id=0, txt="},
        {Code(-1), 2005, "", "t", "error: type=Unknown[-1], module_id=2005, txt=t"},
    };
    for (const auto& c : cases) {
        const utilx::CustomModuleException e(c.status, c.module, c.location, c.text);
        EXPECT_EQ(std::string(e.what()), c.message);
        EXPECT_EQ(e.Status(), c.status);
        EXPECT_EQ(e.ModuleId(), c.module);
        EXPECT_EQ(e.Location(), c.location);
        EXPECT_EQ(e.Text(), c.text);
    }
}

TEST(CustomModuleException, IsCaughtAsEveryBaseWithTheFullMessage) {
    const std::string message = "error: type=AccessDenied[-1005], module_id=2005, txt=busy";
    // Each handler needs a throw of its own, since one exception is taken by the first handler
    // that matches.
    auto raise = [] { throw utilx::CustomModuleException(StatusCode::AccessDenied, 2005, "L", "busy"); };
    try {
        // If nothing were thrown, FAIL would end the test here; it returns instead of throwing, so
        // the handler cannot swallow it.
        raise();
        FAIL();
    } catch (const std::exception& e) {
        // Catching by reference keeps the derived object, so even the most general base gives the
        // full message. One side is a std::string, so the contents are compared and not the
        // pointers.
        EXPECT_EQ(e.what(), message);
    }
    try {
        raise();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), message);
    }
    try {
        raise();
        FAIL();
    } catch (const utilx::Exception& e) {
        EXPECT_EQ(e.what(), message);
        EXPECT_EQ(e.Status(), StatusCode::AccessDenied);
    }
}

TEST(CustomModuleException, CopiesOwnTheirTexts) {
    std::string text = "reason";
    utilx::CustomModuleException original(StatusCode::Io, 1, "where", text);
    // Changing the caller's string after construction must not reach the exception, which would
    // happen if it kept a reference to it.
    text.assign("changed");
    const utilx::CustomModuleException copy = original;
    EXPECT_EQ(copy.Text(), "reason");
    EXPECT_EQ(copy.Location(), "where");
    // Copying has to carry the finished message as well as the separate fields.
    EXPECT_STREQ(copy.what(), original.what());
}

}  // namespace
