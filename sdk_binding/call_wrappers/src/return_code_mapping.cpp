#include "torv_call_wrappers/return_code_mapping.h"

#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "torv/torv_library.h"

namespace torv::core {
namespace {

constexpr const char* kUnreadableLastError = "Could not query the last error!";

[[noreturn]] void RaiseForCode(int code, const std::string& message) {
    switch (code) {
        case TORV_RETURN_CODE_NOT_INITIALIZED: throw NotInitializedException(message);
        case TORV_RETURN_CODE_ABORTED: throw AbortedException(message);
        case TORV_RETURN_CODE_BAD_ACCESS: throw BadAccessException(message);
        case TORV_RETURN_CODE_BAD_ALLOC: throw BadAllocException(message);
        case TORV_RETURN_CODE_INVALID_ADDRESS: throw InvalidAddressException(message);
        case TORV_RETURN_CODE_INVALID_ARGUMENT: throw InvalidArgumentException(message);
        case TORV_RETURN_CODE_INVALID_CAST: throw InvalidCastException(message);
        case TORV_RETURN_CODE_INVALID_HANDLE: throw InvalidInstanceException(message);
        case TORV_RETURN_CODE_NOT_FOUND: throw NotFoundException(message);
        case TORV_RETURN_CODE_OUT_OF_RANGE: throw OutOfRangeException(message);
        case TORV_RETURN_CODE_TIMEOUT: throw TimeoutException(message);
        case TORV_RETURN_CODE_NOT_AVAILABLE: throw NotAvailableException(message);
        case TORV_RETURN_CODE_NOT_IMPLEMENTED: throw NotImplementedException(message);
        case TORV_RETURN_CODE_CTI_LOADING_ERROR: throw CTILoadingException(message);
        default:
            // Codes 1 and 6 and everything the SDK does not number have no class of their own.
            throw InternalErrorException(message);
    }
}

}  // namespace

void MapLastError() {
    int code = 0;
    size_t size = 0;
    if (TORV_Library_GetLastError(&code, nullptr, &size) != 0) {
        throw InternalErrorException(kUnreadableLastError);
    }

    // Zero-filled, and none at all for a size of 0: the SDK then gets a null pointer.
    std::unique_ptr<char[]> description;
    if (size != 0) {
        description = std::make_unique<char[]>(size);
    }
    const size_t bufferSize = size;
    if (TORV_Library_GetLastError(&code, description.get(), &size) != 0) {
        throw InternalErrorException(kUnreadableLastError);
    }

    // From here on the second query's code decides both the text and the class.
    std::ostringstream message;
    message << "Error-Code: " << code << " (" << ReturnCodeToString(code) << ") | Error-Description: ";
    if (description) {
        // Up to the first zero, and never past the buffer should the SDK leave it unterminated.
        message.write(description.get(), static_cast<std::streamsize>(strnlen(description.get(), bufferSize)));
    }

    if (code == TORV_RETURN_CODE_SUCCESS) {
        return;
    }
    RaiseForCode(code, message.str());
}

}  // namespace torv::core
