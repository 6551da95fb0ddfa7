// A GenTL producer as other makers write them, built in variants that leave out what such
// producers leave out:
//  - always: no data-stream functions at all (a control-only producer);
//  - FOREIGN_NO_STREAM_LISTING: not even the device's stream list functions;
//  - FOREIGN_NO_MODULE_INFO: no TLGetInfo and no IFGetInfo, a DevGetInfo that knows nothing,
//    and a GCGetInfo that does not know the version.
// Further variants misbehave as closed producers have been seen to, each in one way:
//  - FOREIGN_CRASH_IN_INIT, FOREIGN_ABORT_IN_INIT, FOREIGN_HANG_IN_INIT: GCInitLib crashes,
//    aborts or never returns;
//  - FOREIGN_EXIT_IN_CONSTRUCTOR: its start-up code ends the process with status 0;
//  - FOREIGN_THREAD_IN_CONSTRUCTOR: its start-up code starts a thread that runs for ever, and
//    TLOpen fails, so that the loading program gives the producer up while the thread runs;
//  - FOREIGN_HANG_IN_CONSTRUCTOR: its start-up code never returns; where the folder
//    KELVANE_FOREIGN_HANGING_DIR exists, it first marks its process there, and once it sees two
//    such marks, makes the file "at_once" beside the folder;
//  - FOREIGN_CLOSE_STDERR_AND_HANG: its start-up code closes standard error, then never returns;
//  - FOREIGN_GRANDCHILD: its start-up code leaves a process behind that holds every descriptor
//    of the loading process for a minute, its number appended to the file named by
//    KELVANE_FOREIGN_GRANDCHILD_PIDS (none without it); otherwise it is sound;
//  - FOREIGN_LEAVE_GROUP_IN_INIT: GCInitLib moves its process into its parent's group, then hangs;
//  - FOREIGN_TERM_SELF_IN_INIT, FOREIGN_KILL_SELF_IN_INIT: GCInitLib sends its own process
//    SIGTERM or SIGKILL, as a signal from outside would look;
//  - FOREIGN_SIGNAL_PARENT_IN_INIT: GCInitLib sends the process that started its process the
//    signal named by KELVANE_FOREIGN_PARENT_SIGNAL ("TERM", "HUP" or "INT"), as a signal from
//    outside would look, then hangs; only when that process is the trial helper; each call
//    appends a line "load <process>" to the file named by KELVANE_FOREIGN_LOADS (none without it);
//  - FOREIGN_HANG_IN_UPDATE: TLUpdateInterfaceList never returns (the trial does not call it);
//  - FOREIGN_HANG_IN_INTERFACE_CLOSE: IFClose never returns;
//  - FOREIGN_WITH_DEPENDENCY: GCInitLib calls into a library of its own, found beside it.
//  - FOREIGN_EXIT_IN_CLOSE: GCCloseLib ends the process with status 0 (the trial's last call
//    never returns, though the process ends as if all went well);
//  - FOREIGN_SLOW_INTERFACE_CLOSE: IFClose takes 3 s, all the while using state of the library's own that
//    its start-up code made and its clean-up code frees (as a GigE producer's close waits out
//    a device's heartbeat);
//  - FOREIGN_CLOSE_USES_OWN_STATE: GCCloseLib uses state of the library's own that its start-up
//    code made and its clean-up code frees, so that a GCCloseLib after that clean-up crashes;
//  - FOREIGN_GRANDCHILD_AND_HANG: its start-up code leaves a process behind (number appended to
//    KELVANE_FOREIGN_GRANDCHILD_PIDS) that lives for a minute, then never returns.
//  - FOREIGN_HANG_IN_DEVICE_CLOSE: DevClose never returns;
//  - FOREIGN_EVENT_WAIT_HANGS: the device delivers feature-invalidate events, but EventGetData
//    ignores its time-out and never returns, and EventKill wakes nothing;
//  - FOREIGN_EVENT_WAIT_HELD: the device delivers feature-invalidate events, but EventGetData
//    ignores its time-out and its kill and returns only once kelvane_foreign_release_event_waits
//    is called; IFOpenDevice refuses a device that is open; kelvane_foreign_device_closes tells
//    how often DevClose was called; GCInitLib starts anew;
//  - FOREIGN_EVENT_WAIT_RETURNS_AT_ONCE: the device delivers feature-invalidate events, but
//    EventGetData says its time-out passed as soon as it is called; kelvane_foreign_event_waits
//    tells how often it was called;
//  - FOREIGN_INVALIDATION_FLOOD: the device's feature-invalidate events come without pause, each
//    naming Width; the camera has a cached Gain too, which it changes by itself (and says so in
//    one event) each time GainChange is written;
//  - FOREIGN_INVALIDATION_BURST: the camera has the same Gain; each write of GainChange makes it
//    change Gain twice, 100 ms apart, each with an event naming Gain, and then stay quiet; its
//    EventGetData ignores its time-out and returns only when an event comes or EventKill is called;
//  - FOREIGN_DEVICE_CLOSE_AS_TOLD: DevClose follows KELVANE_FOREIGN_DEVICE_CLOSE: "slow" (it
//    closes after 2.5 s), "slow_refused" (the first close refuses after 2.5 s, the device stays
//    open; later ones close at once) or "refused_then_hangs" (the first close refuses at once,
//    later ones never return); IFOpenDevice refuses a device that is open; GCInitLib starts anew;
//  - FOREIGN_LONG_INVALIDATION_NAMES: the device's feature-invalidate events come without pause,
//    each naming a new feature with a name of almost 1 MiB.
//  - FOREIGN_COUNT_AND_CRASH_IN_INIT: its start-up code appends a line "load <process> core
//    <soft core-file limit>" to the file named by KELVANE_FOREIGN_LOADS (none without it), and
//    GCInitLib crashes;
//  - FOREIGN_SPIN_IN_INIT: GCInitLib never returns, and keeps a processor busy;
//  - FOREIGN_SLOW_LOAD: its start-up code takes 3 s; otherwise it is sound;
//  - FOREIGN_CRASH_FROM_THREAD, FOREIGN_ABORT_FROM_THREAD: GCInitLib starts a thread that, 1.5 s
//    later, writes through a null pointer in the producer's own code, or calls abort(); the
//    trial's calls are all over by then;
//  - FOREIGN_RECOVER_FROM_THREAD: its start-up code installs a SIGSEGV handler of its own, and
//    GCInitLib starts a thread that, 1.5 s later, reads an address that faults, recovers in that
//    handler and carries on;
//  - FOREIGN_MAP_ON_FAULT: its start-up code reserves two pages that cannot be touched and
//    installs a SIGSEGV handler of its own that makes the faulting one of them usable and
//    returns (as a runtime with pages mapped on demand does); GCInitLib starts a thread that,
//    1.5 s later, writes to both pages, faulting twice, and carries on;
//  - FOREIGN_CRASH_IN_CONSTRUCTOR_BESIDE_SDK: its start-up code writes through a null pointer,
//    but only in a process that has the SDK's library loaded (not in a trial's).
// The remote device's description follows KELVANE_FOREIGN_DESCRIPTION, read on every call:
// "good" (the default), "unreadable" (the port fails to read it), "malformed" (a node links to
// a node that does not exist) or "none" (no description URL at all). The transport-layer
// modules never offer a description.
#include <dirent.h>
#include <dlfcn.h>
#include <setjmp.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "gentl/gentl_api.h"

