#ifndef TORV_ENVIRONMENT_H
#define TORV_ENVIRONMENT_H
/* The producer paths of the environment: GENICAM_GENTL64_PATH (GENICAM_GENTL32_PATH on a
 * 32-bit build), a list of directories and files separated by ':'. Only regular files whose
 * names end in ".cti" are taken; directories are not searched recursively. */

#include "torv/torv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the path variable again and rebuilds the list of producer paths, in variable order. */
TORV_API int TORV_EnvironmentInspector_UpdateCTIPaths(void);

/* Writes the number of producer paths found by the last update (0 before the first). */
TORV_API int TORV_EnvironmentInspector_GetNumCTIPaths(size_t* count);

/* Reads the producer path at index (text protocol); an index past the end gives code 12. */
TORV_API int TORV_EnvironmentInspector_GetCTIPath(size_t index, char* path, size_t* size);

#ifdef __cplusplus
}
#endif

#endif /* TORV_ENVIRONMENT_H */
