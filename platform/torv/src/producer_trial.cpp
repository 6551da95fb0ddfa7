#include "producer_trial.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <tuple>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include "shared_object_check.h"
#include "write_all.h"

extern char** environ;

namespace torv_impl {
namespace {

constexpr long kDefaultTrialLimitMs = 20000;
constexpr long kLongestTrialLimitMs = 600000;
// The most of each pipe's text that is looked at.
constexpr size_t kMaxReport = 4096;
// Without a process descriptor, the helper's end is looked for this often.
constexpr int kEndCheckMs = 5;
// How long a killed helper may take to be gone before it is left to a thread of its own.
constexpr std::chrono::seconds kKilledEndWait{5};


// The file the kernel mapped this code from: the SDK library, or the program the SDK's parts
// are linked into. Neither the current folder, PATH nor the name the program was started by
// plays a part, and symbolic links are already resolved. Empty when it cannot be told.
std::string FileHoldingThisCode() {
    const auto here = reinterpret_cast<std::uintptr_t>(&ProducerFileProblem);
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        unsigned long long start = 0;
        unsigned long long end = 0;
        int pathAt = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx %*s %*s %*s %*s %n", &start, &end, &pathAt) < 2 || pathAt <= 0) {
            continue;
        }
        if (here < start || here >= end) {
            continue;
        }
        std::string path = line.substr(static_cast<size_t>(pathAt));
        const std::string deleted = " (deleted)";
        if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
            path.resize(path.size() - deleted.size());
        }
        return !path.empty() && path.front() == '/' ? path : std::string();
    }
    return std::string();
}

struct Helper {
    std::string path;     // empty when it cannot be used
    std::string problem;  // why not, then
};

// The helper beside the file that holds the SDK, or why it cannot be used.
const Helper& FindHelper() {
    static std::once_flag found;
    static Helper* helper = new Helper();  // never destroyed: loads may run during exit
    std::call_once(found, [] {
        const std::string holder = FileHoldingThisCode();
        const size_t slash = holder.rfind('/');
        if (slash == std::string::npos) {
            helper->problem = "cannot be found: the file that holds the camera SDK cannot be told";
            return;
        }
        const std::string candidate = holder.substr(0, slash + 1) + kProducerTrialHelper;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) != 0) {
            const int error = errno;
            helper->problem = error == ENOENT ? "is not beside the camera SDK"
                                              : "at '" + candidate + "' cannot be reached: " + std::strerror(error);
        } else if (!S_ISREG(info.st_mode)) {
            helper->problem = "at '" + candidate + "' is not a regular file";
        } else if (::access(candidate.c_str(), X_OK) != 0) {
            helper->problem = "at '" + candidate + "' cannot be run: " + std::strerror(errno);
        } else {
            helper->path = candidate;
        }
    });
    return *helper;
}

// Said once per process: without the helper, files are checked by their structure alone.
void ReportMissingHelper(const std::string& problem) {
    static std::once_flag reported;
    std::call_once(reported, [&problem] {
        std::fprintf(stderr,
                     "torv: the helper '%s' %s; producer files are checked by their structure alone\n",
                     kProducerTrialHelper, problem.c_str());
    });
}

std::string SignalName(int signal) {
    const char* name = ::strsignal(signal);
    return name != nullptr ? std::string(name) : "signal " + std::to_string(signal);
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    void Reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_;
};

// A descriptor above the standard streams (the program may have closed them, and the helper's
// are put on /dev/null), close-on-exec; the original is closed. -1 with errno on failure.
int AboveStandardStreams(int fd) {
    if (fd < 0 || fd > 2) {
        return fd;
    }
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int error = errno;
    ::close(fd);
    errno = error;
    return moved;
}

bool MakePipe(Descriptor* reading, Descriptor* writing) {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return false;
    }
    reading->Reset(AboveStandardStreams(ends[0]));
    writing->Reset(AboveStandardStreams(ends[1]));
    return reading->Get() >= 0 && writing->Get() >= 0;
}

