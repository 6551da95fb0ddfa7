// Builds the node graph from the XML of a description: one pass over the elements, then the
// references are resolved and the dependency edges laid. After this nothing in the graph's
// shape changes; evaluation only reads it.

#include "builder.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "checked.h"
#include "genicam/error.h"

namespace genicam::detail {
using namespace std::string_view_literals;
namespace {

[[noreturn]] void Refuse(const std::string& why) {
    throw Error(ErrorKind::InvalidDescription, "description refused: " + why);
}

struct KindInfo {
    NodeKind kind;
    InterfaceType type;
};

// The tables are never destroyed: a node map may be built on another thread while the process
// exits, and the exit-time clean-up of a table made after the program's own exit handlers would
// run under it.
const std::unordered_map<std::string_view, KindInfo>& NodeElements() {
    static const auto& table = *new std::unordered_map<std::string_view, KindInfo>{
        {"Node", {NodeKind::Node, InterfaceType::Other}},
        {"Category", {NodeKind::Category, InterfaceType::Category}},
        {"Integer", {NodeKind::Integer, InterfaceType::Integer}},
        {"IntReg", {NodeKind::IntReg, InterfaceType::Integer}},
        {"MaskedIntReg", {NodeKind::MaskedIntReg, InterfaceType::Integer}},
        {"IntConverter", {NodeKind::IntConverter, InterfaceType::Integer}},
        {"IntSwissKnife", {NodeKind::IntSwissKnife, InterfaceType::Integer}},
        {"Float", {NodeKind::Float, InterfaceType::Float}},
        {"FloatReg", {NodeKind::FloatReg, InterfaceType::Float}},
        {"Converter", {NodeKind::Converter, InterfaceType::Float}},
        {"SwissKnife", {NodeKind::SwissKnife, InterfaceType::Float}},
        {"Boolean", {NodeKind::Boolean, InterfaceType::Boolean}},
        {"Command", {NodeKind::Command, InterfaceType::Command}},
        {"Enumeration", {NodeKind::Enumeration, InterfaceType::Enumeration}},
        {"String", {NodeKind::String, InterfaceType::String}},
        {"StringReg", {NodeKind::StringReg, InterfaceType::String}},
        {"Register", {NodeKind::Register, InterfaceType::Register}},
        {"Port", {NodeKind::Port, InterfaceType::Other}},
        {"ConfRom", {NodeKind::ConfRom, InterfaceType::Integer}},
        {"TextDesc", {NodeKind::TextDesc, InterfaceType::String}},
        {"IntKey", {NodeKind::IntKey, InterfaceType::Integer}},
        {"AdvFeatureLock", {NodeKind::AdvFeatureLock, InterfaceType::Integer}},
        {"SmartFeature", {NodeKind::SmartFeature, InterfaceType::Integer}},
    };
    return table;
}

// Every element the schema allows inside a node (any revision of GenApi 1.1 this engine knows),
// and the value-or-reference forms this engine evaluates beyond it (pOnValue, pBit, ...). One
// list for every kind: an element a kind does not use is left alone, as a newer description
// may use it; an element nobody knows is refused, since ignoring it could change values.
const std::unordered_set<std::string_view>& KnownElements() {
    static const auto& known = *new std::unordered_set<std::string_view>{
        // shared by the kinds
        "Extension", "ToolTip", "Description", "DisplayName", "Visibility", "DocuURL", "IsDeprecated", "EventID",
        "pIsImplemented", "pIsAvailable", "pIsLocked", "pBlockPolling", "ImposedAccessMode", "pError", "pAlias",
        "pCastAlias", "pInvalidator", "Streamable",
        // registers
        "Address", "IntSwissKnife", "pAddress", "pIndex", "Length", "pLength", "AccessMode", "pPort", "Cachable",
        "PollingTime", "Sign", "Endianess", "Endianness", "Bit", "pBit", "LSB", "pLSB", "MSB", "pMSB",
        // values
        "Value", "pValue", "pValueCopy", "ValueIndexed", "pValueIndexed", "ValueDefault", "pValueDefault", "Min",
        "pMin", "Max", "pMax", "Inc", "pInc", "Unit", "Representation", "ValidValueSet", "pSelected",
        "DisplayNotation", "DisplayPrecision", "OnValue", "pOnValue", "OffValue", "pOffValue", "CommandValue",
        "pCommandValue", "NumericValue", "pNumericValue", "Symbolic", "IsSelfClearing",
        // categories, formulas, ports
        "pFeature", "pVariable", "Constant", "Expression", "Formula", "FormulaTo", "FormulaFrom", "Slope",
        "IsLinear", "ChunkID", "pChunkID", "SwapEndianess", "CacheChunkData",
        // configuration ROMs and smart features
        "TextDesc", "IntKey", "p1212Parser", "Key", "FeatureID", "Timeout",
    };
    return known;
}

// The kinds whose address may hold an inline formula.
bool HasAddress(NodeKind kind) {
    switch (kind) {
        case NodeKind::IntReg: case NodeKind::MaskedIntReg: case NodeKind::FloatReg: case NodeKind::StringReg:
        case NodeKind::Register: case NodeKind::StructEntry: case NodeKind::ConfRom: case NodeKind::AdvFeatureLock:
        case NodeKind::SmartFeature:
            return true;
        default:
            return false;
    }
}

bool IsReference(std::string_view element) {
    return element.size() > 1 && element[0] == 'p' && std::isupper(static_cast<unsigned char>(element[1]));
}

// References that carry no value dependency: structure, aliases, and copies made on write.
bool IsValueEdge(std::string_view element) {
    return element != "pFeature" && element != "pSelected" && element != "pAlias" && element != "pCastAlias" &&
           element != "pValueCopy" && element != "pInvalidator" && element != "pBlockPolling";
}

// Whether text holds "<!DOCTYPE" or "<!ENTITY". Searched for by their rare "<!": a search for
// the whole words stops at every '<' of the document.
bool HasDeclaration(std::string_view text) {
    for (std::size_t at = text.find("<!"); at != std::string_view::npos; at = text.find("<!", at + 2)) {
        const std::string_view rest = text.substr(at + 2);
        if (rest.substr(0, 7) == "DOCTYPE" || rest.substr(0, 6) == "ENTITY") return true;
    }
    return false;
}

// The nodes a description's root declares, for sizing the name index once.
std::size_t CountNodeElements(const pugi::xml_node& container) {
    std::size_t count = 0;
    for (pugi::xml_node element = container.first_child(); element; element = element.next_sibling()) {
        if (element.type() != pugi::node_element) continue;
        const std::string_view tag = element.name();
        if (tag == "Group") {
            count += CountNodeElements(element);
        } else {
            ++count;
            if (tag == "Enumeration" || tag == "StructReg")
                for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
                    count += child.type() == pugi::node_element ? 1 : 0;
        }
    }
    return count;
}

class Builder {
public:
    Builder(Engine& engine, const LoadLimits& limits) : e_(engine), limits_(limits) {}

