#pragma once
// The program's run from start to end: camera SDK, application information, application
// object, splash screen, plugins, command line, main window and event loop, then shut-down in
// reverse order with the camera SDK closed last.

#include <functional>

// How the camera SDK is started and stopped; the executable passes the SDK's own functions.
// Both report a failure by throwing.
struct SdkLifecycle {
    std::function<void()> initialize;
    std::function<void()> close;
};

// Exit statuses besides the event loop's own.
enum ExitStatus : int {
    kExitSuccess = 0,
    kExitWrongCommandLine = 1,
    // The camera SDK could not be started, or start-up failed otherwise; one line on standard
    // error says what failed.
    kExitStartUpFailed = 2,
};

// Runs the application and returns the process's exit status. The help option ends the
// process from within the command-line plugin and does not return.
int runApplication(int& argc, char** argv, SdkLifecycle const& sdk);
