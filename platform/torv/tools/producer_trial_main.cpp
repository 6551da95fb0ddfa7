// Tries one producer file for the SDK, in processes of its own:
//   vyn_torv_producer_trial <file> <control fd> <report fd> <status fd> <SDK's process number>
// It reads the identity of the file the SDK opened from the control descriptor, to its end,
// and closes it. Then it starts a process of its own (the file's process) and waits for it;
// that process loads the file and makes the calls the SDK makes first (GCInitLib, TLOpen,
// TLClose, GCCloseLib). On the report descriptor the file's process writes "loading" just
// before it loads the file, "refused: <reason>" when the loader refuses it, "changed" when the
// file is not the one the SDK opened, and "loadable" once the calls have all returned. On the
// status descriptor, which the file's process never holds, this process writes "child <number>"
// once the file's process runs and "status <wait status>" once it has ended, then ends. A file
// that crashes, aborts, hangs or ends its process early only ever ends that process. This
// catches accidents, not deceit: code of the file's that writes "loadable" itself and ends its
// process with status 0 passes, as nothing in the process that reports is out of its reach.
// Nothing is unloaded: the SDK never unloads a producer either.
// It ends at once when the SDK's process (the number given) is no longer its parent, and writes
// no core file, nor does the file's process. When the SDK's process ends first, this process
// gets SIGTERM and ends the file's process
// group before it goes; a process the file's code moved out of that group on purpose (a
// session or group of its own) is out of its reach.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gentl/gentl_api.h"
#include "write_all.h"

using torv_impl::WriteAll;

namespace {

int Descriptor(const char* text) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < 3 || value > 1 << 20 || ::fcntl(static_cast<int>(value), F_GETFD) < 0) {
        return -1;
    }
    return static_cast<int>(value);
}

struct Identity {
    unsigned long long device = 0, number = 0;
    long long size = 0, modified = 0, modifiedNs = 0, changed = 0, changedNs = 0;
};

bool Matches(const std::string& path, const Identity& expected) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && static_cast<unsigned long long>(info.st_dev) == expected.device &&
           static_cast<unsigned long long>(info.st_ino) == expected.number && info.st_size == expected.size &&
           info.st_mtim.tv_sec == expected.modified && info.st_mtim.tv_nsec == expected.modifiedNs &&
           info.st_ctim.tv_sec == expected.changed && info.st_ctim.tv_nsec == expected.changedNs;
}

// The file's process, once it runs; its group is its own.
volatile sig_atomic_t g_fileProcess = 0;

// The SDK's process has ended (or someone ends this one): the file's process and whatever it
// left in its group go first. Only async-signal-safe calls.
extern "C" void EndTheTrial(int signal, siginfo_t* info, void*) {
    const pid_t child = static_cast<pid_t>(g_fileProcess);
    // Sent by the file's process or its group: the file's doing, which the trial reports.
    const bool fromTheFile =
        child > 0 && info != nullptr && info->si_pid > 0 && (info->si_pid == child || ::getpgid(info->si_pid) == child);
    if (child > 0) {
        ::kill(-child, SIGKILL);
        ::kill(child, SIGKILL);
    }
    if (fromTheFile) {
        ::_exit(1);
    }
    // Ended by the same signal, so that the SDK sees the trial was ended from outside and
    // does not blame the file for it.
    ::signal(signal, SIG_DFL);
    sigset_t only;
    ::sigemptyset(&only);
    ::sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(1);
}

template <typename Function>
Function Find(void* library, const char* name) {
    return reinterpret_cast<Function>(::dlsym(library, name));
}

