// Compiled on its own: two linked-in plugins cannot share one translation unit of metadata.
#include "beta_static_plugin.h"

#include "moc_beta_static_plugin.cpp"