#if defined(FOREIGN_INVALIDATION_FLOOD) || defined(FOREIGN_INVALIDATION_BURST)
#define FOREIGN_CHANGES_GAIN
#endif
#if defined(FOREIGN_EVENT_WAIT_HANGS) || defined(FOREIGN_EVENT_WAIT_RETURNS_AT_ONCE) || \
    defined(FOREIGN_CHANGES_GAIN) || defined(FOREIGN_LONG_INVALIDATION_NAMES) || defined(FOREIGN_EVENT_WAIT_HELD)
#define FOREIGN_INVALIDATE_EVENTS
#endif
#if defined(FOREIGN_DEVICE_CLOSE_AS_TOLD) || defined(FOREIGN_EVENT_WAIT_HELD)
#define FOREIGN_ONE_OPEN_AT_A_TIME
#endif

#ifdef FOREIGN_WITH_DEPENDENCY
extern "C" int kelvane_foreign_dependency_ready(void);
#endif

namespace {

#ifdef FOREIGN_RECOVER_FROM_THREAD
thread_local sigjmp_buf g_probe;
thread_local volatile int g_probing = 0;

void OnOwnFault(int, siginfo_t*, void*) {
    if (g_probing != 0) {
        siglongjmp(g_probe, 1);
    }
    std::signal(SIGSEGV, SIG_DFL);
}

__attribute__((noinline)) bool Readable(volatile int* at) {
    if (sigsetjmp(g_probe, 1) != 0) {
        g_probing = 0;
        return false;
    }
    g_probing = 1;
    (void)*at;
    g_probing = 0;
    return true;
}

struct OwnFaultHandler {
    OwnFaultHandler() {
        struct sigaction action {};
        action.sa_sigaction = &OnOwnFault;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(SIGSEGV, &action, nullptr);
    }
} g_ownFaultHandler;
#endif

#ifdef FOREIGN_MAP_ON_FAULT
constexpr size_t kPage = 4096;
char* g_onDemand = nullptr;

void MapOnFault(int, siginfo_t* info, void*) {
    char* const at = static_cast<char*>(info->si_addr);
    if (g_onDemand != nullptr && at >= g_onDemand && at < g_onDemand + 2 * kPage) {
        char* const page = g_onDemand + (at - g_onDemand) / kPage * kPage;
        if (::mprotect(page, kPage, PROT_READ | PROT_WRITE) == 0) {
            return;
        }
    }
    // Not a fault of its own: it takes its course.
    std::signal(SIGSEGV, SIG_DFL);
}

struct PagesOnDemand {
    PagesOnDemand() {
        void* const pages = ::mmap(nullptr, 2 * kPage, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        g_onDemand = pages == MAP_FAILED ? nullptr : static_cast<char*>(pages);
        struct sigaction action {};
        action.sa_sigaction = &MapOnFault;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(SIGSEGV, &action, nullptr);
    }
} g_pagesOnDemand;
#endif

#ifdef FOREIGN_CRASH_IN_CONSTRUCTOR_BESIDE_SDK
struct CrashesBesideTheSdk {
    CrashesBesideTheSdk() {
        if (::dlsym(RTLD_DEFAULT, "TORV_ProducerLibrary_Construct") != nullptr) {
            volatile std::uintptr_t nowhere = 0;
            *reinterpret_cast<volatile int*>(nowhere) = 1;
        }
    }
} g_crashesBesideTheSdk;
#endif

[[noreturn, maybe_unused]] void HangForEver() {
    for (;;) {
        ::pause();
    }
}

#if defined(FOREIGN_EXIT_IN_CONSTRUCTOR) || defined(FOREIGN_THREAD_IN_CONSTRUCTOR) || \
    defined(FOREIGN_HANG_IN_CONSTRUCTOR) || defined(FOREIGN_CLOSE_STDERR_AND_HANG) || defined(FOREIGN_GRANDCHILD) || \
    defined(FOREIGN_GRANDCHILD_AND_HANG) || defined(FOREIGN_COUNT_AND_CRASH_IN_INIT) || defined(FOREIGN_SLOW_LOAD)
#ifdef FOREIGN_THREAD_IN_CONSTRUCTOR
volatile unsigned g_ticks = 0;
#endif

struct StartUp {
    StartUp() {
#if defined(FOREIGN_EXIT_IN_CONSTRUCTOR)
        std::exit(0);
#elif defined(FOREIGN_COUNT_AND_CRASH_IN_INIT)
        if (const char* loads = std::getenv("KELVANE_FOREIGN_LOADS")) {
            rlimit core{};
            ::getrlimit(RLIMIT_CORE, &core);
            if (FILE* file = std::fopen(loads, "a")) {
                std::fprintf(file, "load %d core %lld\n", static_cast<int>(::getpid()),
                             core.rlim_cur == RLIM_INFINITY ? -1LL : static_cast<long long>(core.rlim_cur));
                std::fclose(file);
            }
        }
#elif defined(FOREIGN_SLOW_LOAD)
        std::this_thread::sleep_for(std::chrono::seconds(3));
#elif defined(FOREIGN_GRANDCHILD_AND_HANG)
        const pid_t child = ::fork();
        if (child == 0) {
            ::sleep(60);
            ::_exit(0);
        }
        if (const char* pids = std::getenv("KELVANE_FOREIGN_GRANDCHILD_PIDS")) {
            if (FILE* file = std::fopen(pids, "a")) {
                std::fprintf(file, "%d\n", static_cast<int>(child));
                std::fclose(file);
            }
        }
        HangForEver();
#elif defined(FOREIGN_THREAD_IN_CONSTRUCTOR)
        std::thread([] {
            for (;;) {
                ::usleep(1000);
                g_ticks = g_ticks + 1;
            }
        }).detach();
#elif defined(FOREIGN_HANG_IN_CONSTRUCTOR)
        if (const char* folder = std::getenv("KELVANE_FOREIGN_HANGING_DIR")) {
            const std::string mine = std::string(folder) + "/" + std::to_string(::getpid());
            if (FILE* file = std::fopen(mine.c_str(), "w")) {
                std::fclose(file);
            }
            for (;;) {
                int marks = 0;
                if (DIR* listing = ::opendir(folder)) {
                    while (const dirent* entry = ::readdir(listing)) {
                        marks += entry->d_name[0] != '.' ? 1 : 0;
                    }
                    ::closedir(listing);
                }
                if (marks >= 2) {
                    if (FILE* file = std::fopen((std::string(folder) + "/../at_once").c_str(), "w")) {
                        std::fclose(file);
                    }
                    break;
                }
                ::usleep(10000);
            }
        }
        HangForEver();
#elif defined(FOREIGN_CLOSE_STDERR_AND_HANG)
        ::close(2);
        HangForEver();
#elif defined(FOREIGN_GRANDCHILD)
        const char* pids = std::getenv("KELVANE_FOREIGN_GRANDCHILD_PIDS");
        if (pids == nullptr) {
            return;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::sleep(60);
            ::_exit(0);
        }
        if (FILE* file = std::fopen(pids, "a")) {
            std::fprintf(file, "%d\n", static_cast<int>(child));
            std::fclose(file);
        }
#endif
    }
};
const StartUp g_startUp;
#endif

}  // namespace

namespace {

const char* const kInterfaceId = "foreign_if0";
const char* const kDeviceId = "foreign_cam0";
const char* const kStreamId = "foreign_stream0";
constexpr uint64_t kDescriptionAddress = 0x10000;
constexpr uint64_t kWidthAddress = 0x100;
#ifdef FOREIGN_LONG_INVALIDATION_NAMES
constexpr size_t kLongNameBytes = 1000000;
#endif

int g_system;
int g_interface;
int g_device;
int g_remotePort;
uint32_t g_width = 640;
#ifdef FOREIGN_ONE_OPEN_AT_A_TIME
std::atomic<bool> g_deviceOpen{false};
std::atomic<int> g_deviceCloses{0};
#endif
#ifdef FOREIGN_INVALIDATE_EVENTS
int g_invalidateEvent;
std::atomic<uint64_t> g_eventWaits{0};
#endif
#ifdef FOREIGN_CHANGES_GAIN
constexpr uint64_t kGainAddress = 0x104;
constexpr uint64_t kGainChangeAddress = 0x108;
std::atomic<uint32_t> g_gain{10};
std::atomic<bool> g_gainChanged{false};
#endif
#ifdef FOREIGN_EVENT_WAIT_HELD
std::mutex g_heldMutex;
std::condition_variable g_heldReleased;
bool g_released = false;
#endif
#ifdef FOREIGN_INVALIDATION_BURST
std::mutex g_eventMutex;
std::condition_variable g_eventCame;
int g_eventsWaiting = 0;
bool g_eventKilled = false;

void SendGainEvent() {
    std::lock_guard<std::mutex> lock(g_eventMutex);
    ++g_eventsWaiting;
    g_eventCame.notify_all();
}
#endif

thread_local GC_ERROR t_lastError = GC_ERR_SUCCESS;
thread_local std::string t_lastText;

GC_ERROR Fail(GC_ERROR error, const std::string& text) {
    t_lastError = error;
    t_lastText = text;
    return error;
}

std::string Mode() {
    const char* mode = std::getenv("KELVANE_FOREIGN_DESCRIPTION");
    return mode == nullptr ? "good" : mode;
}

std::string Description() {
    const bool malformed = Mode() == "malformed";
    return std::string(R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="ForeignCamera" VendorName="Other Maker" StandardNameSpace="None"
    SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
    MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ToolTip="foreign" ProductGuid="0" VersionGuid="0">
  <Category Name="Root"><pFeature>Width</pFeature></Category>)"
#ifdef FOREIGN_CHANGES_GAIN
                       R"(
  <Integer Name="Gain"><pValue>GainReg</pValue><Min>0</Min><Max>1000</Max></Integer>
  <IntReg Name="GainReg"><Address>0x104</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
    <Cachable>WriteThrough</Cachable><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="GainChange"><pValue>GainChangeReg</pValue><Min>0</Min><Max>1</Max></Integer>
  <IntReg Name="GainChangeReg"><Address>0x108</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>)"
#endif
                       R"(
  <Integer Name="Width"><pValue>)") +
           (malformed ? "WidthRegister" : "WidthReg") + R"(</pValue><Min>8</Min><Max>4096</Max></Integer>
  <IntReg Name="WidthReg"><Address>0x100</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Port Name="Device"/>
</RegisterDescription>
)";
}

