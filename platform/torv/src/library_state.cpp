#include "library_state.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>

#include "c_call.h"
#include "environment.h"
#include "handle_registry.h"

namespace torv_impl {
namespace {

// Calls of this thread now inside the library: a callback that closes the library from
// within a call must not wait for the call it runs in.
thread_local std::size_t tlsCallDepth = 0;

// Teardowns a close left running in a thread of their own.
struct Unfinished {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
};

Unfinished& UnfinishedTeardowns() {
    static Unfinished* unfinished = new Unfinished();  // never destroyed: used while the process exits
    return *unfinished;
}

// How long the program's end waits for a teardown still inside a producer.
constexpr std::chrono::milliseconds kLongestEndWait{500};

// Runs when the program ends, before the exit-time clean-up of every producer loaded before
// the close that left a teardown running. A teardown still inside a producer's call then
// would run on while that producer's own clean-up frees what the call uses (it is never
// unloaded, so its clean-up runs at exit), and crash the program at its end. So, once a short
// wait has not seen it finish, the process ends at once with the status it asked for: stdio is
// flushed, the remaining exit-time clean-up (the producers' included) is skipped.
void EndWithoutCleanUpWhileATeardownRuns(int status, void*) {
    Unfinished& unfinished = UnfinishedTeardowns();
    std::unique_lock<std::mutex> lock(unfinished.mutex);
    if (unfinished.ended.wait_for(lock, kLongestEndWait, [&] { return unfinished.running == 0; })) {
        return;
    }
    std::fflush(nullptr);
    ::_exit(status);
}

}  // namespace

LibraryState& LibraryState::Instance() {
    static LibraryState* instance = new LibraryState();
    return *instance;
}

void LibraryState::OnProcessExit() { Instance().exiting_ = true; }

void LibraryState::Initialize() {
    // Registered before any producer is loaded, so it runs after the producers' own
    // exit-time destructors and before those of the objects that existed before us.
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(&LibraryState::OnProcessExit); });
    if (exiting_) {
        throw Error(TORV_RETURN_CODE_NOT_INITIALIZED, "the process is exiting");
    }
    std::lock_guard<std::mutex> lock(lifecycleMutex_);
    ++initializeCount_;
}

void LibraryState::Close() {
    // Only starts and closes wait for each other. Other calls see the count drop at once, so a
    // callback still running while the objects go fails with code 2 instead of waiting for
    // a teardown that waits for it.
    std::lock_guard<std::mutex> lock(lifecycleMutex_);
    if (initializeCount_ == 0) {
        throw Error(TORV_RETURN_CODE_NOT_INITIALIZED, "the library is not initialized");
    }
    if (--initializeCount_ == 0 && !exiting_) {
        TearDown();
    }
}

void LibraryState::TearDown() {
    // Everything handed out goes now: pending waits end, devices, interfaces and systems close,
    // producers are closed (never unloaded). Later calls fail with code 2 and stale handles are
    // never dereferenced. Objects still used by calls of other threads go when those calls end,
    // which is waited for: a producer should not be closed after the process began to exit.
    // Taken out here, so that a later start never sees them nor loses its own to this teardown.
    auto objects = std::make_shared<HandleRegistry::Objects>(HandleRegistry::Instance().TakeAll());
    Environment::Instance().Clear();
    const std::size_t ownCalls = tlsCallDepth;
    const auto work = [this, ownCalls, objects] {
        HandleRegistry::Release(std::move(*objects));
        WaitForCallsOfOtherThreads(ownCalls);
    };
    // But a producer that never returns from a call, made by another thread or by a close
    // function called here, must not hold the program: past a short wait the teardown goes on
    // in a thread of its own, and this close returns.
    constexpr std::chrono::seconds kLongestWait{2};
    struct Done {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
    };
    const auto done = std::make_shared<Done>();
    Unfinished& unfinished = UnfinishedTeardowns();
    {
        std::lock_guard<std::mutex> lock(unfinished.mutex);
        ++unfinished.running;
    }
    try {
        std::thread([done, work, &unfinished] {
            work();
            {
                std::lock_guard<std::mutex> lock(done->mutex);
                done->done = true;
                done->ended.notify_all();
            }
            std::lock_guard<std::mutex> lock(unfinished.mutex);
            --unfinished.running;
            unfinished.ended.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        {
            std::lock_guard<std::mutex> lock(unfinished.mutex);
            --unfinished.running;
        }
        work();  // no thread to be had: as before, here
        return;
    }
    std::unique_lock<std::mutex> lock(done->mutex);
    if (!done->ended.wait_for(lock, kLongestWait, [&] { return done->done; })) {
        // Registered now, after the producers this teardown may still be inside were loaded,
        // so that it runs before their clean-up at exit.
        ::on_exit(&EndWithoutCleanUpWhileATeardownRuns, nullptr);
    }
}

void LibraryState::WaitForCallsOfOtherThreads(std::size_t ownCalls) {
    std::unique_lock<std::mutex> lock(callsMutex_);
    ++closing_;
    callsEnded_.wait(lock, [this, ownCalls] { return callsInFlight_.load() <= ownCalls; });
    --closing_;
}

LibraryState::CallScope::CallScope() {
    ++tlsCallDepth;
    ++Instance().callsInFlight_;
}

LibraryState::CallScope::~CallScope() {
    LibraryState& state = Instance();
    --tlsCallDepth;
    --state.callsInFlight_;
    if (state.closing_ > 0) {
        // Taken so the notification cannot fall between the closer's check and its wait.
        std::lock_guard<std::mutex> lock(state.callsMutex_);
        state.callsEnded_.notify_all();
    }
}

bool LibraryState::IsInitialized() const { return initializeCount_ > 0 && !exiting_; }

void LibraryState::RequireInitialized() const {
    if (!IsInitialized()) {
        throw Error(TORV_RETURN_CODE_NOT_INITIALIZED, "the library is not initialized");
    }
}

}  // namespace torv_impl
