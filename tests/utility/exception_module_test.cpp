/*
 * Checks how exceptions are made, handled and formatted per module, reading handled ones back as
 * entries of the process-wide journal. The fixture swaps the system log sink for one that appends
 * to a static list, so a test sees both outputs as plain data. Fetching the journal also empties
 * it, which is how SetUp discards leftovers from earlier tests. HandleRaised throws and passes on
 * just a location string, so the module under test has to pick up the exception in flight by
 * itself. The last two tests need no fixture, as they call the line formatter and the per-thread
 * depth counter directly.
 */
#include <gtest/gtest.h>

#include <syslog.h>

#include <mutex>
#include <functional>
#include <list>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "utilx/exception_module.h"
#include "utilx/log/logging_journal.h"
#include "utilx/log/plain_formatter.h"
#include "utilx/log/stream_logger.h"
#include "utilx/log/system_log.h"
#include "utilx/module_config.h"

namespace {

using utilx::ExceptionModule;
using utilx::StatusCode;
using utilx::log::Level;
using utilx::log::LoggingJournal;

using Acquisition = ExceptionModule<torv_common::Modules::ImageAcquisition>;
using DeviceModule = ExceptionModule<torv_common::Modules::Device>;

// Captures what would go to the system log.
struct SystemLogCapture {
    // The sink is a plain function pointer with no room for context, so the captured lines live in
    // a static that is built on first use. There is no lock: what a test captures has to be
    // written on its own thread.
    static std::vector<std::pair<int, std::string>>& Lines() {
        static std::vector<std::pair<int, std::string>> lines;
        return lines;
    }
    // The line is copied into a std::string, so an entry stays valid after the caller's buffer is
    // gone.
    static void Sink(int priority, const char* line) { Lines().emplace_back(priority, line); }
};

// Every test starts with an empty process-wide journal and a captured system log.
class ExceptionModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The returned entries are dropped on purpose; the call is made because it empties the
        // journal.
        LoggingJournal::Instance().FetchEntries();
        SystemLogCapture::Lines().clear();
        // The sink in place before is kept, so TearDown can put it back and the next test does not
        // inherit this one.
        previousSink_ = utilx::log::SetSystemLogSink(&SystemLogCapture::Sink);
    }
    void TearDown() override { utilx::log::SetSystemLogSink(previousSink_); }

    // Each call drains the journal, so a second call returns just what was recorded since. Tests
    // that look at an entry more than once keep the list in a variable.
    static std::list<utilx::log::JournalEntry> Journal() {
        return LoggingJournal::Instance().FetchEntries();
    }

    // Runs raise inside a catch-everything handler that hands the exception to Module.
    template <typename Module, typename Raise>
    static void HandleRaised(Raise raise, const std::string& location) {
        try {
            raise();
        } catch (...) {
            // Has to run inside the catch block: the exception is not passed along, it is found as
            // the one being handled. Whatever HandleException throws on leaves this function too,
            // which the integer test relies on.
            Module::HandleException(location);
        }
    }

private:
    utilx::log::SystemLogSink previousSink_ = nullptr;
};

// Each module configuration brings its own number, which the factory puts into the exception and
// into its text: the Camera case gives module_id=2001.
TEST_F(ExceptionModuleTest, FactoriesStampTheirModuleAndWriteNothing) {
    struct Case {
        utilx::CustomModuleException made;
        std::uint16_t module;
    };
    const std::vector<Case> cases = {
        {ExceptionModule<cfg_libkelvane::Modules::Camera>::MakeException(StatusCode::NoData, "L",
                                                                          "T"),
         2001},
        {Acquisition::MakeException(StatusCode::NoData, "L", "T"), 2005},
        {ExceptionModule<torv_common::Modules::NodeMap>::MakeException(StatusCode::NoData, "L",
                                                                        "T"),
         2014},
        {ExceptionModule<cfg_libutil::Modules::Default>::MakeException(StatusCode::NoData, "L",
                                                                        "T"),
         3000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.made.ModuleId(), c.module);
        EXPECT_EQ(c.made.Status(), StatusCode::NoData);
        EXPECT_EQ(c.made.Location(), "L");
        EXPECT_EQ(c.made.Text(), "T");
        // The location is missing from what(); it can be read through Location() alone.
        EXPECT_EQ(std::string(c.made.what()),
                  "error: type=NoData[-1008], module_id=" + std::to_string(c.module) + ", txt=T");
    }
    EXPECT_TRUE(Journal().empty());
    EXPECT_TRUE(SystemLogCapture::Lines().empty());
}

