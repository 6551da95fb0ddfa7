// TORV_Library_* functions.
#include "c_call.h"
#include "library_state.h"
#include "torv/torv_library.h"

using torv_impl::CCall;
using torv_impl::LibraryState;

extern "C" {

int TORV_Library_Initialize(void) {
    return CCall(__func__, [] { LibraryState::Instance().Initialize(); });
}

int TORV_Library_Close(void) {
    return CCall(__func__, [] { LibraryState::Instance().Close(); });
}

int TORV_Library_IsInitialized(TORV_BOOL8* isInitialized) {
    return CCall(__func__, [&] {
        torv_impl::RequireArgument(isInitialized, "isInitialized");
        *isInitialized = LibraryState::Instance().IsInitialized() ? 1 : 0;
    });
}

int TORV_Library_GetLastError(int* errorCode, char* text, size_t* size) {
    // Reports its own misuse by status only: storing an error here would overwrite the one
    // the caller is asking for.
    return c_boundary::GetLastError(errorCode, text, size) ? TORV_RETURN_CODE_SUCCESS
                                                           : TORV_RETURN_CODE_INVALID_ARGUMENT;
}

}  // extern "C"
