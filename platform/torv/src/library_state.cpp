#include "library_state.h"

#include <cstdlib>
#include <memory>

#include "c_call.h"
#include "environment.h"
#include "handle_registry.h"
#include "left_running.h"

namespace torv_impl {
namespace {

// Calls of this thread now inside the library: a callback that closes the library from
// within a call must not wait for the call it runs in.
thread_local std::size_t tlsCallDepth = 0;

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
    RunWithin(kLongestCloseWait, work);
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