// This module's factory logs while making the exception. Nothing is thrown or handled here, so the
// one captured line can come from MakeException alone, and the journal stays empty.
TEST_F(ExceptionModuleTest, BackendFactoryWritesOneSystemLogLineEvenUnthrown) {
    const auto made = ExceptionModule<cfg_libzev::Modules::Backend>::MakeException(
        StatusCode::NotAvailable, "void f()", "Persistent ip not supported!");
    EXPECT_EQ(made.ModuleId(), 10002);
    ASSERT_EQ(SystemLogCapture::Lines().size(), 1u);
    EXPECT_EQ(SystemLogCapture::Lines()[0].first, 11);
    // LOG_USER is 8 and LOG_ERR is 3, which combine to the 11 checked above.
    EXPECT_EQ(SystemLogCapture::Lines()[0].first, LOG_USER | LOG_ERR);
    // The 14 characters of the module name are padded with 6 spaces to a column of 20. Unlike
    // what(), this line does include the location.
    EXPECT_EQ(SystemLogCapture::Lines()[0].second,
              "|X| libzet_Backend      | Exception (status=NotAvailable[-1014], location=void f(), "
              "txt=Persistent ip not supported!)\n");
    EXPECT_TRUE(Journal().empty());
}

TEST_F(ExceptionModuleTest, DefaultSinkTakesFormatCharactersAsText) {
    // Null selects the default sink, so the line takes the real output path instead of the
    // capture. TearDown still restores the sink saved by SetUp.
    utilx::log::SetSystemLogSink(nullptr);
    // Would write through garbage pointers if the line were used as the format.
    ExceptionModule<cfg_libzev::Modules::Backend>::MakeException(StatusCode::Error, "%n%s%n",
                                                                 "%s%s%n");
    SUCCEED();
}

// Two different locations are offered, and the entry must keep the one given to MakeException, not
// the one given to the handler.
TEST_F(ExceptionModuleTest, ModuleExceptionIsRecordedWithItsOwnLocation) {
    HandleRaised<Acquisition>(
        [] { throw Acquisition::MakeException(StatusCode::AccessDenied, "raised here", "T"); },
        "handler argument");
    const auto entries = Journal();
    ASSERT_EQ(entries.size(), 1u);
    const auto& entry = entries.front();
    EXPECT_EQ(entry.message, "error: type=AccessDenied[-1005], module_id=2005, txt=T");
    EXPECT_EQ(entry.category, "Exception(M)");
    EXPECT_EQ(entry.module, "torv_common_ImgAcq");
    EXPECT_EQ(entry.location, "raised here");
    EXPECT_EQ(entry.level, Level::Exception);
    EXPECT_EQ(entry.status, StatusCode::AccessDenied);
}

// An entry can carry two modules: its module field names the handler, here Device, while the
// message keeps the number of the raising NodeMap, 2014.
TEST_F(ExceptionModuleTest, HandlerNamesItselfNotTheRaisingModule) {
    HandleRaised<DeviceModule>(
        [] {
            throw ExceptionModule<torv_common::Modules::NodeMap>::MakeException(
                StatusCode::InvalidParameter, "L", "nodemap == nullptr");
        },
        "x");
    const auto entries = Journal();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().module, "torv_common_TrDev");
    EXPECT_NE(entries.front().message.find(", module_id=2014"), std::string::npos);
}

// These exceptions bring no location, so the entry gets the full signature of the handling
// overload, and the "caller" argument does not show up. The texts include namespaces, parameter
// types and the template argument, so renaming one of these in the handler changes what is
// expected here.
TEST_F(ExceptionModuleTest, WiderKindsAreRecordedWithTheHandlersSignature) {
    struct Case {
        std::function<void()> raise;
        // The module is a template argument and cannot be stored in the table, so this flag picks
        // the instantiation at run time.
        bool deviceModule;
        // A utilx::Exception text follows the status without a separator, as in
        // "Timeout[-1011]late", and an empty text adds nothing. Other standard exceptions give
        // their bare what() and the status Error.
        std::string message;
        std::string category;
        std::string location;
        StatusCode status;
    };
    const std::vector<Case> cases = {
        {[] { throw std::runtime_error("x"); }, true, "x", "Exception(S)",
         "static void utilx::ExceptionModule<torv_common::Modules::Device>::HandleException(const "
         "std::exception &, const std::string &) [TModuleConfig = torv_common::Modules::Device]",
         StatusCode::Error},
        {[] { throw utilx::Exception(StatusCode::Timeout, "late"); }, true,
         "error: type=Timeout[-1011]late", "Exception(U)",
         "static void utilx::ExceptionModule<torv_common::Modules::Device>::HandleException(const "
         "utilx::Exception &, const std::string &) [TModuleConfig = torv_common::Modules::Device]",
         StatusCode::Timeout},
        {[] { throw std::out_of_range("range"); }, false, "range", "Exception(S)",
         "static void utilx::ExceptionModule<torv_common::Modules::ImageAcquisition>::"
         "HandleException(const std::exception &, const std::string &) [TModuleConfig = "
         "torv_common::Modules::ImageAcquisition]",
         StatusCode::Error},
        {[] { throw utilx::Exception(StatusCode::Timeout, ""); }, false,
         "error: type=Timeout[-1011]", "Exception(U)",
         "static void utilx::ExceptionModule<torv_common::Modules::ImageAcquisition>::"
         "HandleException(const utilx::Exception &, const std::string &) [TModuleConfig = "
         "torv_common::Modules::ImageAcquisition]",
         StatusCode::Timeout},
    };
    for (const auto& c : cases) {
        if (c.deviceModule) {
            HandleRaised<DeviceModule>(c.raise, "caller");
        } else {
            HandleRaised<Acquisition>(c.raise, "caller");
        }
        // Draining in every round is what lets each case expect exactly one entry.
        const auto entries = Journal();
        ASSERT_EQ(entries.size(), 1u) << c.message;
        const auto& entry = entries.front();
        EXPECT_EQ(entry.message, c.message);
        EXPECT_EQ(entry.category, c.category);
        EXPECT_EQ(entry.module, c.deviceModule ? "torv_common_TrDev" : "torv_common_ImgAcq");
        EXPECT_EQ(entry.location, c.location);
        EXPECT_EQ(entry.level, Level::Exception);
        EXPECT_EQ(entry.status, c.status);
    }
}