// The file's process. The file is the one the SDK opened when the path leads to it before the
// load and after the calls (same device, file number, size, modification and change times; the
// SDK holds it open, so its number cannot go to another file meanwhile).
[[noreturn]] void TryFile(const std::string& path, const Identity& identity, int report) {
    const auto say = [report](const std::string& text) {
        if (!WriteAll(report, text + "\n")) {
            ::_exit(3);
        }
    };
    if (!Matches(path, identity)) {
        say("changed");
        ::_exit(0);
    }
    say("loading");
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = ::dlerror();
        say(std::string("refused: ") + (reason != nullptr ? reason : "dlopen failed"));
        ::_exit(1);
    }
    // A file without these functions, or one that refuses to start, is refused by the SDK
    // itself with its own reason; what matters here is what would kill or hold the program.
    const auto initLib = Find<PGCInitLib>(library, "GCInitLib");
    const auto closeLib = Find<PGCCloseLib>(library, "GCCloseLib");
    const auto open = Find<PTLOpen>(library, "TLOpen");
    const auto close = Find<PTLClose>(library, "TLClose");
    if (initLib != nullptr && closeLib != nullptr && initLib() == GC_ERR_SUCCESS) {
        TL_HANDLE system = nullptr;
        if (open != nullptr && close != nullptr && open(&system) == GC_ERR_SUCCESS) {
            close(system);
        }
        closeLib();
    }
    if (!Matches(path, identity)) {
        say("changed");
        ::_exit(0);
    }
    say("loadable");
    // Without the process's exit handlers: the verdict is this program's, not the file's.
    ::_exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    // First of all: told to end with the thread of the SDK's process that started it (which
    // waits for it), by a signal handled below once the file's process exists; before that,
    // ended by it at once.
    if (argc != 6 || ::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != std::atol(argv[5])) {
        std::fprintf(stderr, "usage: %s <producer file> <control fd> <report fd> <status fd> <parent>\n", argv[0]);
        return 2;
    }
    // A crashing file is what a trial is for: no core file of it, in whatever folder.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    const std::string path = argv[1];
    const int control = Descriptor(argv[2]);
    const int report = Descriptor(argv[3]);
    const int status = Descriptor(argv[4]);
    if (control < 0 || report < 0 || status < 0) {
        std::fprintf(stderr, "%s: not a descriptor\n", argv[0]);
        return 2;
    }
    // This process collects the file's process itself, whatever its parent does with SIGCHLD.
    ::signal(SIGCHLD, SIG_DFL);
    ::signal(SIGPIPE, SIG_IGN);
    struct sigaction ender {};
    ender.sa_sigaction = &EndTheTrial;
    ender.sa_flags = SA_SIGINFO;
    ::sigfillset(&ender.sa_mask);
    ::sigaction(SIGTERM, &ender, nullptr);
    ::sigaction(SIGHUP, &ender, nullptr);
    ::sigaction(SIGINT, &ender, nullptr);
    for (const int fd : {control, report, status}) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }

    std::string given;
    for (char chunk[256];;) {
        const ssize_t got = ::read(control, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 || given.size() > 1024) {
            break;
        }
        given.append(chunk, static_cast<size_t>(got));
    }
    ::close(control);
    Identity identity;
    if (std::sscanf(given.c_str(), "%llu %llu %lld %lld %lld %lld %lld", &identity.device, &identity.number,
                    &identity.size, &identity.modified, &identity.modifiedNs, &identity.changed,
                    &identity.changedNs) != 7) {
        return 2;
    }

    const pid_t self = ::getpid();
    // Held back until the file's process is known to the handler.
    sigset_t ending, before;
    ::sigemptyset(&ending);
    ::sigaddset(&ending, SIGTERM);
    ::sigaddset(&ending, SIGHUP);
    ::sigaddset(&ending, SIGINT);
    ::sigprocmask(SIG_BLOCK, &ending, &before);
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGHUP, SIG_DFL);
        ::signal(SIGINT, SIG_DFL);
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        ::close(status);
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != self) {
            ::_exit(127);
        }
        // A group of its own, so that whatever it leaves in it ends with it.
        ::setpgid(0, 0);
        ::signal(SIGPIPE, SIG_DFL);
        TryFile(path, identity, report);
    }
    ::close(report);
    if (child < 0) {
        WriteAll(status, "no child\n");
        return 1;
    }
    ::setpgid(child, child);
    g_fileProcess = child;
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    WriteAll(status, "child " + std::to_string(child) + "\n");
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    // Its number stays taken until it is collected: its group is still its own.
    ::kill(-child, SIGKILL);
    g_fileProcess = 0;  // its number may go to another process once collected
    int ended = 0;
    while (::waitpid(child, &ended, 0) < 0 && errno == EINTR) {
    }
    WriteAll(status, "status " + std::to_string(ended) + "\n");
    ::_exit(0);
}