GC_ERROR WriteText(const std::string& text, INFO_DATATYPE* type, void* buffer, size_t* size) {
    if (size == nullptr) return Fail(GC_ERR_INVALID_PARAMETER, "size is null");
    if (type != nullptr) *type = INFO_DATATYPE_STRING;
    if (buffer == nullptr) {
        *size = text.size() + 1;
        return GC_ERR_SUCCESS;
    }
    if (*size < text.size() + 1) return Fail(GC_ERR_BUFFER_TOO_SMALL, "buffer too small");
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    *size = text.size() + 1;
    return GC_ERR_SUCCESS;
}

template <typename Number>
GC_ERROR WriteNumber(Number value, INFO_DATATYPE kind, INFO_DATATYPE* type, void* buffer, size_t* size) {
    if (size == nullptr) return Fail(GC_ERR_INVALID_PARAMETER, "size is null");
    if (type != nullptr) *type = kind;
    if (buffer == nullptr) {
        *size = sizeof value;
        return GC_ERR_SUCCESS;
    }
    if (*size < sizeof value) return Fail(GC_ERR_BUFFER_TOO_SMALL, "buffer too small");
    std::memcpy(buffer, &value, sizeof value);
    *size = sizeof value;
    return GC_ERR_SUCCESS;
}

GC_ERROR SystemInfo(TL_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size) {
    switch (command) {
        case TL_INFO_ID: return WriteText("ForeignProducer", type, buffer, size);
        case TL_INFO_VENDOR: return WriteText("Other Maker", type, buffer, size);
        case TL_INFO_MODEL: return WriteText("Foreign producer", type, buffer, size);
#ifndef FOREIGN_NO_MODULE_INFO
        case TL_INFO_VERSION: return WriteText("4.2", type, buffer, size);
#endif
        case TL_INFO_TLTYPE: return WriteText("Custom", type, buffer, size);
        case TL_INFO_DISPLAYNAME: return WriteText("Foreign producer", type, buffer, size);
        case TL_INFO_GENTL_VER_MAJOR: return WriteNumber<uint32_t>(1, INFO_DATATYPE_UINT32, type, buffer, size);
        case TL_INFO_GENTL_VER_MINOR: return WriteNumber<uint32_t>(5, INFO_DATATYPE_UINT32, type, buffer, size);
    }
    return Fail(GC_ERR_NOT_IMPLEMENTED, "no such system information");
}

