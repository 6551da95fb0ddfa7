#include "alpha_plugin.h"
