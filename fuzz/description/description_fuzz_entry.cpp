#include "description_fuzz_entry.h"

#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include "genicam/error.h"
#include "genicam/node_map.h"
#include "genicam/settings.h"
#include "genicam/testing/memory_port.h"

namespace kelvane::fuzz {
namespace {

using genicam::Error;
using genicam::InterfaceType;
using genicam::Node;

// Small caps keep each input fast; the caps themselves are part of what is tested.
genicam::LoadLimits FuzzLimits() {
    genicam::LoadLimits limits;
    limits.max_input_bytes = 1u << 20;
    limits.max_inflated_bytes = 4u << 20;
    limits.max_nodes = 20000;
    limits.max_formula_length = 4096;
    return limits;
}

template <typename F>
void Quietly(F&& f) {
    try {
        f();
    } catch (const Error&) {
    }
}

std::string Exercise(Node& node) {
    Quietly([&] { (void)node.GetAccessStatus(); });
    Quietly([&] { (void)node.SelectingNodes(); });
    switch (node.Type()) {
        case InterfaceType::Integer:
            Quietly([&] { (void)node.GetIntValue(); });
            Quietly([&] { (void)node.GetIntMax(); });
            Quietly([&] { node.SetIntValue(node.GetIntMin()); });
            break;
        case InterfaceType::Float:
            Quietly([&] { (void)node.GetFloatValue(); });
            Quietly([&] { node.SetFloatValue(node.GetFloatMin()); });
            break;
        case InterfaceType::Boolean: Quietly([&] { (void)node.GetBoolValue(); }); break;
        case InterfaceType::String: Quietly([&] { (void)node.GetStringValue(); }); break;
        case InterfaceType::Command: Quietly([&] { (void)node.IsDone(); }); break;
        case InterfaceType::Category: Quietly([&] { (void)node.Features(); }); break;
        case InterfaceType::Enumeration:
            Quietly([&] {
                const Node* entry = node.CurrentEntry();
                if (entry) (void)entry->SymbolicValue();
            });
            break;
        case InterfaceType::Register:
            Quietly([&] {
                const std::int64_t length = node.Length();
                if (length > 0 && length <= 4096) {
                    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
                    node.ReadRegister(bytes.data(), bytes.size());
                }
            });
            break;
        default: break;
    }
    return {};
}

std::string LoadAndExercise(const std::uint8_t* data, std::size_t size) {
    std::shared_ptr<genicam::NodeMap> map;
    try {
        map = genicam::NodeMap::FromDescription(data, size, FuzzLimits());
    } catch (const Error& e) {
        if (e.Kind() != genicam::ErrorKind::InvalidDescription) return "load failed with another error kind";
        if (std::strlen(e.what()) == 0) return "load failed without a text";
        return {};
    }
    map->ConnectPort(std::make_shared<genicam::testing::MemoryPort>(64 * 1024));
    for (std::size_t i = 0; i < map->NodeCount(); ++i) {
        Node* node = map->GetNode(i);
        if (!node) return "null node in the node list";
        if (map->FindNode(node->Name()) == nullptr) return "listed node not found by name";
        std::string problem = Exercise(*node);
        if (!problem.empty()) return problem;
    }
    // Settings files over whatever selector graph the description makes: a store may be refused,
    // but what it writes must read back as a well-formed file.
    std::ostringstream stored;
    try {
        genicam::settings::Store(*map, stored);
    } catch (const Error&) {
        return {};
    }
    std::istringstream in(stored.str());
    try {
        genicam::settings::Load(*map, in);
    } catch (const Error& e) {
        return std::string("a stored settings file does not load: ") + e.what();
    }
    return {};
}

}  // namespace

std::string FuzzDescriptionOnce(const std::uint8_t* data, std::size_t size) { return LoadAndExercise(data, size); }

std::string FuzzZippedDescriptionOnce(const std::uint8_t* data, std::size_t size) {
    if (size < 4 || std::memcmp(data, "PK\x03\x04", 4) != 0) return {};
    return LoadAndExercise(data, size);
}

}  // namespace kelvane::fuzz
