#pragma once
// Inside the engine: the node graph built from a description, and the state that evaluation
// keeps (caches, attached chunk and event data, poll timers). Everything here is touched only
// with the node map's lock held.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "genicam/error.h"
#include "genicam/formula/formula.h"
#include "genicam/node.h"
#include "genicam/node_map.h"
#include "map_lock.h"

namespace genicam::detail {

class Dispatcher;

// One child element of a node element: its text, its attributes, and for references the
// node it names (resolved once after loading).
struct Property {
    std::string name;
    std::string text;
    std::vector<std::pair<std::string, std::string>> attributes;
    Node* ref = nullptr;
    Node* attribute_ref = nullptr;  // pOffset="Name" on pIndex

    const std::string* Attribute(std::string_view key) const;
};

// What a formula node keeps after loading: its parsed formulas and named inputs.
struct FormulaSet {
    std::optional<formula::Formula> main;  // Formula, or FormulaFrom of a converter
    std::optional<formula::Formula> to;    // FormulaTo of a converter
    std::map<std::string, Node*, std::less<>> variables;
    std::map<std::string, std::string, std::less<>> constants;
    std::map<std::string, formula::Formula, std::less<>> expressions;
};

struct NodeData {
    NodeMap* map = nullptr;
    Engine* engine = nullptr;
    std::size_t index = 0;
    std::string name;
    NodeKind kind = NodeKind::Node;
    InterfaceType type = InterfaceType::Other;
    std::vector<Property> properties;  // in description order
    Node* parent_enumeration = nullptr;
    std::vector<Node*> entries;     // Enumeration
    std::vector<Node*> selecting;   // reverse of pSelected
    std::vector<Node*> dependants;  // nodes whose value or access follows this node
    std::vector<Node*> inputs;      // nodes this node's value or access follows
    std::vector<Node*> entry_values;  // inputs that serve only as the value of one selector entry
    bool is_feature = false;
    std::unique_ptr<FormulaSet> formulas;

    // Mutable evaluation state.
    std::string literal;                       // the current value of a node with a literal Value
    std::map<std::int64_t, std::string> indexed_literals;  // ValueIndexed by index
    std::vector<std::uint8_t> cache;           // last register bytes
    bool cache_valid = false;
    std::uint64_t cache_address = 0;
    std::int64_t poll_elapsed = 0;
    // What the last poll found (Engine::Fingerprint), for a polled value that no cache holds.
    std::optional<std::string> poll_found;
    // Results worked out from the node's inputs, kept until the dependency graph says an
    // input changed (see DropDerived). Only results that depend on cached or literal data
    // alone are kept.
    bool int_value_valid = false;
    std::int64_t int_value = 0;
    bool access_valid = false;
    AccessStatus access = AccessStatus::NotAvailable;
    // Port nodes.
    std::shared_ptr<Port> port;
    std::vector<std::uint8_t> attached;        // chunk or event bytes
    bool is_attached = false;

    const Property* First(std::string_view element) const;
    std::vector<const Property*> All(std::string_view element) const;
    bool Has(std::string_view element) const { return First(element) != nullptr; }
};

// Thrown inside evaluation to unwind cycles and runaway nesting.
constexpr int kMaxEvaluationDepth = 96;
constexpr std::size_t kMaxEvaluationSteps = 1000000;

// What the depth and step limits throw. Callers see an Error like any other; fallbacks that take
// a failed lookup for "absent" must let this one through, or a cycle would read as a default.
class EvaluationCutShort : public Error {
public:
    using Error::Error;
};

class Engine {
public:
    explicit Engine(NodeMap& map);
    ~Engine();

    NodeMap& map;
    std::vector<std::unique_ptr<Node>> nodes;
    std::unordered_map<std::string_view, Node*> by_name;
    std::string model_name, vendor_name, schema_version;
    MapLock lock;
    std::unique_ptr<Dispatcher> dispatcher;
    std::vector<Node*> polled;
    // Registers per port, for finding the ones that share bytes with a written register:
    // those at a fixed place sorted by address, the others (selected addresses) apart.
    struct PlacedRegister {
        std::uint64_t begin, end;
        Node* node;
    };
    struct PortRegisters {
        std::vector<PlacedRegister> placed;
        std::uint64_t longest = 0;
        std::vector<Node*> moving;
    };
    std::unordered_map<const Node*, PortRegisters> registers_by_port;

    // Nodes changed during the current operation; posted to the dispatcher when it ends.
    std::vector<Node*> pending_changes;
    std::unordered_set<Node*> pending_set;
    int depth = 0;
    // Evaluation steps of the current public operation, against descriptions whose references
    // fan out so that one read would take practically forever.
    std::size_t steps = 0;
    int operations = 0;
    // Counts the events that make a result unfit for keeping: reads that the register cache
    // may not answer, failed port transfers, evaluations cut short by the depth or step
    // limits. A result is kept only when the count did not move while it was worked out.
    std::uint64_t unsettled = 0;

    Node* Find(std::string_view name) const;
    static NodeData& Data(const Node& n) { return *n.d_; }
    static std::unique_ptr<Node> MakeNode(std::unique_ptr<NodeData> data) {
        return std::unique_ptr<Node>(new Node(std::move(data)));
    }

