#include "performance_monitor.h"