    void Build(std::string& text) {
        if (HasDeclaration(text)) Refuse("document type declarations are not accepted");
        pugi::xml_document doc;
        const unsigned options = pugi::parse_default & ~pugi::parse_doctype;
        // In place: a copy of a document of megabytes costs as much again in fresh pages.
        const pugi::xml_parse_result result = doc.load_buffer_inplace(text.data(), text.size(), options);
        if (!result)
            Refuse(std::string("malformed XML (") + result.description() + " at offset " +
                   std::to_string(result.offset) + ")");
        CheckDepth(doc);
        const pugi::xml_node root = doc.document_element();
        if (std::string_view(root.name()) != "RegisterDescription")
            Refuse(std::string("root element is <") + root.name() + ">, not <RegisterDescription>");
        e_.model_name = root.attribute("ModelName").value();
        e_.vendor_name = root.attribute("VendorName").value();
        e_.schema_version = std::string(root.attribute("SchemaMajorVersion").as_string("1")) + "." +
                            root.attribute("SchemaMinorVersion").as_string("0") + "." +
                            root.attribute("SchemaSubMinorVersion").as_string("0");
        const std::size_t expected = std::min<std::size_t>(CountNodeElements(root), limits_.max_nodes);
        e_.by_name.reserve(expected);
        e_.nodes.reserve(expected);
        Collect(root);
        Resolve();
        CheckRegisterShapes();
        RefuseValueCycles();
        LinkEdges();
        SortRegisters();
        MarkFeatures();
    }

private:
    static pugi::xml_node ElementFrom(pugi::xml_node node) {
        while (node && node.type() != pugi::node_element) node = node.next_sibling();
        return node;
    }

