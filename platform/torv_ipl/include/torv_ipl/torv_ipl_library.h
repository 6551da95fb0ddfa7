#ifndef TORV_IPL_LIBRARY_H
#define TORV_IPL_LIBRARY_H
/* The per-thread last error, and the pixel memory the library keeps for reuse. */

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

/* Frees the large pixel blocks the library keeps for reuse after their images are destroyed
 * (images of the same size get them again without fresh pages); *released receives their
 * bytes. Images still alive keep their memory. Fails with INVALID_ARGUMENT when released is
 * null. */
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_Library_ReleaseCachedMemory(size_t* released);

#ifdef __cplusplus
}
#endif

#endif /* TORV_IPL_LIBRARY_H */
