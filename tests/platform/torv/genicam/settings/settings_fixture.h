#pragma once
// A small camera description for settings-file tests: dependent limits (width and offset),
// an enumeration selector with an entry that can become unavailable, nested selectors, an
// integer selector over a lookup table, and streamable features of every storable kind next to
// features that must never reach a settings file.

#include <memory>
#include <string>

#include "genicam/node_map.h"
#include "genicam/testing/memory_port.h"

namespace genicam::settings::test {

std::string CameraDescription();

struct Camera {
    std::shared_ptr<testing::MemoryPort> port;
    std::shared_ptr<NodeMap> map;
    Node& operator[](const std::string& name) const { return *map->FindNode(name); }
};

// A freshly powered camera: width 1000 at offset 0, the Blue gain entry available.
Camera MakeCamera();

}  // namespace genicam::settings::test
