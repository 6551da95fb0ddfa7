/*
 * Loads fuzzed bytes as a camera description under small limits, then drives the node map through
 * reads, writes, chunk, event and poll calls, and last stores and reloads a settings file. A
 * genicam::Error from a single operation mostly counts as a normal refusal and is swallowed there,
 * while other exceptions escape to the caller. All nodes of one input share a single Budget, so
 * early nodes can use up the writes of later ones. The zip entry point either loads a given
 * archive directly or packs the text itself and compares how both forms load.
 */
#include "description_fuzz_entry.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <utility>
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
    // 1u << 20 is 1 MiB, and the inflated size may reach four times that.
    limits.max_input_bytes = 1u << 20;
    limits.max_inflated_bytes = 4u << 20;
    limits.max_nodes = 20000;
    limits.max_formula_length = 4096;
    return limits;
}

// Swallows genicam::Error alone, so a std::bad_alloc or std::out_of_range still ends the run as a
// finding. An error skips the rest of f, which is why calls are wrapped one by one: a refusal of
// the first must not keep the next from being tried.
template <typename F>
void Quietly(F&& f) {
    try {
        f();
    } catch (const Error&) {
    }
}

// Per-input budget: nodes visited and value writes, so one input never grows into a long run.
constexpr std::size_t kMaxNodesVisited = 400;
constexpr int kMaxWrites = 200;
// Descriptions declare their own register and string lengths; longer ones are skipped, so no
// declared number can force a huge allocation here.
constexpr std::int64_t kMaxBlockBytes = 4096;

struct Budget {
    int writes_left = kMaxWrites;
    // Tests the value before the decrement: with 1 left it returns true and leaves 0, the next
    // call returns false and leaves -1. Each call costs a unit, so conditions that can rule a
    // write out come before it in an && chain.
    bool TakeWrite() { return writes_left-- > 0; }
};

// Serves Integer and Float nodes. Whatever is not Integer takes the float branch, so the caller
// must not pass other types.
void ExerciseLimits(Node& node, Budget& budget) {
    Quietly([&] { (void)node.GetIncrementMode(); });
    Quietly([&] { (void)node.GetRepresentation(); });
    Quietly([&] { (void)node.Unit(); });
    if (node.Type() == InterfaceType::Integer) {
        Quietly([&] { (void)node.GetIntValue(genicam::CacheUse::Bypass); });
        Quietly([&] { (void)node.GetIntInc(); });
        Quietly([&] { (void)node.GetIntValidValues(); });
        // An unreadable bound leaves the whole lambda, as there is then no range to aim at, while
        // a refused write stays in its own wrapper and the next one still runs. The test on min
        // keeps min - 1 from overflowing when min is already the lowest int64, which would be
        // undefined behaviour in this code itself.
        Quietly([&] {
            const std::int64_t min = node.GetIntMin();
            const std::int64_t max = node.GetIntMax();
            if (budget.TakeWrite()) Quietly([&] { node.SetIntValue(max); });
            if (budget.TakeWrite()) Quietly([&] { node.SetIntValue(min); });
            // One past the range must be refused, never wrap.
            if (min > std::numeric_limits<std::int64_t>::min() && budget.TakeWrite())
                Quietly([&] { node.SetIntValue(min - 1); });
        });
    } else {
        Quietly([&] { (void)node.GetFloatValue(genicam::CacheUse::Bypass); });
        Quietly([&] { (void)node.GetFloatInc(); });
        Quietly([&] { (void)node.GetFloatValidValues(); });
        Quietly([&] { (void)node.GetDisplayNotation(); });
        Quietly([&] { (void)node.DisplayPrecision(); });
        Quietly([&] {
            const double min = node.GetFloatMin();
            const double max = node.GetFloatMax();
            if (budget.TakeWrite()) Quietly([&] { node.SetFloatValue(max); });
            if (budget.TakeWrite()) Quietly([&] { node.SetFloatValue((min + max) / 2); });
            // NaN compares false with both bounds, so a range check written as x < min || x > max
            // would let it pass.
            if (budget.TakeWrite()) Quietly([&] { node.SetFloatValue(std::numeric_limits<double>::quiet_NaN()); });
            if (budget.TakeWrite()) Quietly([&] { node.SetFloatValue(min); });
        });
    }
}