TEST_F(ExceptionModuleTest, ValuesNotDerivedFromStdExceptionPassThroughUnrecorded) {
    try {
        HandleRaised<DeviceModule>([] { throw 42; }, "caller");
        // Reached when HandleException returns normally instead of letting the integer travel on
        // to the catch below.
        FAIL() << "the integer was swallowed";
    } catch (int value) {
        EXPECT_EQ(value, 42);
    }
    EXPECT_TRUE(Journal().empty());
}

// A bare rethrow with no exception in flight would end the process through std::terminate, so the
// handler has to notice this case and return.
TEST_F(ExceptionModuleTest, HandlingOutsideAHandlerDoesNothing) {
    DeviceModule::HandleException("no exception");
    EXPECT_TRUE(Journal().empty());
}

// Both loggers are temporaries, destroyed at the end of their statements, so output held back
// until destruction would also be there when the checks run. The first line ends with std::endl, a
// manipulator the logger has to accept besides plain values.
TEST_F(ExceptionModuleTest, StreamLoggersWriteNowhere) {
    utilx::log::StreamLogger<utilx::log::LoggingModule<torv_common::Modules::Event>, Level::Error,
                             true>()
        << "listen failed " << 42 << ' ' << 1.5 << std::endl;
    utilx::log::StreamLogger<utilx::log::LoggingModule<torv_common::Modules::ImageAcquisition>,
                             Level::Warning, true>()
        << "callback threw";
    EXPECT_TRUE(Journal().empty());
    EXPECT_TRUE(SystemLogCapture::Lines().empty());
}

TEST(PlainFormatter, LaysOutOneLine) {
    struct Case {
        std::string message;
        std::string module;
        std::uint32_t depth;
        std::string line;
    };
    // The module is padded to 20 columns but not cut when longer, so 25 characters push the bar to
    // the right. Each depth level indents the message by 4 spaces: depth 2 gives 8. Line breaks
    // and percent signs in the message are kept as they are.
    const std::vector<Case> cases = {
        {"m", "", 0, "|X| " + std::string(20, ' ') + "| m\n"},
        {"m", "mod", 2, "|X| mod" + std::string(17, ' ') + "| " + std::string(8, ' ') + "m\n"},
        {"m", std::string(20, 'a'), 0, "|X| " + std::string(20, 'a') + "| m\n"},
        {"m", std::string(25, 'b'), 0, "|X| " + std::string(25, 'b') + "| m\n"},
        {"", "mod", 0, "|X| mod" + std::string(17, ' ') + "| \n"},
        {"a\nb%s", "mod", 1, "|X| mod" + std::string(17, ' ') + "|     a\nb%s\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utilx::log::formatter::PlainFormatter<Level::Exception>::format(c.message,
                                                                                   c.module,
                                                                                   c.depth),
                  c.line);
    }
}

// AccessDepth adds its argument to the calling thread's depth and returns the result; without an
// argument it just reads. The first check needs earlier code on this thread to have left the depth
// at zero.
TEST(LoggerDepth, IsPerThreadAndStartsAtZero) {
    using utilx::log::LoggerDepth;
    EXPECT_EQ(LoggerDepth::AccessDepth(), 0u);
    EXPECT_EQ(LoggerDepth::AccessDepth(2), 2u);
    // Starts at a value the thread must overwrite, so a zero afterwards really came from the new
    // thread.
    std::uint32_t other = 99;
    std::thread([&other] { other = LoggerDepth::AccessDepth(); }).join();
    EXPECT_EQ(other, 0u);
    // The depth is 2 here, and 2 - 5 stops at 0 instead of wrapping round to a huge unsigned
    // value. This also leaves the thread at zero again.
    EXPECT_EQ(LoggerDepth::AccessDepth(-5), 0u);
}

}  // namespace
