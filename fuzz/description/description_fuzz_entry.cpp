#include "description_fuzz_entry.h"

#include <zip.h>

#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>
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

namespace {

// A zip archive in memory holding text under name, stored or deflated, optionally beside a
// second file that is not a description. Empty when libzip refuses.
std::string MakeZip(const std::string& name, const std::string& text, bool deflate, bool with_readme) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_error_fini(&error);
    if (!buffer) return {};
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, nullptr);
    std::string bytes;
    if (archive) {
        // libzip reads the bytes only at zip_close: contents must outlive the archive.
        auto add = [&](const char* file_name, std::string_view contents) {
            zip_source_t* source = zip_source_buffer(archive, contents.data(), contents.size(), 0);
            const zip_int64_t index = source ? zip_file_add(archive, file_name, source, ZIP_FL_OVERWRITE) : -1;
            if (index < 0) {
                zip_source_free(source);
                return false;
            }
            return zip_set_file_compression(archive, zip_uint64_t(index), deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) == 0;
        };
        const bool added = add(name.c_str(), text) && (!with_readme || add("readme.txt", "not a description"));
        if (!added) {
            zip_discard(archive);
        } else if (zip_close(archive) == 0 && zip_source_open(buffer) == 0) {
            char chunk[4096];
            for (zip_int64_t got; (got = zip_source_read(buffer, chunk, sizeof chunk)) > 0;)
                bytes.append(chunk, std::size_t(got));
            zip_source_close(buffer);
        }
    }
    zip_source_free(buffer);
    return bytes;
}

std::optional<std::size_t> NodeCountOf(const void* data, std::size_t size, std::string& refusal) {
    try {
        return genicam::NodeMap::FromDescription(data, size, FuzzLimits())->NodeCount();
    } catch (const Error& e) {
        refusal = e.what();
        return std::nullopt;
    }
}

}  // namespace

std::string FuzzZippedDescriptionOnce(const std::uint8_t* data, std::size_t size) {
    if (size >= 4 && std::memcmp(data, "PK\x03\x04", 4) == 0) return LoadAndExercise(data, size);
    if (size == 0) return {};

    // Any other input is a mode byte and a description text: zipped here, the archive must load
    // exactly as the plain text does, since mutating a real archive rarely gets past its checksums.
    const std::uint8_t mode = data[0];
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    // A text that itself starts like an archive is taken for one when plain: nothing to compare.
    if (text.compare(0, 4, "PK\x03\x04") == 0) return {};
    const std::string archive = MakeZip(mode & 2 ? "Camera.XML" : "camera.xml", text, mode & 1, mode & 4);
    if (archive.empty()) return "libzip could not build the archive";
    std::string plain_refusal, zipped_refusal;
    const auto plain = NodeCountOf(text.data(), text.size(), plain_refusal);
    const auto zipped = NodeCountOf(archive.data(), archive.size(), zipped_refusal);
    if (plain == zipped) return {};
    // Caps on the archive itself (compression ratio) may refuse what loads as plain text.
    if (plain && !zipped && zipped_refusal.find("ratio") != std::string::npos) return {};
    return "zipped and plain description differ: " + (plain ? std::string("plain loads, zip: ") + zipped_refusal
                                                            : std::string("zip loads, plain: ") + plain_refusal);
}

}  // namespace kelvane::fuzz