// Reads what is there now, without waiting; false once the writers are all gone.
bool ReadAvailable(int fd, std::string* text) {
    for (;;) {
        char chunk[512];
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got > 0) {
            if (text->size() < kMaxReport) {
                text->append(chunk, static_cast<size_t>(std::min<size_t>(static_cast<size_t>(got), kMaxReport - text->size())));
            }
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;  // a last line without its end was cut short: not taken
}

struct Trial {
    // Undecided: nothing of the file ran (its helper could not start, or was ended from
    // outside first); the file is tried again at its next load.
    enum Outcome { kLoadable, kRefused, kUndecided } outcome = kUndecided;
    std::string reason;
};

Trial Refused(std::string reason) { return Trial{Trial::kRefused, std::move(reason)}; }
Trial Undecided(std::string reason) { return Trial{Trial::kUndecided, std::move(reason)}; }
Trial CannotStart(const char* what, int error) {
    return Undecided(std::string("its helper cannot be started: ") + what + ": " + std::strerror(error));
}

// Starts the helper without copying this process (a viewer may hold gigabytes): the new
// process shares this one's memory until it runs the helper. Every signal has its default
// handling there and none is blocked (an ignored SIGCHLD would outlive the start and hide the
// trial's end from the helper); its standard streams are /dev/null and it keeps the three
// pipes. The helper sets up its own end with this process, and forbids core files.
int SpawnHelper(pid_t* child, int nothing, const int* inherited, size_t count, const char* helper,
                char* const* arguments, char* const* environment) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    int error = ::posix_spawn_file_actions_init(&actions);
    if (error != 0) {
        return error;
    }
    error = ::posix_spawnattr_init(&attributes);
    if (error != 0) {
        ::posix_spawn_file_actions_destroy(&actions);
        return error;
    }
    sigset_t all;
    sigset_t none;
    ::sigfillset(&all);
    ::sigemptyset(&none);
    error = ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (error == 0) error = ::posix_spawnattr_setsigdefault(&attributes, &all);
    if (error == 0) error = ::posix_spawnattr_setsigmask(&attributes, &none);
    for (int stream = 0; stream <= 2 && error == 0; ++stream) {
        error = ::posix_spawn_file_actions_adddup2(&actions, nothing, stream);
    }
    // A descriptor duplicated onto itself loses its close-on-exec flag in the new process only.
    for (size_t index = 0; index < count && error == 0; ++index) {
        error = ::posix_spawn_file_actions_adddup2(&actions, inherited[index], inherited[index]);
    }
    if (error == 0) {
        error = ::posix_spawn(child, helper, &actions, &attributes, arguments, environment);
    }
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    return error;
}

// Whether the helper has ended, where there is no process descriptor to wait on. Its status
// stays to be collected; ECHILD means something else collected it.
bool HasEnded(pid_t child) {
    siginfo_t info{};
    for (;;) {
        if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
            return info.si_pid == child;
        }
        if (errno != EINTR) {
            return true;
        }
    }
}

// Waits for the helper's end (at most kKilledEndWait once it has been killed) and collects
// it. One that will not go (stuck in the kernel) is collected by a thread of its own later.
// How the helper itself ended, where this process could collect it (not where SIGCHLD is
// ignored, say); -1 otherwise.
int Collect(pid_t child, int ended, bool bounded) {
    if (bounded) {
        const auto giveUp = std::chrono::steady_clock::now() + kKilledEndWait;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
            if (ended >= 0) {
                pollfd watched{ended, POLLIN, 0};
                if (::poll(&watched, 1, static_cast<int>(std::max<long long>(left.count(), 0))) > 0) {
                    break;
                }
            } else if (HasEnded(child)) {
                break;
            } else {
                ::usleep(kEndCheckMs * 1000);
            }
            if (std::chrono::steady_clock::now() >= giveUp) {
                try {
                    std::thread([child] {
                        int status = 0;
                        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
                        }
                    }).detach();
                } catch (const std::system_error&) {
                }
                return -1;
            }
        }
    }
    int status = 0;
    for (;;) {
        const pid_t collected = ::waitpid(child, &status, 0);
        if (collected == child) {
            return status;
        }
        if (collected < 0 && errno != EINTR) {
            return -1;
        }
    }
}

