#pragma once
// The node map and every node class.

#include "torv/core/node_map.h"
#include "torv/core/nodes/boolean_node.h"
#include "torv/core/nodes/category_node.h"
#include "torv/core/nodes/command_node.h"
#include "torv/core/nodes/enumeration_entry_node.h"
#include "torv/core/nodes/enumeration_node.h"
#include "torv/core/nodes/float_node.h"
#include "torv/core/nodes/integer_node.h"
#include "torv/core/nodes/node.h"
#include "torv/core/nodes/register_node.h"
#include "torv/core/nodes/string_node.h"
