#include "closer_plugin.h"
