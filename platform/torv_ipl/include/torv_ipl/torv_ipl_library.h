#ifndef TORV_IPL_LIBRARY_H
#define TORV_IPL_LIBRARY_H
/* The per-thread last error. */

#include "torv_ipl/torv_ipl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the calling thread's last error: with text null, *size receives the text size
 * (counting the terminating zero, at least 1); with a buffer of *size bytes, the text, always
 * zero-terminated (cut if the buffer is smaller). Never changes the last error; fails with
 * INVALID_ARGUMENT only when code or size is null. */
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_Library_GetLastError(TORV_IPL_RETURN_CODE_t* code, char* text,
                                                                  size_t* size);

#ifdef __cplusplus
}
#endif

#endif /* TORV_IPL_LIBRARY_H */