void ExerciseRegister(Node& node, Budget& budget) {
    Quietly([&] { (void)node.Address(); });
    Quietly([&] { (void)node.GetEndianness(); });
    Quietly([&] {
        const std::int64_t length = node.Length();
        // Must come before the cast: a length of -1 would turn into the largest size_t. A zero
        // length has no bytes to read or write.
        if (length <= 0 || length > kMaxBlockBytes) return;
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
        Quietly([&] { node.ReadRegister(bytes.data(), bytes.size(), genicam::CacheUse::Bypass); });
        // Flipping all bits makes the write differ from what was read in every byte, 0x0f becoming
        // 0xf0. If the read was refused and left the buffer alone, its zeros become 0xff.
        for (auto& b : bytes) b = static_cast<std::uint8_t>(~b);
        if (budget.TakeWrite()) Quietly([&] { node.WriteRegister(bytes.data(), bytes.size()); });
        // Covers the default cache argument after a write. The bytes are not compared, since the
        // write may have been refused or out of budget.
        Quietly([&] { node.ReadRegister(bytes.data(), bytes.size()); });
        // Shorter than the register: refused or partial, never past the buffer.
        if (bytes.size() > 1 && budget.TakeWrite()) Quietly([&] { node.WriteRegister(bytes.data(), bytes.size() - 1); });
    });
}

void ExerciseEnumeration(Node& node, Budget& budget) {
    std::vector<Node*> entries;
    // On an error the list stays empty: both loops then do nothing, but the current entry is still
    // read and the two bogus writes at the end are still tried.
    Quietly([&] { entries = node.Entries(); });
    for (Node* entry : entries) {
        if (!entry) continue;
        Quietly([&] { (void)entry->EntryValue(); });
        Quietly([&] { (void)entry->SymbolicValue(); });
        Quietly([&] { (void)entry->ParentEnumeration(); });
        Quietly([&] { (void)entry->GetAccessStatus(); });
    }
    Quietly([&] {
        const Node* current = node.CurrentEntry(genicam::CacheUse::Bypass);
        if (current) (void)current->SymbolicValue();
    });
    // A few entries only: enumerations with thousands of entries stay cheap.
    std::size_t tried = 0;
    for (Node* entry : entries) {
        // The first four entries raise tried to 4 and are written, the fifth makes it 5 and ends
        // the loop. With three writes per entry and two after the loop, one enumeration takes at
        // most 14 units of the budget. A null entry ends this loop, while the one above skips it.
        if (!entry || ++tried > 4) break;
        if (budget.TakeWrite()) Quietly([&] { node.SetCurrentEntry(entry); });
        if (budget.TakeWrite()) Quietly([&] { node.SetCurrentEntryByValue(entry->EntryValue()); });
        if (budget.TakeWrite()) Quietly([&] { node.SetCurrentEntryBySymbolic(entry->SymbolicValue()); });
    }
    // Unless the description happens to define them, this name and the value below match no entry
    // and lead into the failed lookup.
    if (budget.TakeWrite()) Quietly([&] { node.SetCurrentEntryBySymbolic("NoSuchEntry"); });
    if (budget.TakeWrite()) Quietly([&] { node.SetCurrentEntryByValue(std::numeric_limits<std::int64_t>::min()); });
}

void ExerciseString(Node& node, Budget& budget) {
    Quietly([&] { (void)node.GetStringValue(genicam::CacheUse::Bypass); });
    Quietly([&] {
        const std::int64_t max_length = node.MaxLength();
        if (budget.TakeWrite()) Quietly([&] { node.SetStringValue(""); });
        // Tries the longest allowed text and then one character more: a maximum of 8 gives texts
        // of 8 and 9 characters. A negative maximum is ruled out first, because the cast would
        // make it enormous.
        if (max_length >= 0 && max_length <= kMaxBlockBytes && budget.TakeWrite()) {
            Quietly([&] { node.SetStringValue(std::string(static_cast<std::size_t>(max_length), 'k')); });
            if (budget.TakeWrite())
                Quietly([&] { node.SetStringValue(std::string(static_cast<std::size_t>(max_length) + 1, 'k')); });
        }
        Quietly([&] { (void)node.GetStringValue(); });
    });
}

