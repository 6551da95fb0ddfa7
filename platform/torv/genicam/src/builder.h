#pragma once
// XML text of a description -> the node graph of an engine.

#include <string>

#include "engine.h"

namespace genicam::detail {

// Throws Error(InvalidDescription) for malformed XML, unknown references, duplicate names,
// bad formulas and anything beyond the limits; the engine is unusable afterwards.
// The text is parsed in place: it is the engine's own copy and is not needed afterwards.
void BuildGraph(Engine& engine, std::string xml, const LoadLimits& limits);

}  // namespace genicam::detail