// One trial of path in the helper. The helper process reads the file's identity from one
// pipe, then starts a process of its own that loads the file and makes its first calls; it
// reports that process's number and, once it has ended, its wait status on a second pipe, which
// the file's process never holds. The file's process writes "loading" just before it loads the
// file and "loadable" once the calls have all returned, on a third pipe. This catches a file
// whose code crashes, aborts, hangs or ends its process early by accident; it is no defence
// against code written to deceive it, which runs in the process that reports and can always
// write what that process would.
Trial TryOnce(const std::string& helper, const std::string& path, const struct stat& opened,
              std::chrono::milliseconds limit) {
    Descriptor nothing(AboveStandardStreams(::open("/dev/null", O_RDWR | O_CLOEXEC)));
    if (nothing.Get() < 0) {
        return CannotStart("/dev/null", errno);
    }
    Descriptor controlRead, controlWrite, reportRead, reportWrite, statusRead, statusWrite;
    if (!MakePipe(&controlRead, &controlWrite) || !MakePipe(&reportRead, &reportWrite) ||
        !MakePipe(&statusRead, &statusWrite)) {
        return CannotStart("pipe", errno);
    }
    std::ostringstream control;
    control << static_cast<unsigned long long>(opened.st_dev) << ' ' << static_cast<unsigned long long>(opened.st_ino)
            << ' ' << static_cast<long long>(opened.st_size) << ' ' << static_cast<long long>(opened.st_mtim.tv_sec)
            << ' ' << static_cast<long long>(opened.st_mtim.tv_nsec) << ' '
            << static_cast<long long>(opened.st_ctim.tv_sec) << ' ' << static_cast<long long>(opened.st_ctim.tv_nsec)
            << '\n';
    // Written while this process still holds the reading end, so no SIGPIPE can come of it;
    // the pipe holds it until the helper reads it.
    if (!WriteAll(controlWrite.Get(), control.str())) {
        return CannotStart("pipe", errno);
    }
    controlWrite.Reset();

    // Everything the new process needs is made before it exists.
    std::string program = helper;
    std::string file = path;
    std::string controlNumber = std::to_string(controlRead.Get());
    std::string reportNumber = std::to_string(reportWrite.Get());
    std::string statusNumber = std::to_string(statusWrite.Get());
    std::string parentNumber = std::to_string(::getpid());
    char* arguments[] = {&program[0],       &file[0],          &controlNumber[0], &reportNumber[0],
                         &statusNumber[0], &parentNumber[0], nullptr};
    const int inherited[] = {controlRead.Get(), reportWrite.Get(), statusWrite.Get()};

    const auto start = std::chrono::steady_clock::now();
    pid_t child = -1;
    const int spawnError = SpawnHelper(&child, nothing.Get(), inherited, 3, program.c_str(), arguments, environ);
    if (spawnError != 0) {
        return CannotStart("posix_spawn", spawnError);
    }
    // Taken before the helper can have ended: it is not collected until this process does so.
    int endedFd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    if (endedFd >= 0) {
        ::fcntl(endedFd, F_SETFD, FD_CLOEXEC);
    }
    Descriptor ended(endedFd);
    nothing.Reset();
    controlRead.Reset();
    reportWrite.Reset();
    statusWrite.Reset();
    ::fcntl(reportRead.Get(), F_SETFL, O_NONBLOCK);
    ::fcntl(statusRead.Get(), F_SETFL, O_NONBLOCK);

    // Until the helper ends or the limit passes, whichever comes first. The file's process
    // and whatever it leaves behind may hold its pipe, or close its streams: neither counts.
    std::string report;
    std::string status;
    bool reportOpen = true;
    bool helperEnded = false;
    bool timedOut = false;
    while (!helperEnded) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(start + limit - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd watched[3] = {{statusRead.Get(), POLLIN, 0},
                             {reportOpen ? reportRead.Get() : -1, POLLIN, 0},
                             {ended.Get(), POLLIN, 0}};
        const int wait = ended.Get() >= 0 ? static_cast<int>(left.count())
                                          : static_cast<int>(std::min<long long>(left.count(), kEndCheckMs));
        if (::poll(watched, 3, wait) < 0 && errno != EINTR) {
            ::usleep(kEndCheckMs * 1000);
        }
        if (watched[1].revents != 0 && !ReadAvailable(reportRead.Get(), &report)) {
            reportOpen = false;
        }
        // The helper's own pipe closes when it ends: no other process keeps it.
        if (watched[0].revents != 0 && !ReadAvailable(statusRead.Get(), &status)) {
            helperEnded = true;
        }
        if (watched[2].revents != 0 || (ended.Get() < 0 && HasEnded(child))) {
            helperEnded = true;
        }
    }
    pid_t trialProcess = -1;
    for (const std::string& line : Lines(status)) {
        if (line.rfind("child ", 0) == 0) {
            trialProcess = static_cast<pid_t>(std::atol(line.c_str() + 6));
        }
    }
    if (timedOut) {
        // The file's process and its group first, while the helper (its parent) still lives and
        // so keeps its number from going to another process; then the helper.
        if (trialProcess > 0) {
            ::kill(-trialProcess, SIGKILL);
            ::kill(trialProcess, SIGKILL);
        }
        if (ended.Get() < 0 || ::syscall(SYS_pidfd_send_signal, ended.Get(), SIGKILL, nullptr, 0) != 0) {
            ::kill(child, SIGKILL);
        }
    }
    const int helperStatus = Collect(child, ended.Get(), timedOut);
    ReadAvailable(statusRead.Get(), &status);
    if (reportOpen) {
        ReadAvailable(reportRead.Get(), &report);
    }

    const std::vector<std::string> reportLines = Lines(report);
    const auto said = [&](const std::string& text) {
        return std::find(reportLines.begin(), reportLines.end(), text) != reportLines.end();
    };
    const bool loading = said("loading");
    if (said("changed")) {
        return Refused("the file changed while it was tried");
    }
    if (timedOut) {
        // Whatever held it (the file's code, or a helper stalled before the load on a hung
        // mount), the file is not loaded untried.
        return Refused("a trial load in a separate process did not end within " + std::to_string(limit.count()) + " ms");
    }
    bool haveStatus = false;
    int waitStatus = 0;
    bool couldNotStart = false;
    for (const std::string& line : Lines(status)) {
        if (line.rfind("status ", 0) == 0) {
            haveStatus = true;
            waitStatus = std::atoi(line.c_str() + 7);
        } else if (line == "no child") {
            couldNotStart = true;
        }
    }
    if (!loading) {
        // Nothing of the file ran: whatever ended the trial came from outside it.
        if (couldNotStart) {
            return Undecided("its helper could not start the trial");
        }
        if (haveStatus && WIFSIGNALED(waitStatus)) {
            return Undecided("its helper was ended by " + SignalName(WTERMSIG(waitStatus)) + " before it loaded the file");
        }
        if (helperStatus != -1 && WIFSIGNALED(helperStatus)) {
            return Undecided("its helper was ended by " + SignalName(WTERMSIG(helperStatus)) + " before it loaded the file");
        }
        return Undecided("its helper ended before it loaded the file");
    }
    for (const std::string& line : reportLines) {
        if (line.rfind("refused: ", 0) == 0) {
            return Refused("the loader refused it: " + line.substr(std::strlen("refused: ")));
        }
    }
    // The helper itself killed before it could tell how the file's process ended: that came
    // from outside, not from the file.
    if (!haveStatus && helperStatus != -1 && WIFSIGNALED(helperStatus) &&
        (WTERMSIG(helperStatus) == SIGKILL || WTERMSIG(helperStatus) == SIGTERM ||
         WTERMSIG(helperStatus) == SIGHUP || WTERMSIG(helperStatus) == SIGINT)) {
        return Undecided("its helper was ended by " + SignalName(WTERMSIG(helperStatus)) + " while it tried the file");
    }
    // From here on the file's code has run; however the trial ended, it is the file's doing.
    if (!haveStatus) {
        return Refused("a trial load in a separate process ended without its helper telling how");
    }
    if (WIFSIGNALED(waitStatus)) {
        return Refused("a trial load in a separate process was killed by " + SignalName(WTERMSIG(waitStatus)));
    }
    if (!WIFEXITED(waitStatus) || WEXITSTATUS(waitStatus) != 0) {
        return Refused("a trial load in a separate process failed with status " +
                       std::to_string(WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1));
    }
    if (!said("loadable")) {
        return Refused("a trial load in a separate process ended without reporting success");
    }
    return Trial{Trial::kLoadable, std::string()};
}

