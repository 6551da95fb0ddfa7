/*
 * Starts the test binary a second time for a single test and hands the limit and the argument over
 * in two environment variables. The limit's variable also marks the child, which is how both
 * processes tell their roles apart in the same test body. The limit takes effect only once the
 * child calls limitFileSize, so its setup can still write freely.
 */
#include "file_size_limit.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace kelvane_test {

namespace {

constexpr char kLimitVariable[] = "KELVANE_TEST_FILE_SIZE_LIMIT";
constexpr char kArgumentVariable[] = "KELVANE_TEST_FILE_SIZE_LIMIT_ARGUMENT";

}  // namespace

bool inFileSizeLimitChild() { return std::getenv(kLimitVariable) != nullptr; }

std::string fileSizeLimitArgument() {
    const char* value = std::getenv(kArgumentVariable);
    return value != nullptr ? value : "";
}

void limitFileSize() {
    const char* value = std::getenv(kLimitVariable);
    ASSERT_NE(value, nullptr);
    struct rlimit limit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    // Only the soft limit is lowered; the hard limit goes back as it was read, which needs no
    // privileges.
    limit.rlim_cur = std::strtoull(value, nullptr, 10);
    signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
}

bool runInFileSizeLimitChild(unsigned long long bytes, const std::string& argument) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr) {
        ADD_FAILURE() << "not called from a test";
        return false;
    }
    // Everything the child needs is made before the fork: between fork and exec only the
    // async-signal-safe calls are allowed in a process that has threads.
    std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    // This names the running binary whatever path or working directory it was started with.
    std::string program = "/proc/self/exe";
    std::string limit = std::string(kLimitVariable) + "=" + std::to_string(bytes);
    std::string passed = std::string(kArgumentVariable) + "=" + argument;
    std::vector<char*> arguments{&program[0], &filter[0], nullptr};
    std::vector<char*> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.push_back(*entry);
    }
    // The arrays hold pointers into these strings, which must stay unchanged until execve.
    environment.push_back(&limit[0]);
    environment.push_back(&passed[0]);
    environment.push_back(nullptr);

    const pid_t child = fork();
    if (child < 0) {
        ADD_FAILURE() << "fork failed";
        return false;
    }
    if (child == 0) {
        execve(program.c_str(), arguments.data(), environment.data());
        // Reached only if execve failed. _exit skips the exit handlers and buffers copied from the
        // parent, and 127 makes the parent return false.
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            ADD_FAILURE() << "waiting for the child failed";
            return false;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace kelvane_test
