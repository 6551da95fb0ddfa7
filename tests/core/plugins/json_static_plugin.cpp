// Compiled on its own: two linked-in plugins cannot share one translation unit of metadata.
#include "json_static_plugin.h"

#include "moc_json_static_plugin.cpp"