// Every verdict of this process, by the file's identity: a file is tried once, and again only
// when it has changed. Kept in memory alone.
using FileKey = std::tuple<unsigned long long, unsigned long long, long long, long long, long long, long long, long long>;

FileKey KeyOf(const struct stat& file) {
    return FileKey(file.st_dev, file.st_ino, file.st_size, file.st_mtim.tv_sec, file.st_mtim.tv_nsec,
                   file.st_ctim.tv_sec, file.st_ctim.tv_nsec);
}

struct Verdicts {
    std::mutex mutex;
    std::condition_variable settled;
    struct Verdict {
        bool settled = false;  // false while its trial runs
        std::string problem;   // empty: loadable
        bool told = false;
    };
    std::map<FileKey, Verdict> byFile;
    std::set<FileKey> undecidedTold;
};

Verdicts& TheVerdicts() {
    static Verdicts* verdicts = new Verdicts();  // never destroyed: loads may run during exit
    return *verdicts;
}

// The file's verdict, its structure first, then its trial.
Trial Judge(const std::string& path, const struct stat& opened) {
    std::string problem = SharedObjectProblem(path);
    if (!problem.empty()) {
        return Refused(std::move(problem));
    }
    const Helper& helper = FindHelper();
    if (helper.path.empty()) {
        ReportMissingHelper(helper.problem);
        return Trial{Trial::kLoadable, std::string()};
    }
    return TryOnce(helper.path, path, opened, TrialLimit());
}

}  // namespace

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