GC_ERROR InterfaceInfo(INTERFACE_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size) {
    switch (command) {
        case INTERFACE_INFO_ID: return WriteText(kInterfaceId, type, buffer, size);
        case INTERFACE_INFO_DISPLAYNAME: return WriteText("Foreign interface", type, buffer, size);
        case INTERFACE_INFO_TLTYPE: return WriteText("Custom", type, buffer, size);
    }
    return Fail(GC_ERR_NOT_IMPLEMENTED, "no such interface information");
}

GC_ERROR DeviceInfo(DEVICE_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size) {
    switch (command) {
        case DEVICE_INFO_ID: return WriteText(kDeviceId, type, buffer, size);
        case DEVICE_INFO_VENDOR: return WriteText("Other Maker", type, buffer, size);
        case DEVICE_INFO_MODEL: return WriteText("ForeignCamera", type, buffer, size);
        case DEVICE_INFO_TLTYPE: return WriteText("Custom", type, buffer, size);
        case DEVICE_INFO_DISPLAYNAME: return WriteText("Foreign camera", type, buffer, size);
        case DEVICE_INFO_ACCESS_STATUS:
            return WriteNumber<int32_t>(DEVICE_ACCESS_STATUS_READWRITE, INFO_DATATYPE_INT32, type, buffer, size);
        case DEVICE_INFO_USER_DEFINED_NAME: return WriteText("", type, buffer, size);
        case DEVICE_INFO_SERIAL_NUMBER: return WriteText("F0001", type, buffer, size);
        case DEVICE_INFO_VERSION: return WriteText("1.0", type, buffer, size);
    }
    return Fail(GC_ERR_NOT_IMPLEMENTED, "no such device information");
}

}  // namespace