// Puts the same general questions to each node whatever its type, then goes on to the calls that
// suit the type. Type() is not wrapped, so even a genicam::Error from it would leave the fuzz
// entry as an exception.
void Exercise(Node& node, Budget& budget) {
    Quietly([&] { (void)node.Kind(); });
    Quietly([&] { (void)node.Index(); });
    Quietly([&] { (void)node.DisplayName(); });
    Quietly([&] { (void)node.Description(); });
    Quietly([&] { (void)node.ToolTip(); });
    Quietly([&] { (void)node.GetVisibility(); });
    Quietly([&] { (void)node.GetAccessStatus(); });
    Quietly([&] { (void)node.IsReadable(); });
    Quietly([&] { (void)node.IsWritable(); });
    Quietly([&] { (void)node.GetCachingMode(); });
    Quietly([&] { (void)node.PollingTime(); });
    Quietly([&] { (void)node.IsFeature(); });
    Quietly([&] { (void)node.IsStreamable(); });
    Quietly([&] { (void)node.SelectedNodes(); });
    Quietly([&] { (void)node.SelectingNodes(); });
    Quietly([&] { (void)node.Alias(); });
    Quietly([&] { (void)node.CastAlias(); });
    Quietly([&] { (void)node.GetSign(); });
    Quietly([&] { (void)node.Lsb(); });
    Quietly([&] { (void)node.Msb(); });
    switch (node.Type()) {
        case InterfaceType::Integer:
        case InterfaceType::Float: ExerciseLimits(node, budget); break;
        case InterfaceType::Boolean:
            Quietly([&] { (void)node.OnValue(); });
            Quietly([&] { (void)node.OffValue(); });
            // Writes the opposite value and then the one that was read, so the node is normally
            // left as found. The two writes take separate units: with one left, only the flip
            // happens.
            Quietly([&] {
                const bool value = node.GetBoolValue(genicam::CacheUse::Bypass);
                if (budget.TakeWrite()) Quietly([&] { node.SetBoolValue(!value); });
                if (budget.TakeWrite()) Quietly([&] { node.SetBoolValue(value); });
            });
            break;
        case InterfaceType::String: ExerciseString(node, budget); break;
        case InterfaceType::Command:
            Quietly([&] { (void)node.CommandValue(); });
            if (budget.TakeWrite()) Quietly([&] { node.Execute(); });
            Quietly([&] { (void)node.IsDone(); });
            Quietly([&] { (void)node.IsDone(genicam::CacheUse::UseCache); });
            Quietly([&] { node.WaitUntilDone(0); });
            break;
        case InterfaceType::Category:
            Quietly([&] {
                for (Node* feature : node.Features())
                    if (feature) (void)feature->Name();
            });
            break;
        case InterfaceType::Enumeration: ExerciseEnumeration(node, budget); break;
        case InterfaceType::EnumEntry:
            Quietly([&] { (void)node.EntryValue(); });
            Quietly([&] { (void)node.SymbolicValue(); });
            Quietly([&] { (void)node.ParentEnumeration(); });
            break;
        case InterfaceType::Register: ExerciseRegister(node, budget); break;
        default: break;
    }
}

// Chunk and event ids named in the description, so chunk and event updates reach their ports.
std::vector<std::uint64_t> IdsAfter(const std::uint8_t* data, std::size_t size, std::string_view tag) {
    // 0 and 1 are there from the start, so updates run even when the description names no id. The
    // loop stops at 8 ids, so at most six come from the text, and duplicates are kept, which also
    // tries one id twice.
    std::vector<std::uint64_t> ids{0, 1};
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (std::size_t at = text.find(tag); at != std::string_view::npos && ids.size() < 8; at = text.find(tag, at + 1)) {
        std::size_t digits = at + tag.size();
        // After a match, digits is at most text.size(), the last start that compare accepts
        // without throwing. There it compares an empty piece, which equals neither prefix.
        if (text.compare(digits, 2, "0x") == 0 || text.compare(digits, 2, "0X") == 0) digits += 2;
        std::uint64_t id = 0;
        std::size_t n = 0;
        // Sixteen hex digits fill 64 bits exactly, so stopping there keeps leading digits from
        // being shifted out. The bound on text.size() comes first because a string_view has no
        // terminator to stop at.
        for (; digits + n < text.size() && n < 16 && std::isxdigit(static_cast<unsigned char>(text[digits + n])); ++n) {
            const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[digits + n])));
            // For "1f" the id goes from 0 to 1 and then to 1 * 16 + 15 = 31.
            id = id * 16 + std::uint64_t(c <= '9' ? c - '0' : c - 'a' + 10);
        }
        // A tag followed by no hex digit gives no id, rather than a false 0.
        if (n > 0) ids.push_back(id);
    }
    return ids;
}

