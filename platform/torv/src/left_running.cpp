#include "left_running.h"

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace torv_impl {
namespace {

// Work started by RunWithin or left running by its caller, not yet ended.
struct Unfinished {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
};

Unfinished& UnfinishedWork() {
    static Unfinished* unfinished = new Unfinished();  // never destroyed: used while the process exits
    return *unfinished;
}

// How long the program's end waits for work still inside a producer: as long as a close waits.
constexpr auto kLongestEndWait = kLongestCloseWait;

void Begin() {
    Unfinished& unfinished = UnfinishedWork();
    std::lock_guard<std::mutex> lock(unfinished.mutex);
    ++unfinished.running;
}

void End() {
    Unfinished& unfinished = UnfinishedWork();
    std::lock_guard<std::mutex> lock(unfinished.mutex);
    --unfinished.running;
    unfinished.ended.notify_all();
}

// Runs when the program ends, before the exit-time clean-up of every producer loaded before
// the work was left running. Work still inside a producer's call then would run on while that
// producer's own clean-up frees what the call uses (it is never unloaded, so its clean-up runs
// at exit), and crash the program at its end: a call that returns within a while (a close that
// waits out a device's heartbeat) is waited for. The program's own exit work runs after it in
// every case, whatever still runs.
void WaitForWorkAtTheEnd() {
    // One wait in all, however often it was registered.
    static const auto deadline = std::chrono::steady_clock::now() + kLongestEndWait;
    Unfinished& unfinished = UnfinishedWork();
    std::unique_lock<std::mutex> lock(unfinished.mutex);
    unfinished.ended.wait_until(lock, deadline, [&] { return unfinished.running == 0; });
}

// Registered at each time anew, after the producers the work may be inside were loaded, so
// that it runs before their clean-up at exit.
void GuardTheProgramsEnd() { std::atexit(&WaitForWorkAtTheEnd); }

}  // namespace

bool RunWithin(std::chrono::milliseconds limit, std::function<void()> work) {
    struct Done {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
    };
    const auto done = std::make_shared<Done>();
    const auto shared = std::make_shared<std::function<void()>>(std::move(work));
    Begin();
    try {
        std::thread([done, shared] {
            (*shared)();
            *shared = nullptr;  // what the work holds goes before it counts as ended
            {
                std::lock_guard<std::mutex> lock(done->mutex);
                done->done = true;
                done->ended.notify_all();
            }
            End();
        }).detach();
    } catch (const std::system_error&) {
        End();
        (*shared)();
        *shared = nullptr;
        return true;
    }
    std::unique_lock<std::mutex> lock(done->mutex);
    if (done->ended.wait_for(lock, limit, [&] { return done->done; })) {
        return true;
    }
    GuardTheProgramsEnd();
    return false;
}

void LeaveRunning() {
    Begin();
    GuardTheProgramsEnd();
}

void LeftRunningEnded() { End(); }

}  // namespace torv_impl