#if defined(FOREIGN_SLOW_INTERFACE_CLOSE) || defined(FOREIGN_CLOSE_USES_OWN_STATE)
namespace {
struct OwnState {
    int* volatile open = new int(0);
    ~OwnState() {
        delete open;
        open = nullptr;
    }
};
OwnState g_ownState;
}  // namespace
#endif

extern "C" {

GC_API GCInitLib(void) {
#ifdef FOREIGN_ONE_OPEN_AT_A_TIME
    g_deviceOpen = false;
    g_deviceCloses = 0;
#endif
#if defined(FOREIGN_CRASH_IN_INIT) || defined(FOREIGN_COUNT_AND_CRASH_IN_INIT)
    std::raise(SIGSEGV);
#elif defined(FOREIGN_SPIN_IN_INIT)
    for (volatile unsigned long spins = 0;; spins = spins + 1) {
    }
#elif defined(FOREIGN_CRASH_FROM_THREAD) || defined(FOREIGN_ABORT_FROM_THREAD)
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
#ifdef FOREIGN_CRASH_FROM_THREAD
        volatile std::uintptr_t nowhere = 0;
        *reinterpret_cast<volatile int*>(nowhere) = 1;
#else
        std::abort();
#endif
    }).detach();
#elif defined(FOREIGN_RECOVER_FROM_THREAD)
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        volatile std::uintptr_t nowhere = 16;
        std::fprintf(stderr, "producer: readable %d, carrying on\n", Readable(reinterpret_cast<volatile int*>(nowhere)) ? 1 : 0);
    }).detach();
#elif defined(FOREIGN_MAP_ON_FAULT)
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        volatile char* const pages = g_onDemand;
        pages[0] = 1;
        pages[kPage] = 2;
        std::fprintf(stderr, "producer: wrote %d and %d on pages mapped on demand, carrying on\n", pages[0], pages[kPage]);
    }).detach();
#elif defined(FOREIGN_ABORT_IN_INIT)
    std::abort();
#elif defined(FOREIGN_HANG_IN_INIT)
    HangForEver();
#elif defined(FOREIGN_TERM_SELF_IN_INIT)
    ::kill(::getpid(), SIGTERM);
    HangForEver();
#elif defined(FOREIGN_KILL_SELF_IN_INIT)
    ::kill(::getpid(), SIGKILL);
    HangForEver();
#elif defined(FOREIGN_SIGNAL_PARENT_IN_INIT)
    {
        if (const char* loads = std::getenv("KELVANE_FOREIGN_LOADS")) {
            if (FILE* file = std::fopen(loads, "a")) {
                std::fprintf(file, "load %d\n", static_cast<int>(::getpid()));
                std::fclose(file);
            }
        }
        const pid_t parent = ::getppid();
        char name[64] = {};
        if (FILE* comm = std::fopen(("/proc/" + std::to_string(parent) + "/comm").c_str(), "r")) {
            if (std::fgets(name, sizeof name, comm) == nullptr) {
                name[0] = '\0';
            }
            std::fclose(comm);
        }
        const char* which = std::getenv("KELVANE_FOREIGN_PARENT_SIGNAL");
        const int signal = which == nullptr                ? 0
                           : std::strcmp(which, "HUP") == 0 ? SIGHUP
                           : std::strcmp(which, "INT") == 0 ? SIGINT
                                                            : SIGTERM;
        if (signal != 0 && std::strncmp(name, "vyn_torv_produc", 15) == 0) {
            ::kill(parent, signal);
        }
    }
    HangForEver();
