#pragma once
// Work a close does not wait for beyond a limit. A producer's call that never returns (a close
// function, an event wait that ignores its time-out and its kill) holds only the thread it runs
// on: the close goes on without it, and the program's end waits a while for it before the
// producers' exit-time clean-up, never skipping any of the program's own.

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

}  // namespace torv_impl
