#include "torv_call_wrappers/exceptions.h"

namespace torv::core {

// Out-of-line destructors give each class one home for its vtable and type information, so
// that catching by class works across shared-library boundaries.
Exception::~Exception() = default;
InternalErrorException::~InternalErrorException() = default;
NotInitializedException::~NotInitializedException() = default;
AbortedException::~AbortedException() = default;
BadAccessException::~BadAccessException() = default;
BadAllocException::~BadAllocException() = default;
InvalidAddressException::~InvalidAddressException() = default;
InvalidArgumentException::~InvalidArgumentException() = default;
InvalidCastException::~InvalidCastException() = default;
InvalidInstanceException::~InvalidInstanceException() = default;
NotFoundException::~NotFoundException() = default;
OutOfRangeException::~OutOfRangeException() = default;
TimeoutException::~TimeoutException() = default;
NotAvailableException::~NotAvailableException() = default;
NotImplementedException::~NotImplementedException() = default;
CTILoadingException::~CTILoadingException() = default;

std::string ReturnCodeToString(int returnCode) {
    // Indexed by code; the SDK numbers its codes densely from 0.
    static const char* const kNames[] = {
        "TORV_RETURN_CODE_SUCCESS",
        "TORV_RETURN_CODE_ERROR",
        "TORV_RETURN_CODE_NOT_INITIALIZED",
        "TORV_RETURN_CODE_ABORTED",
        "TORV_RETURN_CODE_BAD_ACCESS",
        "TORV_RETURN_CODE_BAD_ALLOC",
        "TORV_RETURN_CODE_BUFFER_TOO_SMALL",
        "TORV_RETURN_CODE_INVALID_ADDRESS",
        "TORV_RETURN_CODE_INVALID_ARGUMENT",
        "TORV_RETURN_CODE_INVALID_CAST",
        "TORV_RETURN_CODE_INVALID_HANDLE",
        "TORV_RETURN_CODE_NOT_FOUND",
        "TORV_RETURN_CODE_OUT_OF_RANGE",
        "TORV_RETURN_CODE_TIMEOUT",
        "TORV_RETURN_CODE_NOT_AVAILABLE",
        "TORV_RETURN_CODE_NOT_IMPLEMENTED",
        "TORV_RETURN_CODE_CTI_LOADING_ERROR",
    };
    constexpr int kCount = static_cast<int>(sizeof kNames / sizeof kNames[0]);
    if (returnCode < 0 || returnCode >= kCount) {
        return std::string();
    }
    return kNames[returnCode];
}

}  // namespace torv::core