    // Walks the elements through the tree's own links, without a stack of its own.
    void CheckDepth(const pugi::xml_document& doc) {
        const pugi::xml_node top = doc;
        pugi::xml_node node = top;
        std::size_t depth = 0;
        for (;;) {
            if (pugi::xml_node child = ElementFrom(node.first_child())) {
                node = child;
                if (++depth > limits_.max_depth)
                    Refuse("elements nested deeper than " + std::to_string(limits_.max_depth));
                continue;
            }
            while (node != top) {
                if (pugi::xml_node sibling = ElementFrom(node.next_sibling())) {
                    node = sibling;
                    break;
                }
                node = node.parent();
                --depth;
            }
            if (node == top) return;
        }
    }

    void Collect(const pugi::xml_node& container) {
        for (pugi::xml_node element = container.first_child(); element; element = element.next_sibling()) {
            if (element.type() != pugi::node_element) continue;
            const std::string_view tag = element.name();
            if (tag == "Group") {
                Collect(element);
            } else if (tag == "StructReg") {
                CollectStruct(element);
            } else if (auto it = NodeElements().find(tag); it != NodeElements().end()) {
                NodeData& data = Add(element.attribute("Name").value(), it->second, tag);
                ReadProperties(data, element, {});
                RefuseUnevaluated(data);
                if (it->second.kind == NodeKind::Enumeration) CollectEntries(data, element);
            }
            // Elements this engine does not know carry nothing it evaluates; skipping them keeps
            // newer descriptions loadable.
        }
    }

    void CollectEntries(NodeData& enumeration, const pugi::xml_node& element) {
        Node* owner = e_.nodes.back().get();
        for (pugi::xml_node child : element.children("EnumEntry")) {
            const std::string entry_name = child.attribute("Name").value();
            if (entry_name.empty()) Refuse("enumeration '" + enumeration.name + "' has an entry without a name");
            NodeData& entry = Add("EnumEntry_" + enumeration.name + "_" + entry_name,
                                  {NodeKind::EnumEntry, InterfaceType::EnumEntry}, "EnumEntry");
            ReadProperties(entry, child, {});
            RefuseUnevaluated(entry);
            if (!entry.Has("Symbolic")) entry.properties.push_back(Property{"Symbolic", entry_name, {}, nullptr, nullptr});
            entry.parent_enumeration = owner;
            Engine::Data(*owner).entries.push_back(e_.nodes.back().get());
        }
    }

    // A StructReg describes one register; each StructEntry is a bit field of it and a node of
    // its own that inherits the register's properties.
    void CollectStruct(const pugi::xml_node& element) {
        std::vector<Property> shared;
        const char* name = element.attribute("Name").value();
        const std::string owner = *name ? name : "StructReg";
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
            if (child.type() == pugi::node_element && std::string_view(child.name()) != "StructEntry")
                ReadProperty(owner, NodeKind::StructEntry, shared.emplace_back(), child);
        if (*name) {
            NodeData& reg = Add(name, {NodeKind::Register, InterfaceType::Register}, "StructReg");
            reg.properties = shared;
        }
        for (pugi::xml_node child : element.children("StructEntry")) {
            NodeData& entry = Add(child.attribute("Name").value(), {NodeKind::StructEntry, InterfaceType::Integer},
                                  "StructEntry");
            ReadProperties(entry, child, shared);
            RefuseUnevaluated(entry);
        }
    }

