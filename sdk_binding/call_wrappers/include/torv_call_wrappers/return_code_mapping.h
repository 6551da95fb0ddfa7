#pragma once
// Turning a failed call of the camera SDK's C interface into an exception of the
// torv::core family, chosen by the SDK's last error.

#include "torv_call_wrappers/exceptions.h"

namespace torv::core {

// The last-error mapping. Call it on the thread that made a failed SDK call, right after it
// and with no other SDK call between. Reads the SDK's last error (code and description) and
// raises the class of that code with the text
//   "Error-Code: <code> (<ReturnCodeToString(code)>) | Error-Description: <description>".
// Returns normally when the last error's code is 0: the SDK then counts the call as a success
// and whatever the call left in its out-parameters stands. A last error that cannot be read
// raises InternalErrorException "Could not query the last error!".
void MapLastError();

// Runs callable, which makes one SDK call and returns its status, exactly once; a non-zero
// status goes through MapLastError. Exceptions of the callable pass through untouched.
template <typename Callable>
void ExecuteAndMapReturnCodes(const Callable& callable) {
    if (callable() != 0) {
        MapLastError();
    }
}

}  // namespace torv::core