    // --- evaluation (evaluation.cpp and the per-kind files)
    std::int64_t ReadInt(const Node& n, CacheUse use);
    double ReadFloat(const Node& n, CacheUse use);
    void WriteInt(Node& n, std::int64_t value, bool check = true);
    void WriteFloat(Node& n, double value, bool check = true);
    AccessStatus Access(const Node& n);  // kept between changes of the inputs
    AccessStatus ComputeAccess(const Node& n);
    CachingMode Caching(const Node& n);
    bool Condition(const Property* p, bool when_absent);

    // Value-or-reference helper: the literal element `literal`, else the node named by
    // `reference`, else nothing.
    std::optional<std::int64_t> IntProperty(const Node& n, std::string_view literal, std::string_view reference,
                                            CacheUse use = CacheUse::UseCache);
    std::optional<double> FloatProperty(const Node& n, std::string_view literal, std::string_view reference,
                                        CacheUse use = CacheUse::UseCache);

    // Integer kinds.
    std::int64_t IntValue(const Node& n, CacheUse use);  // kept between changes of the inputs
    std::int64_t ComputeIntValue(const Node& n, CacheUse use);
    void SetIntValue(Node& n, std::int64_t v);
    std::int64_t IntMin(const Node& n);
    std::int64_t IntMax(const Node& n);
    std::int64_t IntInc(const Node& n);
    std::vector<std::int64_t> IntValidValues(const Node& n);
    void CheckIntRange(const Node& n, std::int64_t v);

    // Float kinds.
    double FloatValue(const Node& n, CacheUse use);
    void SetFloatValue(Node& n, double v);
    double FloatMin(const Node& n);
    double FloatMax(const Node& n);
    double FloatInc(const Node& n);
    std::vector<double> FloatValidValues(const Node& n);
    void CheckFloatRange(const Node& n, double v);

    // Registers (registers.cpp).
    std::uint64_t RegisterAddress(const Node& n, CacheUse use = CacheUse::UseCache);
    std::int64_t RegisterLength(const Node& n);
    // The first address past a register's bytes; refused when they reach past the address space.
    std::uint64_t RegisterEnd(const Node& n, std::uint64_t address, std::uint64_t length);
    std::vector<std::uint8_t> ReadBytes(const Node& n, CacheUse use);
    void WriteBytes(Node& n, const std::vector<std::uint8_t>& bytes);
    Node* PortOf(const Node& n);
    AccessStatus PortAccess(const Node* port);
    bool IsRegisterKind(const Node& n) const;
    std::int64_t RegisterInt(const Node& n, CacheUse use);
    std::int64_t DecodeRegisterInt(const Node& n, const std::vector<std::uint8_t>& bytes);
    void SetRegisterInt(Node& n, std::int64_t v);
    unsigned Lsb(const Node& n);
    unsigned Msb(const Node& n);
    // Bits in the field of a masked register or struct entry, checked against its length.
    unsigned FieldWidth(const Node& n);
    Endianness RegisterEndianness(const Node& n);
    Sign RegisterSign(const Node& n);

    // Formulas (formula_nodes.cpp).
    std::int64_t FormulaInt(const Node& n, CacheUse use);
    double FormulaFloat(const Node& n, CacheUse use);
    void ConverterWrite(Node& n, double value);
    void ConverterWriteInt(Node& n, std::int64_t value);
    std::pair<double, double> ConverterLimits(const Node& n);

    // Enumerations, strings, booleans, commands (one file each).
    Node* CurrentEntry(const Node& n, CacheUse use);
    void SelectEntry(Node& enumeration, const Node& entry);
    std::string StringValue(const Node& n, CacheUse use);
    void SetStringValue(Node& n, const std::string& v);
    std::int64_t StringMaxLength(const Node& n);
    bool BoolValue(const Node& n, CacheUse use);
    void SetBoolValue(Node& n, bool v);
    void Execute(Node& n);
    bool IsDone(const Node& n, CacheUse use);

    // Changes and caches (changes.cpp).
    void MarkChanged(Node& n);   // n and everything that follows it
    bool FollowsOtherEntry(const Node& node, const Node& input, const std::unordered_set<Node*>& reached);
    void InvalidateInputs(Node& n);  // drops the caches n's value is computed from
    void InvalidateRegistersOverlapping(const Node& written, std::uint64_t address, const std::vector<std::uint8_t>& bytes);
    bool TakeOverlappingBytes(Node& node, std::uint64_t begin, const std::vector<std::uint8_t>& bytes);
    // Forgets the kept results of the given nodes and of everything that follows them.
    void DropDerived(const std::vector<Node*>& from);
    void DropAllDerived();
    void PostChanges();
    std::string Fingerprint(const Node& n);

    // Guard for evaluation depth.
    struct DepthGuard {
        explicit DepthGuard(Engine& e, const Node& n);
        ~DepthGuard() { --engine.depth; }
        Engine& engine;
    };
};

inline NodeData& D(const Node& node) { return Engine::Data(node); }

// Common checks of the public operations.
[[noreturn]] void ThrowWrongKind(const Node& n, std::string_view operation);
void RequireReadable(Engine& e, const Node& n);
void RequireWritable(Engine& e, const Node& n);

// Text helpers (parse_values.cpp).
std::optional<std::int64_t> ParseInt(std::string_view text);
std::optional<double> ParseFloat(std::string_view text);
std::string Trim(std::string_view text);

}  // namespace genicam::detail
