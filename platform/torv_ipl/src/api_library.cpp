// TORV_IPL_Library_* functions.
#include "c_boundary/last_error.h"
#include "c_call.h"
#include "objects.h"
#include "torv_ipl/torv_ipl_library.h"

using namespace torv_ipl_impl;

extern "C" {

TORV_IPL_RETURN_CODE_t TORV_IPL_Library_GetLastError(TORV_IPL_RETURN_CODE_t* code, char* text, size_t* size) {
    // Reports its own misuse by status only: storing an error here would overwrite the one
    // the caller is asking for.
    int value = 0;
    if (code == nullptr || !c_boundary::GetLastError(&value, text, size)) {
        return TORV_IPL_RETURN_CODE_INVALID_ARGUMENT;
    }
    *code = value;
    return TORV_IPL_RETURN_CODE_SUCCESS;
}

TORV_IPL_RETURN_CODE_t TORV_IPL_Library_ReleaseCachedMemory(size_t* released) {
    return CCall(__func__, [&] {
        RequireArgument(released, "released");
        *released = ReleaseCachedPixels();
    });
}

}  // extern "C"