#elif defined(FOREIGN_LEAVE_GROUP_IN_INIT)
    ::setpgid(0, ::getpgid(::getppid()));
    HangForEver();
#elif defined(FOREIGN_WITH_DEPENDENCY)
    if (kelvane_foreign_dependency_ready() != 1) return Fail(GC_ERR_ERROR, "the dependency is not ready");
#endif
    return GC_ERR_SUCCESS;
}
GC_API GCCloseLib(void) {
#ifdef FOREIGN_EXIT_IN_CLOSE
    ::_exit(0);
#endif
#ifdef FOREIGN_CLOSE_USES_OWN_STATE
    *g_ownState.open = 0;
#endif
    return GC_ERR_SUCCESS;
}

GC_API GCGetInfo(TL_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size) {
    return SystemInfo(command, type, buffer, size);
}

GC_API GCGetLastError(GC_ERROR* error, char* text, size_t* size) {
#ifdef FOREIGN_THREAD_IN_CONSTRUCTOR
    if (error != nullptr) *error = GC_ERR_RESOURCE_IN_USE;
    if (size != nullptr) *size = 0;
    (void)text;
    return GC_ERR_SUCCESS;
#endif
    if (error != nullptr) *error = t_lastError;
    return WriteText(t_lastText, nullptr, text, size);
}

GC_API GCReadPort(PORT_HANDLE port, uint64_t address, void* buffer, size_t* size) {
    if (port != &g_remotePort) return Fail(GC_ERR_INVALID_ADDRESS, "the transport-layer modules have no registers");
    if (size == nullptr || buffer == nullptr) return Fail(GC_ERR_INVALID_PARAMETER, "no buffer");
    const std::string description = Description();
    if (address >= kDescriptionAddress) {
        if (Mode() == "unreadable") return Fail(GC_ERR_IO, "flash read error at the description");
        if (address + *size > kDescriptionAddress + description.size())
            return Fail(GC_ERR_INVALID_ADDRESS, "past the description");
        std::memcpy(buffer, description.data() + (address - kDescriptionAddress), *size);
        return GC_ERR_SUCCESS;
    }
    if (address == kWidthAddress && *size == 4) {
        std::memcpy(buffer, &g_width, 4);
        return GC_ERR_SUCCESS;
    }
#ifdef FOREIGN_CHANGES_GAIN
    if (address == kGainAddress && *size == 4) {
        const uint32_t gain = g_gain;
        std::memcpy(buffer, &gain, 4);
        return GC_ERR_SUCCESS;
    }
    if (address == kGainChangeAddress && *size == 4) {
        std::memset(buffer, 0, 4);
        return GC_ERR_SUCCESS;
    }
#endif
    return Fail(GC_ERR_INVALID_ADDRESS, "no register there");
}

GC_API GCWritePort(PORT_HANDLE port, uint64_t address, const void* buffer, size_t* size) {
#if defined(FOREIGN_INVALIDATION_FLOOD)
    if (port == &g_remotePort && size != nullptr && address == kGainChangeAddress && *size == 4) {
        g_gain = g_gain + 1;
        g_gainChanged = true;
        return GC_ERR_SUCCESS;
    }
#elif defined(FOREIGN_INVALIDATION_BURST)
    if (port == &g_remotePort && size != nullptr && address == kGainChangeAddress && *size == 4) {
        std::thread([] {
            g_gain = g_gain + 1;
            SendGainEvent();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            g_gain = g_gain + 1;
            SendGainEvent();
        }).detach();
        return GC_ERR_SUCCESS;
    }
#endif
    if (port != &g_remotePort || size == nullptr || buffer == nullptr || address != kWidthAddress || *size != 4)
        return Fail(GC_ERR_INVALID_ADDRESS, "no writable register there");
    std::memcpy(&g_width, buffer, 4);
    return GC_ERR_SUCCESS;
}

GC_API GCGetPortURL(PORT_HANDLE port, char* url, size_t* size) {
    std::string text;
    if (port == &g_remotePort && Mode() != "none") {
        char local[96];
        std::snprintf(local, sizeof local, "Local:foreign_camera.xml;%llx;%zx",
                      static_cast<unsigned long long>(kDescriptionAddress), Description().size());
        text = local;
    }
    return WriteText(text, nullptr, url, size);
}

GC_API TLOpen(TL_HANDLE* system) {
    if (system == nullptr) return Fail(GC_ERR_INVALID_PARAMETER, "no handle");
#ifdef FOREIGN_THREAD_IN_CONSTRUCTOR
    // Without a text: a thread-local one would keep the library loaded while this thread lives.
    return GC_ERR_RESOURCE_IN_USE;
#endif
    *system = &g_system;
    return GC_ERR_SUCCESS;
}

GC_API TLClose(TL_HANDLE) { return GC_ERR_SUCCESS; }

#ifndef FOREIGN_NO_MODULE_INFO
GC_API TLGetInfo(TL_HANDLE, TL_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size) {
    return SystemInfo(command, type, buffer, size);
}
#endif

GC_API TLGetNumInterfaces(TL_HANDLE, uint32_t* count) {
    if (count == nullptr) return Fail(GC_ERR_INVALID_PARAMETER, "no count");
    *count = 1;
    return GC_ERR_SUCCESS;
}

