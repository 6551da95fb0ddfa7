#pragma once
// Process-wide state of the library: whether it is started, and how often.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace torv_impl {

class LibraryState {
public:
    // The one instance; never destroyed, so calls made while the process exits stay safe.
    static LibraryState& Instance();

    void Initialize();
    // Throws code 2 when the library is not started. The last close ends every pending wait,
    // releases every object and returns once no other thread is inside a call that uses one,
    // so every producer has been closed by then; or after two seconds at most, leaving a
    // producer call that has not returned (and the rest of the teardown) to go on meanwhile.
    // A program that ends while such a teardown is still inside a producer ends without the
    // producers' exit-time clean-up, with the status it asked for.
    void Close();
    bool IsInitialized() const;

    // Throws code 2 unless the library is started; every function that needs the library
    // calls this first. Once the process has begun to exit, the library counts as closed:
    // producers may already be torn down, so nothing calls into them any more.
    void RequireInitialized() const;

    // Marks the calling thread as inside a call that uses the library's objects, for as long
    // as the scope lives; the last close waits for every such call of other threads to end.
    class CallScope {
    public:
        CallScope();
        ~CallScope();
        CallScope(const CallScope&) = delete;
        CallScope& operator=(const CallScope&) = delete;
    };

private:
    LibraryState() = default;
    void TearDown();
    void WaitForCallsOfOtherThreads(std::size_t ownCalls);
    static void OnProcessExit();

    std::mutex lifecycleMutex_;  // serialises Initialize and Close, teardown included
    std::atomic<unsigned> initializeCount_{0};
    std::atomic<bool> exiting_{false};
    std::atomic<std::size_t> callsInFlight_{0};
    std::atomic<int> closing_{0};  // teardowns waiting for calls to end
    std::mutex callsMutex_;
    std::condition_variable callsEnded_;
};

}  // namespace torv_impl