void ExerciseMap(genicam::NodeMap& map, const std::uint8_t* data, std::size_t size) {
    Quietly([&] { (void)map.ModelName(); });
    Quietly([&] { (void)map.VendorName(); });
    Quietly([&] { (void)map.SchemaVersion(); });
    Quietly([&] { (void)map.TryFindNode("Root"); });
    Quietly([&] { (void)map.TryFindNode(""); });
    Quietly([&] { (void)map.FindNode("NoSuchNode"); });
    // Valid indexes end at NodeCount() - 1, so this asks for the first one past the list.
    Quietly([&] { (void)map.GetNode(map.NodeCount()); });
    // Byte blocks small enough to be cheap, big enough to cover the usual chunk and event layouts.
    std::vector<std::uint8_t> block(64);
    // Takes the input from its end backwards, then pads with the index: for input bytes a, b, c
    // the block starts c, b, a, 3, 4. Testing i < size first keeps size - 1 - i from wrapping on
    // short input.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = i < size ? data[size - 1 - i] : std::uint8_t(i);
    std::vector<genicam::ChunkData> chunks;
    // All chunks point at the same 64 bytes. The block must not be resized from here on, as that
    // could leave these pointers dangling.
    for (std::uint64_t id : IdsAfter(data, size, "<ChunkID>")) chunks.push_back({id, block.data(), block.size()});
    Quietly([&] { map.UpdateChunks(chunks); });
    // One id twice in a single update, first with no bytes and then with three.
    Quietly([&] { map.UpdateChunks({{1, block.data(), 0}, {1, block.data(), 3}}); });
    Quietly([&] { map.UpdateChunks({}); });
    for (std::uint64_t id : IdsAfter(data, size, "<EventID>")) {
        Quietly([&] { map.UpdateEvent(id, block.data(), block.size()); });
        Quietly([&] { map.UpdateEvent(id, block.data(), 2); });
        Quietly([&] { map.UpdateEvent(id, nullptr, 0); });
    }
    Quietly([&] { map.PollNodes(0); });
    Quietly([&] { map.PollNodes(1000); });
    Quietly([&] { map.PollNodes(std::numeric_limits<std::int64_t>::max()); });
    Quietly([&] { map.InvalidateAll(); });
    Quietly([&] {
        // Unlock follows only a successful TryLock, so the pair stays balanced.
        if (map.TryLock()) map.Unlock();
    });
    Quietly([&] { map.FlushCallbacks(); });
}

