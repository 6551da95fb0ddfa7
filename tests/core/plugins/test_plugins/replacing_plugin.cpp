#include "replacing_plugin.h"
