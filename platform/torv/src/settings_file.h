#pragma once
// Camera settings files: the streamable, writable features of a node map as text lines
// "Name<TAB>Value", in category order, with each enumeration selector's selected features
// written once per selector entry. The format is this SDK's own.

#include <string>

#include "genicam/node_map.h"

namespace torv_impl {

// Writes the settings of map to path. Holds the map's lock throughout.
void StoreSettings(genicam::NodeMap& map, const std::string& path);

// Applies the settings in path to map, in file order, going on past single failures; then
// throws code 1 naming every feature it could not set. A file that is no settings file is
// refused before anything is written.
void LoadSettings(genicam::NodeMap& map, const std::string& path);

}  // namespace torv_impl
