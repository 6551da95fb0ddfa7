#include "library_state.h"

#include <cstdlib>

#include "c_call.h"
#include "environment.h"
#include "handle_registry.h"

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
        // Everything handed out goes now: pending waits end, devices, interfaces and systems
        // close, producers unload. Later calls fail with code 2 and stale handles are never
        // dereferenced. Objects still used by calls of other threads go when those calls end,
        // which is waited for: a producer must never be closed after the process began to exit.
        HandleRegistry::Instance().Clear();
        Environment::Instance().Clear();
        WaitForCallsOfOtherThreads();
    }
}

void LibraryState::WaitForCallsOfOtherThreads() {
    std::unique_lock<std::mutex> lock(callsMutex_);
    closing_ = true;
    callsEnded_.wait(lock, [this] { return callsInFlight_.load() <= tlsCallDepth; });
    closing_ = false;
}

LibraryState::CallScope::CallScope() {
    ++tlsCallDepth;
    ++Instance().callsInFlight_;
}

LibraryState::CallScope::~CallScope() {
    LibraryState& state = Instance();
    --tlsCallDepth;
    --state.callsInFlight_;
    if (state.closing_) {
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
