#pragma once
// Starting and stopping the camera SDK for the process.

namespace torv {

class Library {
public:
    Library() = delete;

    // The very first step of start-up.
    static void Initialize();
    // The very last step of shut-down: closes the SDK, then, once the SDK reports itself closed,
    // empties the device manager's lists. Never waits long for a producer call that has not
    // returned: the SDK's close then goes on beside it and ends when it does.
    static void Close();
};

}  // namespace torv
