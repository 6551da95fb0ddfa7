#ifndef TORV_IPL_TYPES_H
#define TORV_IPL_TYPES_H
/*
 * Common types of the image library's C interface.
 *
 * Conventions shared by every function:
 *  - each function returns a TORV_IPL_RETURN_CODE_t: 0 is success; on failure the calling
 *    thread's last error (TORV_IPL_Library_GetLastError) holds the same code and a text naming
 *    the function and what failed;
 *  - inputs come first, results are written through the address passed last, and only on
 *    success; Construct functions write the new handle last; Destruct functions accept null;
 *  - lists are read in two calls: with a null list the count receives the number of entries;
 *    with a list of *count entries it is filled (a smaller count fails with
 *    TORV_IPL_RETURN_CODE_BUFFER_TOO_SMALL and receives the number needed); a null list with a
 *    count of 0 succeeds, so an empty list reads the same way as any other;
 *  - pixel formats are PFNC numbers, or the maker's numbers of torv_ipl_pixel_format.h;
 *  - floating-point setters take the address of the value.
 *
 * Threads: every function may be called concurrently on different handles. Converters,
 * transformers and gamma correctors may also be used concurrently on one handle, and a gamma
 * value may change while images are corrected (each call sees the old or the new value). One
 * image is used by one thread at a time. A null, destroyed or wrong-kind handle fails with
 * TORV_IPL_RETURN_CODE_INVALID_HANDLE.
 */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(TORV_IPL_BUILDING_LIBRARY)
#define TORV_IPL_API __attribute__((visibility("default")))
#else
#define TORV_IPL_API
#endif

typedef int32_t TORV_IPL_RETURN_CODE_t;

enum TORV_IPL_RETURN_CODE {
    TORV_IPL_RETURN_CODE_SUCCESS = 0,
    TORV_IPL_RETURN_CODE_ERROR = 1,                      /* also: out of memory */
    TORV_IPL_RETURN_CODE_INVALID_HANDLE = 2,
    TORV_IPL_RETURN_CODE_IO_ERROR = 3,
    TORV_IPL_RETURN_CODE_BUFFER_TOO_SMALL = 4,
    TORV_IPL_RETURN_CODE_INVALID_ARGUMENT = 5,           /* null result address, bad enumeration value */
    TORV_IPL_RETURN_CODE_OUT_OF_RANGE = 6,               /* index, position or value outside its range */
    TORV_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED = 7, /* unknown format or pair not offered */
    TORV_IPL_RETURN_CODE_FORMAT_INTERPRETATION_ERROR = 8,
    TORV_IPL_RETURN_CODE_NOT_SUPPORTED = 9,
    TORV_IPL_RETURN_CODE_NOT_PERMITTED = 10,
    TORV_IPL_RETURN_CODE_BUSY = 11,
    TORV_IPL_RETURN_CODE_TIMEOUT = 12
};

typedef uint32_t TORV_IPL_PIXEL_FORMAT;

typedef struct TORV_IPL_IMAGE* TORV_IPL_IMAGE_HANDLE;
typedef struct TORV_IPL_IMAGE_CONVERTER* TORV_IPL_IMAGE_CONVERTER_HANDLE;
typedef struct TORV_IPL_IMAGE_TRANSFORMER* TORV_IPL_IMAGE_TRANSFORMER_HANDLE;
typedef struct TORV_IPL_GAMMA_CORRECTOR* TORV_IPL_GAMMA_CORRECTOR_HANDLE;
typedef struct TORV_IPL_HISTOGRAM* TORV_IPL_HISTOGRAM_HANDLE;
typedef struct TORV_IPL_PIXEL_LINE* TORV_IPL_PIXEL_LINE_HANDLE;
typedef struct TORV_IPL_GAIN* TORV_IPL_GAIN_HANDLE;

#ifdef __cplusplus
}
#endif

#endif /* TORV_IPL_TYPES_H */