GC_API TLGetInterfaceID(TL_HANDLE, uint32_t index, char* id, size_t* size) {
    if (index != 0) return Fail(GC_ERR_INVALID_INDEX, "one interface only");
    return WriteText(kInterfaceId, nullptr, id, size);
}

GC_API TLGetInterfaceInfo(TL_HANDLE, const char*, INTERFACE_INFO_CMD command, INFO_DATATYPE* type, void* buffer,
                          size_t* size) {
    return InterfaceInfo(command, type, buffer, size);
}

GC_API TLOpenInterface(TL_HANDLE, const char* id, IF_HANDLE* handle) {
    if (id == nullptr || std::strcmp(id, kInterfaceId) != 0 || handle == nullptr)
        return Fail(GC_ERR_INVALID_ID, "unknown interface");
    *handle = &g_interface;
    return GC_ERR_SUCCESS;
}

GC_API TLUpdateInterfaceList(TL_HANDLE, bool8_t* changed, uint64_t) {
#ifdef FOREIGN_HANG_IN_UPDATE
    HangForEver();
#endif
    if (changed != nullptr) *changed = 0;
    return GC_ERR_SUCCESS;
}

GC_API IFClose(IF_HANDLE) {
#ifdef FOREIGN_HANG_IN_INTERFACE_CLOSE
    HangForEver();
#endif
#ifdef FOREIGN_SLOW_INTERFACE_CLOSE
    // Polls its device until the heartbeat runs out.
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
         std::chrono::steady_clock::now() < end;) {
        *g_ownState.open = *g_ownState.open + 1;
    }
#endif
    return GC_ERR_SUCCESS;
}

#ifndef FOREIGN_NO_MODULE_INFO
GC_API IFGetInfo(IF_HANDLE, INTERFACE_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size) {
    return InterfaceInfo(command, type, buffer, size);
}
#endif

GC_API IFGetNumDevices(IF_HANDLE, uint32_t* count) {
    if (count == nullptr) return Fail(GC_ERR_INVALID_PARAMETER, "no count");
    *count = 1;
    return GC_ERR_SUCCESS;
}

GC_API IFGetDeviceID(IF_HANDLE, uint32_t index, char* id, size_t* size) {
    if (index != 0) return Fail(GC_ERR_INVALID_INDEX, "one device only");
    return WriteText(kDeviceId, nullptr, id, size);
}

GC_API IFUpdateDeviceList(IF_HANDLE, bool8_t* changed, uint64_t) {
    if (changed != nullptr) *changed = 0;
    return GC_ERR_SUCCESS;
}

GC_API IFGetDeviceInfo(IF_HANDLE, const char*, DEVICE_INFO_CMD command, INFO_DATATYPE* type, void* buffer,
                       size_t* size) {
    return DeviceInfo(command, type, buffer, size);
}

GC_API IFOpenDevice(IF_HANDLE, const char* id, DEVICE_ACCESS_FLAGS, DEV_HANDLE* handle) {
    if (id == nullptr || std::strcmp(id, kDeviceId) != 0 || handle == nullptr)
        return Fail(GC_ERR_INVALID_ID, "unknown device");
#ifdef FOREIGN_ONE_OPEN_AT_A_TIME
    if (g_deviceOpen.exchange(true)) return Fail(GC_ERR_RESOURCE_IN_USE, "the device is open");
#endif
    *handle = &g_device;
    return GC_ERR_SUCCESS;
}

GC_API DevGetPort(DEV_HANDLE, PORT_HANDLE* port) {
    if (port == nullptr) return Fail(GC_ERR_INVALID_PARAMETER, "no handle");
    *port = &g_remotePort;
    return GC_ERR_SUCCESS;
}

#ifndef FOREIGN_NO_STREAM_LISTING
GC_API DevGetNumDataStreams(DEV_HANDLE, uint32_t* count) {
    if (count == nullptr) return Fail(GC_ERR_INVALID_PARAMETER, "no count");
    *count = 1;
    return GC_ERR_SUCCESS;
}

GC_API DevGetDataStreamID(DEV_HANDLE, uint32_t index, char* id, size_t* size) {
    if (index != 0) return Fail(GC_ERR_INVALID_INDEX, "one stream only");
    return WriteText(kStreamId, nullptr, id, size);
}

GC_API DevOpenDataStream(DEV_HANDLE, const char*, DS_HANDLE*) {
    return Fail(GC_ERR_NOT_AVAILABLE, "this producer streams through another library");
}
#endif

GC_API DevGetInfo(DEV_HANDLE, DEVICE_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size) {
#ifdef FOREIGN_NO_MODULE_INFO
    (void)command;
    (void)type;
    (void)buffer;
    (void)size;
    return Fail(GC_ERR_NOT_IMPLEMENTED, "ask the interface");
#else
    return DeviceInfo(command, type, buffer, size);
#endif
}