    NodeData& Add(std::string name, KindInfo info, std::string_view tag) {
        if (name.empty()) Refuse(std::string("a <") + std::string(tag) + "> has no Name");
        if (e_.nodes.size() >= limits_.max_nodes)
            Refuse("more than " + std::to_string(limits_.max_nodes) + " nodes");
        auto data = std::make_unique<NodeData>();
        data->map = &e_.map;
        data->engine = &e_;
        data->index = e_.nodes.size();
        data->name = std::move(name);
        data->kind = info.kind;
        data->type = info.type;
        e_.nodes.push_back(Engine::MakeNode(std::move(data)));
        Node* node = e_.nodes.back().get();
        const std::string& kept = Engine::Data(*node).name;
        if (!e_.by_name.emplace(kept, node).second) Refuse("duplicate node name '" + kept + "'");
        return Engine::Data(*node);
    }

    // Filled where it is kept: moving a finished property into its list costs as much again.
    static void FillProperty(Property& p, const pugi::xml_node& child) {
        p.name = child.name();
        p.text = Trim(child.child_value());
        for (pugi::xml_attribute a = child.first_attribute(); a; a = a.next_attribute())
            p.attributes.emplace_back(a.name(), a.value());
    }

    // One child element of the node `owner`: refused unless known; an inline formula (an
    // <IntSwissKnife> in an address) becomes a node of its own under its Name, which the
    // property then refers to, as a pAddress would.
    void ReadProperty(const std::string& owner, NodeKind kind, Property& p, const pugi::xml_node& child) {
        const std::string_view tag = child.name();
        if (!KnownElements().count(tag))
            Refuse("node '" + owner + "' has an element <" + std::string(tag) + "> this engine does not understand");
        if (tag == "IntSwissKnife") {
            if (!HasAddress(kind))
                Refuse("node '" + owner +
                       "' holds an inline <IntSwissKnife>, which only a register's address may hold");
            const char* name = child.attribute("Name").value();
            if (!*name) Refuse("the inline <IntSwissKnife> of node '" + owner + "' has no Name");
            NodeData& inline_node = Add(name, NodeElements().at("IntSwissKnife"), tag);
            ReadProperties(inline_node, child, {});
            RefuseUnevaluated(inline_node);
            p.name = "IntSwissKnife";
            p.text = name;
            return;
        }
        FillProperty(p, child);
    }

    // Elements the schema allows that would change values, but which this engine does not
    // evaluate: ignoring them would read other values than the device means.
    static void RefuseUnevaluated(const NodeData& data) {
        for (const Property& p : data.properties) {
            if (p.name == "SwapEndianess"sv && p.text == "Yes")
                Refuse("port '" + data.name +
                       "' swaps the byte order (<SwapEndianess>Yes), which this engine does not do");
        }
    }

    void ReadProperties(NodeData& data, const pugi::xml_node& element, const std::vector<Property>& inherited) {
        // Sized once: growing the list element by element moves every property several times.
        std::size_t count = inherited.size();
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
            count += child.type() == pugi::node_element ? 1 : 0;
        data.properties.reserve(data.properties.size() + count);
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element) continue;
            const std::string_view tag = child.name();
            if (tag == "EnumEntry" && data.kind == NodeKind::Enumeration) continue;
            ReadProperty(data.name, data.kind, data.properties.emplace_back(), child);
        }
        // Own properties come first, so they win over the inherited ones in lookups.
        data.properties.insert(data.properties.end(), inherited.begin(), inherited.end());
    }

    Node* Lookup(const NodeData& data, const std::string& element, const std::string& target) {
        Node* node = e_.Find(target);
        if (!node)
            Refuse("node '" + data.name + "' refers to unknown node '" + target + "' in <" + element + ">");
        return node;
    }

    void Resolve() {
        for (auto& node : e_.nodes) {
            NodeData& data = Engine::Data(*node);
            for (Property& p : data.properties) {
                if (IsReference(p.name) || p.name == "IntSwissKnife"sv) p.ref = Lookup(data, p.name, p.text);
                if (const std::string* offset = p.Attribute("pOffset")) p.attribute_ref = Lookup(data, "pOffset", *offset);
            }
            InitialiseState(data);
            ParseFormulas(data);
        }
    }