std::chrono::milliseconds TrialLimit() {
    const char* text = std::getenv(kProducerTrialLimitVariable);
    if (text != nullptr && *text != '\0') {
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(text, &end, 10);
        if (errno == 0 && *end == '\0' && value >= 1 && value <= kLongestTrialLimitMs) {
            return std::chrono::milliseconds(value);
        }
    }
    return std::chrono::milliseconds(kDefaultTrialLimitMs);
}

FileVerdict ProducerFileProblem(const std::string& path, const struct stat& opened) {
    Verdicts& verdicts = TheVerdicts();
    const FileKey key = KeyOf(opened);
    {
        std::unique_lock<std::mutex> lock(verdicts.mutex);
        for (;;) {
            const auto known = verdicts.byFile.find(key);
            if (known == verdicts.byFile.end()) {
                verdicts.byFile.emplace(key, Verdicts::Verdict());
                break;
            }
            if (!known->second.settled) {
                verdicts.settled.wait(lock);  // tried under another name: its verdict is this one's
                continue;
            }
            FileVerdict verdict{known->second.problem, known->second.told};
            known->second.told = true;
            return verdict;
        }
    }
    Trial trial;
    try {
        trial = Judge(path, opened);
    } catch (...) {
        std::lock_guard<std::mutex> lock(verdicts.mutex);
        verdicts.byFile.erase(key);
        verdicts.settled.notify_all();
        throw;
    }
    std::lock_guard<std::mutex> lock(verdicts.mutex);
    verdicts.settled.notify_all();
    if (trial.outcome == Trial::kUndecided) {
        verdicts.byFile.erase(key);
        return FileVerdict{"its trial load decided nothing (" + trial.reason + "); it is tried again at its next load",
                           !verdicts.undecidedTold.insert(key).second};
    }
    Verdicts::Verdict& verdict = verdicts.byFile[key];
    verdict.settled = true;
    verdict.problem = trial.reason;
    verdict.told = true;
    return FileVerdict{trial.reason, false};
}

}  // namespace torv_impl