GC_API DevClose(DEV_HANDLE) {
#ifdef FOREIGN_HANG_IN_DEVICE_CLOSE
    HangForEver();
#endif
#ifdef FOREIGN_DEVICE_CLOSE_AS_TOLD
    const char* told = std::getenv("KELVANE_FOREIGN_DEVICE_CLOSE");
    const std::string mode = told != nullptr ? told : "";
    const bool first = ++g_deviceCloses == 1;
    if (mode == "refused_then_hangs") {
        if (!first) HangForEver();
        return Fail(GC_ERR_IO, "the camera did not answer the close");
    }
    if (first && (mode == "slow" || mode == "slow_refused")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        if (mode == "slow_refused") return Fail(GC_ERR_IO, "the camera did not answer the close");
    }
    g_deviceOpen = false;
#endif
#ifdef FOREIGN_EVENT_WAIT_HELD
    ++g_deviceCloses;
    g_deviceOpen = false;
#endif
    return GC_ERR_SUCCESS;
}

#ifdef FOREIGN_INVALIDATE_EVENTS
GC_API GCRegisterEvent(EVENTSRC_HANDLE source, EVENT_TYPE type, EVENT_HANDLE* event) {
    if (source != &g_device || type != EVENT_FEATURE_INVALIDATE)
        return Fail(GC_ERR_NOT_IMPLEMENTED, "only the device's feature-invalidate events");
    if (event == nullptr) return Fail(GC_ERR_INVALID_PARAMETER, "no handle");
    *event = &g_invalidateEvent;
    return GC_ERR_SUCCESS;
}

GC_API GCUnregisterEvent(EVENTSRC_HANDLE, EVENT_TYPE) { return GC_ERR_SUCCESS; }

GC_API EventGetData(EVENT_HANDLE event, void* buffer, size_t* size, uint64_t) {
    if (event != &g_invalidateEvent || buffer == nullptr || size == nullptr)
        return Fail(GC_ERR_INVALID_PARAMETER, "no such event");
    ++g_eventWaits;
#if defined(FOREIGN_EVENT_WAIT_HANGS)
    HangForEver();
#elif defined(FOREIGN_EVENT_WAIT_HELD)
    {
        std::unique_lock<std::mutex> lock(g_heldMutex);
        g_heldReleased.wait(lock, [] { return g_released; });
    }
    return Fail(GC_ERR_TIMEOUT, "nothing came");
#elif defined(FOREIGN_EVENT_WAIT_RETURNS_AT_ONCE)
    return Fail(GC_ERR_TIMEOUT, "nothing came");
#elif defined(FOREIGN_INVALIDATION_BURST)
    {
        std::unique_lock<std::mutex> lock(g_eventMutex);
        g_eventCame.wait(lock, [] { return g_eventsWaiting > 0 || g_eventKilled; });
        if (g_eventKilled) {
            g_eventKilled = false;
            return Fail(GC_ERR_ABORT, "killed");
        }
        --g_eventsWaiting;
    }
    if (*size < 5) return Fail(GC_ERR_BUFFER_TOO_SMALL, "buffer too small");
    std::memcpy(buffer, "Gain", 5);
    *size = 5;
    return GC_ERR_SUCCESS;
#elif defined(FOREIGN_LONG_INVALIDATION_NAMES)
    static uint64_t sent = 0;
    static std::string name(kLongNameBytes, 'x');
    std::snprintf(&name[0], 21, "%020llu", static_cast<unsigned long long>(sent++));
    name[20] = 'x';
    if (*size < name.size() + 1) return Fail(GC_ERR_BUFFER_TOO_SMALL, "buffer too small");
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    *size = name.size() + 1;
    return GC_ERR_SUCCESS;
#else
    const char* name = g_gainChanged.exchange(false) ? "Gain" : "Width";
    const size_t length = std::strlen(name) + 1;
    if (*size < length) return Fail(GC_ERR_BUFFER_TOO_SMALL, "buffer too small");
    std::memcpy(buffer, name, length);
    *size = length;
    return GC_ERR_SUCCESS;
#endif
}

GC_API EventKill(EVENT_HANDLE) {
#ifdef FOREIGN_INVALIDATION_BURST
    std::lock_guard<std::mutex> lock(g_eventMutex);
    g_eventKilled = true;
    g_eventCame.notify_all();
#endif
    return GC_ERR_SUCCESS;
}

#ifdef FOREIGN_LONG_INVALIDATION_NAMES
GC_API EventGetInfo(EVENT_HANDLE event, EVENT_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size) {
    if (event != &g_invalidateEvent || command != EVENT_SIZE_MAX) return Fail(GC_ERR_NOT_IMPLEMENTED, "no such fact");
    return WriteNumber<size_t>(kLongNameBytes + 1, INFO_DATATYPE_SIZET, type, buffer, size);
}
#endif

__attribute__((visibility("default"))) uint64_t kelvane_foreign_event_waits(void) { return g_eventWaits; }
#endif

#ifdef FOREIGN_EVENT_WAIT_HELD
__attribute__((visibility("default"))) void kelvane_foreign_release_event_waits(void) {
    std::lock_guard<std::mutex> lock(g_heldMutex);
    g_released = true;
    g_heldReleased.notify_all();
}

__attribute__((visibility("default"))) int kelvane_foreign_device_closes(void) { return g_deviceCloses; }
#endif

}  // extern "C"
