#ifndef TORV_LIBRARY_H
#define TORV_LIBRARY_H
/* Library life and the per-thread last error. */

#include "torv/torv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the library; calls nest, each needing one TORV_Library_Close. */
TORV_API int TORV_Library_Initialize(void);

/* Ends one TORV_Library_Initialize; the last one releases every object of the library. */
TORV_API int TORV_Library_Close(void);

/* Writes 1 to *isInitialized while the library is started, else 0; callable at any time. */
TORV_API int TORV_Library_IsInitialized(TORV_BOOL8* isInitialized);

/* Reads the calling thread's last error: with text null, *size receives the text size
 * (counting the terminating zero); with a buffer of *size bytes, the text. Never changes the
 * last error; callable at any time, before initialisation and after closing included. */
TORV_API int TORV_Library_GetLastError(int* errorCode, char* text, size_t* size);

/* The producer's reason for the oldest refused close of the device with that ID (a text of
 * deviceIdSize bytes counting its terminating zero) not yet taken: with reason null, *reasonSize
 * receives its size (counting the terminating zero) and it stays kept; with a buffer of
 * *reasonSize bytes, the reason, which is then removed. *reasonSize is 0 when there is none.
 * A refused device is closed again before it is next opened. Callable at any time. */
TORV_API int TORV_Library_TakeCloseFailure(const char* deviceId, size_t deviceIdSize, char* reason, size_t* reasonSize);

#ifdef __cplusplus
}
#endif

#endif /* TORV_LIBRARY_H */
