#include "about_replacement.h"
