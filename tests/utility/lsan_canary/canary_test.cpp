// The LeakSanitizer canary: a block lost by code of ours in a widget's handler must be reported
// under the asan preset's options and Qt suppressions, whichever source delivers the event,
// including the offscreen platform's own event source that delivers the first paint; the same run
// losing nothing must report nothing, so the suppressions still cover what Qt's platform keeps
// for itself. A suppression that matches a frame under our handler silences its case.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../canary_child_run.h"

namespace {

using canary::Outcome;

Outcome RunChild(const std::string& kind) { return canary::RunChild(LSAN_CANARY_CHILD, kind); }

struct CanaryCase {
    const char* kind;
    const char* handler;  // the handler of ours the report names; empty: no report is expected
};

void PrintTo(const CanaryCase& c, std::ostream* os) { *os << c.kind; }

class LsanCanaryTest : public ::testing::TestWithParam<CanaryCase> {};

TEST_P(LsanCanaryTest, ABlockLostInAHandlerOfOursIsReportedUnderTheOffscreenPlatform) {
    // The child inherits the environment: the Qt tests' options with their suppressions.
    const char* options = std::getenv("LSAN_OPTIONS");
    ASSERT_TRUE(options != nullptr && std::string(options).find("suppressions=") != std::string::npos)
        << "run under the asan test preset, whose LSAN_OPTIONS name the Qt suppressions";
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    ASSERT_TRUE(platform != nullptr && std::string(platform) == "offscreen");

    const CanaryCase param = GetParam();
    const Outcome outcome = RunChild(param.kind);
    if (*param.handler == '\0') {
        EXPECT_EQ(outcome.status, 0) << outcome.output;
        EXPECT_EQ(outcome.output.find("LeakSanitizer"), std::string::npos) << outcome.output;
    } else {
        EXPECT_NE(outcome.status, 0) << outcome.output;
        EXPECT_NE(outcome.output.find("ERROR: LeakSanitizer: detected memory leaks"), std::string::npos)
            << outcome.output;
        // The block lost, and the handler that lost it, and nothing of Qt's.
        EXPECT_NE(outcome.output.find("LoseOneBlockIf"), std::string::npos) << outcome.output;
        EXPECT_NE(outcome.output.find(param.handler), std::string::npos) << outcome.output;
        EXPECT_NE(outcome.output.find("48 byte(s) leaked in 1 allocation(s)"), std::string::npos) << outcome.output;
        EXPECT_EQ(outcome.output.find("the widget was never painted"), std::string::npos) << outcome.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LsanCanaryTest,
                         ::testing::Values(CanaryCase{"paint", "paintEvent"}, CanaryCase{"resize", "resizeEvent"},
                                           CanaryCase{"timer", "timerEvent"}, CanaryCase{"none", ""}),
                         [](const ::testing::TestParamInfo<CanaryCase>& info) { return std::string(info.param.kind); });

}  // namespace