    // One pass over the properties; a broken ValueIndexed is still reported before a broken
    // pValueIndexed.
    void InitialiseState(NodeData& data) {
        const Property* value = nullptr;
        const Property* fallback = nullptr;
        bool broken_reference_index = false;
        for (const Property& p : data.properties) {
            if (p.name == "Value"sv) {
                if (!value) value = &p;
            } else if (p.name == "ValueDefault"sv) {
                if (!fallback) fallback = &p;
            } else if (p.name == "ValueIndexed"sv) {
                const std::string* index = p.Attribute("Index");
                const auto parsed = index ? ParseInt(*index) : std::nullopt;
                if (!parsed) Refuse("node '" + data.name + "' has a <ValueIndexed> without a valid Index");
                data.indexed_literals[*parsed] = p.text;
            } else if (p.name == "pValueIndexed"sv) {
                const std::string* index = p.Attribute("Index");
                if (!index || !ParseInt(*index)) broken_reference_index = true;
            }
        }
        if (broken_reference_index) Refuse("node '" + data.name + "' has a <pValueIndexed> without a valid Index");
        if (value) data.literal = value->text;
        else if (fallback) data.literal = fallback->text;
    }

    formula::Formula ParseFormula(const NodeData& data, const Property& p) {
        if (p.text.size() > limits_.max_formula_length)
            Refuse("formula of node '" + data.name + "' longer than " + std::to_string(limits_.max_formula_length));
        try {
            return formula::Formula::Parse(p.text);
        } catch (const formula::FormulaError& error) {
            Refuse("formula <" + p.name + "> of node '" + data.name + "': " + error.what());
        }
    }

    void ParseFormulas(NodeData& data) {
        const bool knife = data.kind == NodeKind::SwissKnife || data.kind == NodeKind::IntSwissKnife;
        const bool converter = data.kind == NodeKind::Converter || data.kind == NodeKind::IntConverter;
        if (!knife && !converter) return;
        auto set = std::make_unique<FormulaSet>();
        for (const Property& p : data.properties) {
            const std::string* var_name = p.Attribute("Name");
            if (p.name == "pVariable"sv) {
                if (!var_name || var_name->empty()) Refuse("node '" + data.name + "' has a <pVariable> without a Name");
                set->variables[*var_name] = p.ref;
            } else if (p.name == "Constant"sv && var_name) {
                if (!ParseFloat(p.text)) Refuse("node '" + data.name + "' has a constant that is not a number");
                set->constants[*var_name] = p.text;
            } else if (p.name == "Expression"sv && var_name) {
                set->expressions.emplace(*var_name, ParseFormula(data, p));
            }
        }
        if (knife) {
            const Property* f = data.First("Formula");
            if (!f) Refuse("node '" + data.name + "' has no <Formula>");
            set->main = ParseFormula(data, *f);
        } else {
            const Property* from = data.First("FormulaFrom");
            const Property* to = data.First("FormulaTo");
            if (!from || !to) Refuse("converter '" + data.name + "' needs <FormulaFrom> and <FormulaTo>");
            if (!data.Has("pValue")) Refuse("converter '" + data.name + "' has no <pValue>");
            set->main = ParseFormula(data, *from);
            set->to = ParseFormula(data, *to);
        }
        data.formulas = std::move(set);
    }

    // What the description fixes in literals is checked here once, so that a broken register
    // is reported on loading rather than on the first read. Lengths and bit numbers given by
    // other nodes are checked on every read instead.
    void CheckRegisterShapes() {
        for (auto& node : e_.nodes) {
            const NodeData& data = Engine::Data(*node);
            if (!e_.IsRegisterKind(*node)) continue;
            const Property* length_property = data.First("pLength") ? nullptr : data.First("Length");
            const std::optional<std::int64_t> length = length_property ? ParseInt(length_property->text) : std::nullopt;
            if (!length) continue;
            if (data.kind == NodeKind::FloatReg && *length != 4 && *length != 8)
                Refuse("float register '" + data.name + "' is " + std::to_string(*length) + " bytes long, not 4 or 8");
            if (data.kind != NodeKind::MaskedIntReg && data.kind != NodeKind::StructEntry) continue;
            for (const char* element : {"Bit", "LSB", "MSB"}) {
                const Property* p = data.First(element);
                if (!p) continue;
                const std::optional<std::int64_t> bit = ParseInt(p->text);
                if (!bit) continue;
                const std::optional<std::int64_t> bits = CheckedMul<std::int64_t>(*length, 8);
                if (!bits)
                    Refuse("register '" + data.name + "' is " + std::to_string(*length) +
                           " bytes long, too long to number its bits");
                if (*bit < 0 || *length <= 0 || *bit >= *bits)
                    Refuse("bit " + std::to_string(*bit) + " of '" + data.name + "' lies outside its " +
                           std::to_string(*length) + "-byte register");
            }
        }
    }

