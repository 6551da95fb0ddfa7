#pragma once
// The GenICam engine: load a description, connect its ports, read and write its nodes.
#include "genicam/error.h"
#include "genicam/node.h"
#include "genicam/node_map.h"
#include "genicam/port.h"
#include "genicam/types.h"
