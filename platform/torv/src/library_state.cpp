#include "library_state.h"

#include <cstdlib>

#include "c_call.h"
#include "environment.h"
#include "handle_registry.h"

namespace torv_impl {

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
        // Everything handed out goes now: devices, interfaces and systems close, producers
        // unload. Later calls fail with code 2 and stale handles are never dereferenced.
        HandleRegistry::Instance().Clear();
        Environment::Instance().Clear();
    }
}

bool LibraryState::IsInitialized() const { return initializeCount_ > 0 && !exiting_; }

void LibraryState::RequireInitialized() const {
    if (!IsInitialized()) {
        throw Error(TORV_RETURN_CODE_NOT_INITIALIZED, "the library is not initialized");
    }
}

}  // namespace torv_impl
