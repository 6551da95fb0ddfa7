#include "parser_replacement.h"
