// The ThreadSanitizer canary: a race in a queued signal argument's copy constructor or destructor,
// both accesses in this project's code, must be reported under the tsan preset's own options and
// suppressions; the same emission through the hand-over gate must not be. A suppression that
// matches Qt's queued-argument frames would silence the first two cases.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Outcome {
    int status = -1;
    std::string output;
};

Outcome RunChild(const std::string& arguments) {
    Outcome outcome;
    const std::string command = std::string("'") + TSAN_CANARY_CHILD + "' " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return outcome;
    std::array<char, 4096> chunk{};
    size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) outcome.output.append(chunk.data(), got);
    const int status = ::pclose(pipe);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

struct CanaryCase {
    const char* arguments;
    const char* racingFunction;  // empty: no report is expected
};

void PrintTo(const CanaryCase& c, std::ostream* os) { *os << c.arguments; }

class TsanCanaryTest : public ::testing::TestWithParam<CanaryCase> {};

TEST_P(TsanCanaryTest, ARaceInAQueuedArgumentIsReportedUnlessHandedOverThroughTheGate) {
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
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TsanCanaryTest,
                         ::testing::Values(CanaryCase{"copy", "CanaryArgument::CanaryArgument"},
                                           CanaryCase{"destroy", "CanaryArgument::~CanaryArgument"},
                                           CanaryCase{"copy gated", ""}, CanaryCase{"destroy gated", ""}),
                         [](const ::testing::TestParamInfo<CanaryCase>& info) {
                             std::string name = info.param.arguments;
                             for (char& c : name) {
                                 if (c == ' ') c = '_';
                             }
                             return name;
                         });

}  // namespace
