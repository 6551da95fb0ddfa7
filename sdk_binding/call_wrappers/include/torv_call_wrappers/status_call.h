#pragma once
// Making a call of the camera SDK whose only result is its status.

#include <functional>

#include "torv_call_wrappers/return_code_mapping.h"

namespace torv::core {

// Runs call once; a non-zero status goes through MapLastError, which raises the exception of
// the SDK's last error or, for a last-error code of 0, returns as after a success. An empty call
// raises std::bad_function_call (not a member of the torv::core family) and the SDK is not
// called. The call is only borrowed: the caller may run it again afterwards.
inline void ExecuteCInterfaceFunction(const std::function<int()>& call) {
    if (!call) {
        throw std::bad_function_call();
    }
    if (call() != 0) {
        MapLastError();
    }
}

}  // namespace torv::core
