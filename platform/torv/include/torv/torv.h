#ifndef TORV_H
#define TORV_H
/* The camera SDK's C interface: one header per family, all included here. */

#include "torv/torv_types.h"
#include "torv/torv_library.h"

#endif /* TORV_H */
