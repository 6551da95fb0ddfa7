// The ThreadSanitizer canary: a race between code of ours that Qt calls and a plain write in another
// thread must be reported under the tsan preset's own options and suppressions, with Qt's frame
// beneath ours in the report; the same run with the write handed over must report nothing. A
// suppression that matches one of those Qt frames, or a frame under them, silences its case.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../canary_child_run.h"

namespace {

using canary::Outcome;

Outcome RunChild(const std::string& arguments) { return canary::RunChild(TSAN_CANARY_CHILD, arguments); }

struct CanaryCase {
    const char* arguments;
    const char* racingFunction;  // empty: no report is expected
    const char* qtFrame;         // the Qt function that called it
};

void PrintTo(const CanaryCase& c, std::ostream* os) { *os << c.arguments; }

class TsanCanaryTest : public ::testing::TestWithParam<CanaryCase> {};

TEST_P(TsanCanaryTest, ARaceInCodeOfOursThatQtCallsIsReportedUnlessHandedOver) {
    // The child inherits the environment: the preset's options with its suppressions.
    const char* options = std::getenv("TSAN_OPTIONS");
    ASSERT_TRUE(options != nullptr && std::string(options).find("suppressions=") != std::string::npos)
        << "run under the tsan test preset, whose TSAN_OPTIONS name the suppressions";

    const CanaryCase param = GetParam();
    const Outcome outcome = RunChild(param.arguments);
    if (*param.racingFunction == '\0') {
        EXPECT_EQ(outcome.status, 0) << outcome.output;
        EXPECT_EQ(outcome.output.find("ThreadSanitizer"), std::string::npos) << outcome.output;
    } else {
        EXPECT_NE(outcome.status, 0) << outcome.output;
        EXPECT_NE(outcome.output.find("WARNING: ThreadSanitizer: data race"), std::string::npos) << outcome.output;
        EXPECT_NE(outcome.output.find(param.racingFunction), std::string::npos) << outcome.output;
        EXPECT_NE(outcome.output.find(param.qtFrame), std::string::npos) << outcome.output;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TsanCanaryTest,
    ::testing::Values(
        // A queued argument copied while the call is queued, and destroyed after the slot.
        CanaryCase{"copy", "CanaryValue::CanaryValue", "QMetaType::create"},
        CanaryCase{"destroy", "CanaryValue::~CanaryValue", "QMetaType::destroy"},
        // A task's result copied into its future's store, copied out of it, destroyed with it.
        CanaryCase{"report", "CanaryValue::CanaryValue", "QFutureInterface<CanaryValue>::reportResult"},
        CanaryCase{"result", "CanaryValue::CanaryValue", "QFuture<CanaryValue>::result"},
        CanaryCase{"result-destroy", "CanaryValue::~CanaryValue", "QFutureInterface<CanaryValue>::~QFutureInterface"},
        // A task's exception cloned into its future's store, destroyed with it.
        CanaryCase{"clone", "CanaryException::clone", "QtPrivate::ExceptionStore::setException"},
        CanaryCase{"exception-destroy", "CanaryException::~CanaryException", "QtPrivate::ExceptionHolder::~ExceptionHolder"},
        // A connected lambda's capture destroyed with its connection.
        CanaryCase{"orphan", "CanaryValue::~CanaryValue", "QObjectPrivate::ConnectionData::deleteOrphaned"},
        CanaryCase{"copy gated", "", ""}, CanaryCase{"destroy gated", "", ""}, CanaryCase{"report gated", "", ""},
        CanaryCase{"result gated", "", ""}, CanaryCase{"result-destroy gated", "", ""},
        CanaryCase{"clone gated", "", ""}, CanaryCase{"exception-destroy gated", "", ""},
        CanaryCase{"orphan gated", "", ""}),
                         [](const ::testing::TestParamInfo<CanaryCase>& info) {
                             std::string name = info.param.arguments;
                             for (char& c : name) {
                                 if (c == ' ' || c == '-') c = '_';
                             }
                             return name;
                         });

}  // namespace
