#include "pool_holder_plugin.h"
