#include "left_running.h"

#include <stdlib.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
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

// How long the program's end waits for work still inside a producer.
constexpr std::chrono::milliseconds kLongestEndWait{500};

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

// Runs when the program ends, just before the exit-time clean-up of the producer whose load
// registered it. Work still inside a producer's call then would run on while that producer's
// own clean-up frees or destroys what the call uses (it is never unloaded, so its clean-up runs
// at exit), and crash or hang the program at its end. So, once a short wait has not seen it
// finish, the process ends at once with the status it asked for. What the program registered
// after the load has run by then; what it registered before would only run after the
// producers' clean-up.
void EndWithoutCleanUpWhileWorkRuns(int status, void*) {
    Unfinished& unfinished = UnfinishedWork();
    std::unique_lock<std::mutex> lock(unfinished.mutex);
    if (unfinished.ended.wait_for(lock, kLongestEndWait, [&] { return unfinished.running == 0; })) {
        return;
    }
    std::fflush(nullptr);
    ::_exit(status);
}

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
    return false;
}

void LeaveRunning() { Begin(); }

void GuardTheEndAfterLoad() { ::on_exit(&EndWithoutCleanUpWhileWorkRuns, nullptr); }

void LeftRunningEnded() { End(); }

}  // namespace torv_impl