    // References that every evaluation of a node's value follows. A cycle among them can never
    // be evaluated, so it is refused here; cycles through references that are followed only
    // for some selector values or for limits and access are ended by the evaluation depth guard.
    static bool AlwaysEvaluated(std::string_view element) {
        return element == "pValue" || element == "pAddress" || element == "IntSwissKnife" || element == "pIndex" ||
               element == "pLength" ||
               element == "pVariable" || element == "pBit" || element == "pLSB" || element == "pMSB";
    }

    void RefuseValueCycles() {
        enum class Mark : std::uint8_t { Unvisited, OnPath, Done };
        std::vector<Mark> marks(e_.nodes.size(), Mark::Unvisited);
        // Depth-first without recursion: descriptions may chain thousands of nodes. The targets
        // of every frame on the path share one list, so that no node costs an allocation.
        std::vector<Node*> targets;
        struct Frame {
            Node* node;
            std::size_t begin, at, end;  // the frame's targets in `targets`
        };
        std::vector<Frame> path;
        auto enter = [&](Node* node) {
            marks[Engine::Data(*node).index] = Mark::OnPath;
            const std::size_t begin = targets.size();
            for (const Property& p : Engine::Data(*node).properties) {
                if (p.ref && AlwaysEvaluated(p.name)) targets.push_back(p.ref);
                if (p.attribute_ref && p.name == "pIndex"sv) targets.push_back(p.attribute_ref);
            }
            path.push_back({node, begin, begin, targets.size()});
        };
        for (auto& start : e_.nodes) {
            if (marks[Engine::Data(*start).index] != Mark::Unvisited) continue;
            enter(start.get());
            while (!path.empty()) {
                Frame& top = path.back();
                if (top.at == top.end) {
                    marks[Engine::Data(*top.node).index] = Mark::Done;
                    targets.resize(top.begin);
                    path.pop_back();
                    continue;
                }
                Node* next = targets[top.at++];
                const std::size_t index = Engine::Data(*next).index;
                if (marks[index] == Mark::OnPath) {
                    std::string cycle;
                    auto from = std::find_if(path.begin(), path.end(), [&](const Frame& f) { return f.node == next; });
                    for (; from != path.end(); ++from) cycle += "'" + Engine::Data(*from->node).name + "' -> ";
                    Refuse("reference cycle " + cycle + "'" + Engine::Data(*next).name + "'");
                }
                if (marks[index] == Mark::Done) continue;
                enter(next);
            }
        }
    }

    static void AddUnique(std::vector<Node*>& list, Node* node) {
        if (std::find(list.begin(), list.end(), node) == list.end()) list.push_back(node);
    }

    // Reverse edges are laid node by node, each node adding only itself: a node already in a
    // reverse list is its last element. A port or a global selector gathers thousands of them,
    // which a search of the whole list would make quadratic.
    static void AddReverse(std::vector<Node*>& list, Node* node) {
        if (list.empty() || list.back() != node) list.push_back(node);
    }

    // The edges LinkEdges lays, counted first so that each list is allocated once: thousands of
    // small lists grown an element at a time cost a large share of the load.
    void ReserveEdges() {
        std::vector<std::uint32_t> reverse(e_.nodes.size(), 0);
        for (auto& node : e_.nodes) {
            NodeData& data = Engine::Data(*node);
            std::size_t inputs = 0;
            auto count = [&](const Node* input) {
                if (!input || input == node.get()) return;
                ++inputs;
                ++reverse[Engine::Data(*input).index];
            };
            for (const Property& p : data.properties) {
                if (p.ref && IsValueEdge(p.name)) count(p.ref);
                if (p.attribute_ref) count(p.attribute_ref);
                if (p.ref && p.name == "pInvalidator"sv) ++reverse[Engine::Data(*p.ref).index];
            }
            for (const Node* entry : data.entries) ++reverse[Engine::Data(*entry).index];
            data.inputs.reserve(inputs);
        }
        for (auto& node : e_.nodes) Engine::Data(*node).dependants.reserve(reverse[Engine::Data(*node).index]);
    }

