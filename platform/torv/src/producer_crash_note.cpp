#include "producer_crash_note.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TORV_UNDER_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TORV_UNDER_SANITIZER 1
#endif

namespace torv_impl {
namespace {

constexpr int kMaxProducers = 64;
constexpr int kMaxRanges = 4 * kMaxProducers;
constexpr size_t kMaxPath = 4096;
// How many of the interrupted thread's frames are looked through for a producer's call.
constexpr int kMaxFrames = 128;

// Filled before it is counted, never changed after: the handler reads it without a lock.
struct Range {
    std::uintptr_t start;
    std::uintptr_t end;
    int producer;
};
char g_paths[kMaxProducers][kMaxPath];
std::uintptr_t g_bases[kMaxProducers];
Range g_ranges[kMaxRanges];
std::atomic<int> g_producerCount{0};
std::atomic<int> g_rangeCount{0};
// The file whose start-up code the thread g_loadingThread runs in dlopen (0: none), named when
// it crashes there, before any of its code is noted.
char g_loading[kMaxPath];
std::atomic<long> g_loadingThread{0};

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
struct sigaction g_previous[sizeof kSignals / sizeof kSignals[0]];

// One crash is described at a time; a second thread's goes its way unnamed.
std::atomic_flag g_describing = ATOMIC_FLAG_INIT;
void* g_frames[kMaxFrames];
char g_line[kMaxPath + 160];

int ProducerAt(std::uintptr_t address) {
    const int count = g_rangeCount.load(std::memory_order_acquire);
    for (int index = 0; index < count; ++index) {
        if (address >= g_ranges[index].start && address < g_ranges[index].end) {
            return g_ranges[index].producer;
        }
    }
    return -1;
}

// The producer with a call nearest the top of the interrupted thread's real frames, or -1.
// The frames come from the unwind tables, so a stale return address left in a local is never
// taken for a call.
int ProducerOnStack() {
    const int count = ::backtrace(g_frames, kMaxFrames);
    for (int index = 0; index < count; ++index) {
        // A return address may lie just past the end of its caller's code.
        const int producer = ProducerAt(reinterpret_cast<std::uintptr_t>(g_frames[index]) - 1);
        if (producer >= 0) {
            return producer;
        }
    }
    return -1;
}

void Append(size_t* length, const char* text) {
    while (*text != '\0' && *length + 1 < sizeof g_line) {
        g_line[(*length)++] = *text++;
    }
}

const char* SignalName(int signal) {
    switch (signal) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGILL: return "SIGILL";
        case SIGFPE: return "SIGFPE";
        case SIGABRT: return "SIGABRT";
        default: return "a fatal signal";
    }
}

void Describe(int signal, void* context) {
    if (g_describing.test_and_set()) {
        return;
    }
    std::uintptr_t pc = 0;
    const auto* machine = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    pc = static_cast<std::uintptr_t>(machine->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    pc = static_cast<std::uintptr_t>(machine->uc_mcontext.pc);
#else
    (void)machine;
#endif
    int producer = pc != 0 ? ProducerAt(pc) : -1;
    const char* where = "in the code of the producer '";
    if (producer < 0) {
        producer = ProducerOnStack();
        where = "in code called by the producer '";
    }
    const char* path = producer >= 0 ? g_paths[producer] : nullptr;
    if (path == nullptr && g_loadingThread.load(std::memory_order_acquire) == ::syscall(SYS_gettid)) {
        path = g_loading;
        where = "while loading the producer '";
    }
    if (path == nullptr) {
        return;
    }
    size_t length = 0;
    Append(&length, "torv: ");
    Append(&length, SignalName(signal));
    Append(&length, " ");
    Append(&length, where);
    Append(&length, path);
    Append(&length, "'\n");
    for (size_t written = 0; written < length;) {
        const ssize_t put = ::write(STDERR_FILENO, g_line + written, length - written);
        if (put <= 0) {
            break;
        }
        written += static_cast<size_t>(put);
    }
}

extern "C" void OnFatalSignal(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    size_t index = 0;
    while (kSignals[index] != signal) {
        ++index;
    }
    struct sigaction& previous = g_previous[index];
    // Sent (kill, raise, abort), not raised by a faulting instruction, which runs again on return.
    const bool sent = info == nullptr || info->si_code <= 0;
    // The process dies only where it would have without this handler. The handler there before
    // decides: one that returns has dealt with the signal (one that recovers with siglongjmp
    // never comes back), and an ignored signal stays ignored unless a fault raised it.
    const bool survives = previous.sa_handler == SIG_IGN ? sent : previous.sa_handler != SIG_DFL;
    if (survives && previous.sa_handler != SIG_IGN) {
        const struct sigaction called = previous;
        // Called from here, it is not reset as the system resets a one-shot handler it calls:
        // its signal's next arrival is the default's, as it would have been.
        if ((called.sa_flags & SA_RESETHAND) != 0) {
            previous.sa_handler = SIG_DFL;
            previous.sa_flags = 0;
        }
        if ((called.sa_flags & SA_SIGINFO) != 0) {
            called.sa_sigaction(signal, info, context);
        } else {
            called.sa_handler(signal);
        }
    }
    if (!survives) {
        Describe(signal, context);
        // The default action: a sent signal is sent once more, a fault strikes again on return.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        ::sigemptyset(&fallback.sa_mask);
        ::sigaction(signal, &fallback, nullptr);
        if (sent) {
            ::raise(signal);
        }
    }
    errno = savedErrno;
}

void InstallHandlers() {
#ifndef TORV_UNDER_SANITIZER
    // The first call loads the unwinder, which a signal handler must not have to do.
    ::backtrace(g_frames, 1);
    for (size_t index = 0; index < sizeof kSignals / sizeof kSignals[0]; ++index) {
        struct sigaction action {};
        action.sa_sigaction = &OnFatalSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(kSignals[index], &action, &g_previous[index]);
    }
#endif
}

struct Search {
    const link_map* library;
    int producer;
    int added;
};

int AddRanges(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<Search*>(data);
    if (info->dlpi_addr != search->library->l_addr || info->dlpi_name == nullptr ||
        std::strcmp(info->dlpi_name, search->library->l_name) != 0) {
        return 0;
    }
    for (int index = 0; index < info->dlpi_phnum; ++index) {
        const ElfW(Phdr)& header = info->dlpi_phdr[index];
        const int at = g_rangeCount.load(std::memory_order_relaxed) + search->added;
        if (header.p_type != PT_LOAD || (header.p_flags & PF_X) == 0 || at >= kMaxRanges) {
            continue;
        }
        const std::uintptr_t start = info->dlpi_addr + header.p_vaddr;
        g_ranges[at] = Range{start, start + header.p_memsz, search->producer};
        ++search->added;
    }
    return 1;
}

void NoteLoadedProducer(void* library, const std::string& path) {
    link_map* map = nullptr;
    if (::dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
        return;
    }
    const int producer = g_producerCount.load(std::memory_order_relaxed);
    for (int index = 0; index < producer; ++index) {
        if (g_bases[index] == map->l_addr) {
            return;  // loaded again after its close: the same code at the same place
        }
    }
    if (producer >= kMaxProducers || path.size() >= kMaxPath) {
        return;
    }
    std::memcpy(g_paths[producer], path.c_str(), path.size() + 1);
    g_bases[producer] = map->l_addr;
    Search search{map, producer, 0};
    ::dl_iterate_phdr(&AddRanges, &search);
    if (search.added == 0) {
        return;
    }
    g_producerCount.store(producer + 1, std::memory_order_relaxed);
    g_rangeCount.store(g_rangeCount.load(std::memory_order_relaxed) + search.added, std::memory_order_release);
}

}  // namespace

void* OpenProducer(const std::string& path) {
    // The loader runs one load's start-up code at a time anyway.
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    static bool installed = false;
    if (!installed) {
        InstallHandlers();
        installed = true;
    }
    if (path.size() < kMaxPath) {
        std::memcpy(g_loading, path.c_str(), path.size() + 1);
        g_loadingThread.store(::syscall(SYS_gettid), std::memory_order_release);
    }
    void* const library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    g_loadingThread.store(0, std::memory_order_release);
    if (library != nullptr) {
        NoteLoadedProducer(library, path);
    }
    return library;
}

}  // namespace torv_impl
