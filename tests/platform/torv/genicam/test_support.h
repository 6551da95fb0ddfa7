#pragma once
// Small fixtures for engine tests: a description around a few node elements, over a memory
// port at address 0.

#include <memory>
#include <string>
#include <vector>

#include "genicam/node_map.h"
#include "genicam/testing/memory_port.h"

namespace genicam::test {

// Wraps node elements in a RegisterDescription with a Port named "Device".
std::string Describe(const std::string& nodes);

// A loaded map with its memory port (4 KiB).
struct Loaded {
    std::shared_ptr<testing::MemoryPort> port;
    std::shared_ptr<NodeMap> map;
    Node& operator[](const std::string& name) const { return *map->FindNode(name); }
};
Loaded Load(const std::string& nodes);

// A zip archive with the given files (name, contents), built with libzip.
std::vector<unsigned char> Zip(const std::vector<std::pair<std::string, std::string>>& files);

// A generated description of our own: thousands of nodes with categories several levels deep,
// selectors, converters, masked and struct registers.
std::string LargeDescription(int groups);

}  // namespace genicam::test
