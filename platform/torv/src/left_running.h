#pragma once
// Work a close does not wait for beyond a limit. A producer's call that never returns (a close
// function, an event wait that ignores its time-out and its kill) holds only the thread it runs
// on: the close goes on without it, and the program's end does not run the producers' exit-time
// clean-up under it.

#include <chrono>
#include <functional>

namespace torv_impl {

// How long a close waits for a producer before it leaves the rest running.
constexpr std::chrono::seconds kLongestCloseWait{2};

// Runs work on a thread of its own and waits for it at most limit; false when it runs on past
// that. Without a thread to be had, it runs here to its end.
bool RunWithin(std::chrono::milliseconds limit, std::function<void()> work);

// Counts a thread of the caller's left running inside a producer: called once the producers it
// may be inside are loaded; LeftRunningEnded once that thread has let go of everything of theirs.
void LeaveRunning();
void LeftRunningEnded();

// Called once a producer is loaded, so that its exit-time clean-up, registered by its load, runs
// after the check for work left inside a producer, and the program's exit work registered since
// runs before it.
void GuardTheEndAfterLoad();

}  // namespace torv_impl
