#ifndef TORV_H
#define TORV_H
/* The camera SDK's C interface: one header per family, all included here. */

#include "torv/torv_types.h"
#include "torv/torv_library.h"
#include "torv/torv_environment.h"
#include "torv/torv_producer.h"
#include "torv/torv_module.h"
#include "torv/torv_system.h"
#include "torv/torv_interface.h"
#include "torv/torv_device.h"
#include "torv/torv_node_map.h"
#include "torv/torv_node.h"
#include "torv/torv_data_stream.h"
#include "torv/torv_buffer.h"
#include "torv/torv_event.h"

#endif /* TORV_H */
