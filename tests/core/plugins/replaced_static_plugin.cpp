// Compiled on its own: two linked-in plugins cannot share one translation unit of metadata.
#include "replaced_static_plugin.h"

#include "moc_replaced_static_plugin.cpp"