    void LinkEdges() {
        ReserveEdges();
        for (auto& node : e_.nodes) {
            NodeData& data = Engine::Data(*node);
            auto depend_on = [&](Node* input) {
                if (!input || input == node.get()) return;
                AddUnique(data.inputs, input);
                AddReverse(Engine::Data(*input).dependants, node.get());
            };
            for (const Property& p : data.properties) {
                if (p.ref && IsValueEdge(p.name)) depend_on(p.ref);
                if (p.attribute_ref) depend_on(p.attribute_ref);
                if (p.ref && p.name == "pInvalidator"sv) AddReverse(Engine::Data(*p.ref).dependants, node.get());
                if (p.ref && p.name == "pSelected"sv) AddReverse(Engine::Data(*p.ref).selecting, node.get());
            }
            LinkEntryValues(data);
            if (e_.IsRegisterKind(*node))
                if (const Property* port = data.First("pPort")) PlaceRegister(e_.registers_by_port[port->ref], *node);
            // An enumeration's choices follow its entries' availability.
            for (Node* entry : data.entries) AddReverse(Engine::Data(*entry).dependants, node.get());
            if (const Property* poll = data.First("PollingTime"); poll && ParseInt(poll->text).value_or(0) > 0)
                e_.polled.push_back(node.get());
        }
    }

    // The value nodes of a selector's entries (pValueIndexed, pValueDefault) that the node
    // refers to in no other way.
    static void LinkEntryValues(NodeData& data) {
        if (!data.Has("pIndex")) return;
        auto is_entry_value = [](const Property& p) {
            return p.name == "pValueIndexed"sv || p.name == "pValueDefault"sv;
        };
        for (const Property& p : data.properties) {
            if (!p.ref || !is_entry_value(p)) continue;
            const bool other_use = std::any_of(data.properties.begin(), data.properties.end(), [&](const Property& q) {
                return (q.ref == p.ref && IsValueEdge(q.name) && !is_entry_value(q)) || q.attribute_ref == p.ref;
            });
            if (!other_use) AddUnique(data.entry_values, p.ref);
        }
    }

    void PlaceRegister(Engine::PortRegisters& list, Node& node) {
        const NodeData& d = Engine::Data(node);
        const bool fixed =
            !d.Has("pAddress") && !d.Has("IntSwissKnife") && !d.Has("pIndex") && !d.Has("pLength") && d.Has("Length");
        if (fixed) {
            try {
                const std::uint64_t begin = e_.RegisterAddress(node);
                const std::uint64_t length = std::uint64_t(e_.RegisterLength(node));
                list.placed.push_back({begin, e_.RegisterEnd(node, begin, length), &node});
                list.longest = std::max(list.longest, length);
                return;
            } catch (const Error&) {
                // left to the moving ones; the read will report the fault
            }
        }
        list.moving.push_back(&node);
    }

    void SortRegisters() {
        for (auto& [port, list] : e_.registers_by_port)
            std::sort(list.placed.begin(), list.placed.end(),
                      [](const Engine::PlacedRegister& a, const Engine::PlacedRegister& b) { return a.begin < b.begin; });
    }

    void MarkFeatures() {
        Node* root = e_.Find("Root");
        if (!root) return;
        std::deque<Node*> queue{root};
        Engine::Data(*root).is_feature = true;
        while (!queue.empty()) {
            Node* n = queue.front();
            queue.pop_front();
            for (const Property* p : Engine::Data(*n).All("pFeature")) {
                NodeData& target = Engine::Data(*p->ref);
                if (target.is_feature) continue;
                target.is_feature = true;
                queue.push_back(p->ref);
            }
        }
    }

    Engine& e_;
    const LoadLimits& limits_;
};

}  // namespace

void BuildGraph(Engine& engine, std::string xml, const LoadLimits& limits) {
    Builder(engine, limits).Build(xml);
}

}  // namespace genicam::detail