// Returns the first broken rule as a text, or an empty one. The load is not wrapped in Quietly
// because its errors are themselves checked: refusing a description is fine only with the kind
// InvalidDescription and a message that is not empty.
std::string LoadAndExercise(const std::uint8_t* data, std::size_t size) {
    std::shared_ptr<genicam::NodeMap> map;
    try {
        map = genicam::NodeMap::FromDescription(data, size, FuzzLimits());
    } catch (const Error& e) {
        if (e.Kind() != genicam::ErrorKind::InvalidDescription) return "load failed with another error kind";
        if (std::strlen(e.what()) == 0) return "load failed without a text";
        return {};
    }
    // Connected before the first node is touched, so that register access has memory behind it
    // during all the calls below.
    map->ConnectPort(std::make_shared<genicam::testing::MemoryPort>(64 * 1024));
    Budget budget;
    // A listener on every visited node: writes and invalidations call back into fuzzed graphs.
    std::vector<std::pair<Node*, genicam::CallbackId>> listeners;
    auto calls = std::make_shared<std::size_t>(0);  // shared: outlives a listener left registered
    const std::size_t visited = std::min(map->NodeCount(), kMaxNodesVisited);
    for (std::size_t i = 0; i < visited; ++i) {
        Node* node = map->GetNode(i);
        if (!node) return "null node in the node list";
        // Checks only that some node answers to the name, not that it is this same one.
        if (map->FindNode(node->Name()) == nullptr) return "listed node not found by name";
        // The registration runs before emplace_back adds anything, so a refused one leaves no
        // entry to unregister later.
        Quietly([&] { listeners.emplace_back(node, node->RegisterChangedCallback([calls](Node&) { ++*calls; })); });
    }
    // A loop of its own, so that all listeners are in place before the first write to any node.
    for (std::size_t i = 0; i < visited; ++i) Exercise(*map->GetNode(i), budget);
    ExerciseMap(*map, data, size);
    // Done after ExerciseMap, so its invalidation, polling and callback flush still reach the
    // listeners; the settings round trip below runs without them.
    for (auto& listener : listeners) Quietly([&] { listener.first->UnregisterChangedCallback(listener.second); });
    // After the whole workout every node must still read without a fault.
    for (std::size_t i = 0; i < visited; ++i) {
        Node* node = map->GetNode(i);
        Quietly([&] { (void)node->GetAccessStatus(); });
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
    // Here any genicam::Error is a problem, unlike in Store above: the file goes back into the map
    // that has just written it.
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
    // With no initial data this is an empty buffer in memory, into which libzip writes the
    // finished archive.
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_error_fini(&error);
    if (!buffer) return {};
    // The opened archive takes over one reference and zip_close drops it. This extra one keeps the
    // buffer alive, so the bytes can be read back afterwards.
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, nullptr);
    std::string bytes;
    if (archive) {
        // libzip reads the bytes only at zip_close: contents must outlive the archive.
        auto add = [&](const char* file_name, std::string_view contents) {
            zip_source_t* source = zip_source_buffer(archive, contents.data(), contents.size(), 0);
            const zip_int64_t index = source ? zip_file_add(archive, file_name, source, ZIP_FL_OVERWRITE) : -1;
            if (index < 0) {
                // zip_file_add takes the source over only on success, so a refused one is still
                // ours to free. A null source also ends up here, which zip_source_free ignores.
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
            // Ends on 0 at the end of the data as well as on a negative error. An archive of 5000
            // bytes arrives as 4096 and then 904.
            for (zip_int64_t got; (got = zip_source_read(buffer, chunk, sizeof chunk)) > 0;)
                bytes.append(chunk, std::size_t(got));
            zip_source_close(buffer);
        }
    }
    zip_source_free(buffer);
    return bytes;
}

// Gives the node count, or nothing with the reason in refusal, which stays untouched on success.
// The map is a temporary and is gone on return.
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
    // The size test guards memcmp, which reads four bytes. Such input skips the comparison below,
    // having no plain text to compare with.
    if (size >= 4 && std::memcmp(data, "PK\x03\x04", 4) == 0) return LoadAndExercise(data, size);
    if (size == 0) return {};

    // Any other input is a mode byte and a description text: zipped here, the archive must load
    // exactly as the plain text does, since mutating a real archive rarely gets past its checksums.
    const std::uint8_t mode = data[0];
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    // A text that itself starts like an archive is taken for one when plain: nothing to compare.
    if (text.compare(0, 4, "PK\x03\x04") == 0) return {};
    // A mode of 5, binary 101, gives a deflated "camera.xml" with the readme beside it; bits above
    // the lowest three have no effect.
    const std::string archive = MakeZip(mode & 2 ? "Camera.XML" : "camera.xml", text, mode & 1, mode & 4);
    if (archive.empty()) return "libzip could not build the archive";
    std::string plain_refusal, zipped_refusal;
    const auto plain = NodeCountOf(text.data(), text.size(), plain_refusal);
    const auto zipped = NodeCountOf(archive.data(), archive.size(), zipped_refusal);
    // Two optionals are equal when both hold the same count or both are empty, so two refusals
    // agree even if their texts differ.
    if (plain == zipped) return {};
    // Caps on the archive itself (compression ratio) may refuse what loads as plain text.
    if (plain && !zipped && zipped_refusal.find("ratio") != std::string::npos) return {};
    return "zipped and plain description differ: " + (plain ? std::string("plain loads, zip: ") + zipped_refusal
                                                            : std::string("zip loads, plain: ") + plain_refusal);
}

}  // namespace kelvane::fuzz
