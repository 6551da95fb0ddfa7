#pragma once
// Process-wide state of the library: whether it is started, and how often.

#include <atomic>
#include <mutex>

namespace torv_impl {

class LibraryState {
public:
    // The one instance; never destroyed, so calls made while the process exits stay safe.
    static LibraryState& Instance();

    void Initialize();
    // Throws code 2 when the library is not started. The last close releases every object.
    void Close();
    bool IsInitialized() const;

    // Throws code 2 unless the library is started; every function that needs the library
    // calls this first. Once the process has begun to exit, the library counts as closed:
    // producers may already be torn down, so nothing calls into them any more.
    void RequireInitialized() const;

private:
    LibraryState() = default;
    static void OnProcessExit();

    std::mutex lifecycleMutex_;  // serialises Initialize and Close, teardown included
    std::atomic<unsigned> initializeCount_{0};
    std::atomic<bool> exiting_{false};
};

}  // namespace torv_impl
