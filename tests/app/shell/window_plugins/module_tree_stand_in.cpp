#include "module_tree_stand_in.h"
