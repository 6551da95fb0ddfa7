#include "producer_trial.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "shared_object_check.h"
#include "verdict_store.h"

extern char** environ;

namespace torv_impl {
namespace {

// How long a trial load may take before it counts as hanging.
constexpr std::chrono::seconds kTrialLimit{20};
// The most of the helper's standard error that is looked at.
constexpr size_t kMaxReport = 4096;

struct Known {
    std::mutex mutex;
    Verdicts byFile;  // decided in this process, or taken from the store
    bool storeRead = false;
    std::string storeFolder;
    Verdicts stored;  // as the store held them when this process first needed them
};

Known& KnownVerdicts() {
    static Known* known = new Known();  // never destroyed: loads may run during exit
    return *known;
}

// The helper beside the file this code was linked into: the SDK library, or, where the SDK's
// parts are linked into a program, that program. Empty when it is not there.
std::string HelperPath() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&ProducerFileProblem), &info) == 0 || info.dli_fname == nullptr) {
        return std::string();
    }
    std::string folder = info.dli_fname;
    const size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
    const std::string helper = folder + "/" + kProducerTrialHelper;
    return ::access(helper.c_str(), X_OK) == 0 ? helper : std::string();
}

// Said once per process: without the helper, files are checked by their structure alone.
void ReportMissingHelper() {
    static std::once_flag reported;
    std::call_once(reported, [] {
        std::fprintf(stderr,
                     "torv: the helper '%s' is not beside the camera SDK; producer files are checked by their "
                     "structure alone\n",
                     kProducerTrialHelper);
    });
}

std::string SignalName(int signal) {
    const char* name = ::strsignal(signal);
    return name != nullptr ? std::string(name) : "signal " + std::to_string(signal);
}

// How a trial load ended: only a verdict on the file itself is kept for later runs; a helper
// that could not start or a trial that ran out of time (on a busy machine) says nothing of it.
enum class Trial { kNotStarted, kTimedOut, kDecided };

// Loads path in the helper; empty when it loaded, otherwise why not.
std::string TrialLoadProblem(const std::string& helper, const std::string& path, Trial* trial) {
    *trial = Trial::kNotStarted;
    int channel[2] = {-1, -1};
    if (::pipe2(channel, O_CLOEXEC) != 0) {
        return std::string("the trial load cannot be started: ") + std::strerror(errno);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, channel[1], 2);
    std::string program = helper;
    std::string argument = path;
    char* arguments[] = {&program[0], &argument[0], nullptr};
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, helper.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(channel[1]);
    if (spawned != 0) {
        ::close(channel[0]);
        return std::string("the trial load cannot be started: ") + std::strerror(spawned);
    }
    *trial = Trial::kDecided;

    // Read what it says until it ends (its end closes the pipe) or the limit has passed.
    std::string report;
    const auto giveUp = std::chrono::steady_clock::now() + kTrialLimit;
    bool timedOut = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd ready{channel[0], POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled <= 0) {
            timedOut = polled == 0;
            break;
        }
        char chunk[512];
        const ssize_t got = ::read(channel[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        if (report.size() < kMaxReport) {
            report.append(chunk, static_cast<size_t>(got));
        }
    }
    ::close(channel[0]);
    if (timedOut) {
        ::kill(child, SIGKILL);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut) {
        *trial = Trial::kTimedOut;
        return "a trial load in a separate process did not end within " + std::to_string(kTrialLimit.count()) + " s";
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return std::string();
    }
    const size_t refused = report.find("refused: ");
    if (refused != std::string::npos) {
        const size_t start = refused + std::strlen("refused: ");
        const size_t end = report.find('\n', start);
        return "the loader refused it: " + report.substr(start, end == std::string::npos ? end : end - start);
    }
    if (WIFSIGNALED(status)) {
        return "a trial load in a separate process was killed by " + SignalName(WTERMSIG(status));
    }
    return "a trial load in a separate process failed with status " +
           std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

}  // namespace

std::string ProducerFileProblem(const std::string& path, const struct stat& info) {
    const FileIdentity file = FileIdentity::Of(path, info);
    Known& known = KnownVerdicts();
    {
        std::lock_guard<std::mutex> lock(known.mutex);
        const auto found = known.byFile.find(file);
        if (found != known.byFile.end()) {
            return found->second;
        }
    }
    // The structure is looked at in every run: it is quick, and no stored verdict can make a
    // file that would kill the loader look loadable.
    std::string problem = SharedObjectProblem(path);
    if (problem.empty()) {
        std::string folder;
        {
            std::lock_guard<std::mutex> lock(known.mutex);
            if (!known.storeRead) {
                known.storeRead = true;
                known.storeFolder = VerdictStoreFolder();
                known.stored = ReadStoredVerdicts(known.storeFolder);
            }
            folder = known.storeFolder;
            const auto stored = known.stored.find(file);
            if (stored != known.stored.end()) {
                known.byFile[file] = stored->second;
                return stored->second;
            }
        }
        const std::string helper = HelperPath();
        if (helper.empty()) {
            ReportMissingHelper();
        } else {
            Trial trial = Trial::kNotStarted;
            problem = TrialLoadProblem(helper, path, &trial);
            if (trial == Trial::kNotStarted) {
                return problem;  // tried again next time
            }
            if (trial == Trial::kDecided) {
                StoreVerdict(folder, file, problem);  // without it, the file is tried again next run
            }
        }
    }
    std::lock_guard<std::mutex> lock(known.mutex);
    known.byFile[file] = problem;
    return problem;
}

}  // namespace torv_impl
