#ifndef TORV_PRODUCER_H
#define TORV_PRODUCER_H
/* Producer libraries (one GenTL producer file each) and their one system descriptor. */

#include "torv/torv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Loads the producer at path (length plus one). The same file loaded twice, under any path,
 * gives code 14; a file that cannot be loaded or is no producer gives code 16. */
TORV_API int TORV_ProducerLibrary_Construct(const char* path, size_t pathSize,
                                            TORV_PRODUCER_LIBRARY** library);

/* Tries the producer at path (length plus one) as a load does first, without loading it: its
 * structure and, once in the process's life for the file as it is (device, file number, size,
 * modification and change times), a trial load in a helper process, within that trial's own
 * limit. Code 16 with the reason the first time a file is refused, code 14 after; code 16 too
 * when its trial could not be made, which the next call makes again. A load that follows takes
 * the verdict and does not try the file again. */
TORV_API int TORV_ProducerLibrary_Try(const char* path, size_t pathSize);

/* How long a trial's helper may take, from its start, in milliseconds. */
TORV_API int TORV_ProducerLibrary_GetTrialLimit(unsigned long long* milliseconds);

/* Gives the library back; its systems, interfaces and devices stay usable while open. */
TORV_API int TORV_ProducerLibrary_Destruct(TORV_PRODUCER_LIBRARY* library);

/* Reads the library's key: the canonical path of the producer file. */
TORV_API int TORV_ProducerLibrary_GetKey(TORV_PRODUCER_LIBRARY* library, char* key, size_t* size);

/* Writes the library's one system descriptor, owned by the library. */
TORV_API int TORV_ProducerLibrary_GetSystem(TORV_PRODUCER_LIBRARY* library,
                                            TORV_SYSTEM_DESCRIPTOR** descriptor);

/* Reads the descriptor's key, equal to the key of every system opened from it. */
TORV_API int TORV_SystemDescriptor_GetKey(TORV_SYSTEM_DESCRIPTOR* descriptor, char* key, size_t* size);

/* Writes the descriptor's generic handle (for TORV_ModuleDescriptor_GetID). */
TORV_API int TORV_SystemDescriptor_ToModuleDescriptor(TORV_SYSTEM_DESCRIPTOR* descriptor,
                                                      TORV_MODULE_DESCRIPTOR** moduleDescriptor);

/* Opens a new system object; systems opened from one descriptor share the producer's system. */
TORV_API int TORV_SystemDescriptor_OpenSystem(TORV_SYSTEM_DESCRIPTOR* descriptor, TORV_SYSTEM** system);

#ifdef __cplusplus
}
#endif

#endif /* TORV_PRODUCER_H */
