#include "tools_plugin.h"
