// What every kind shares: property lookup, the value-or-reference helper, reading any node as
// an input of another, and the access status rules.

#include <cmath>

#include "dispatcher.h"
#include "engine.h"
#include "value_slot.h"

namespace genicam::detail {

// Returns a pointer into the property's own storage, or null if the key is absent, so the result
// must not outlive the property.
const std::string* Property::Attribute(std::string_view key) const {
    for (const auto& [k, v] : attributes)
        if (k == key) return &v;
    return nullptr;
}

// First match in stored order; null means the element is absent, which callers use to pick a
// default.
const Property* NodeData::First(std::string_view element) const {
    for (const Property& p : properties)
        if (p.name == element) return &p;
    return nullptr;
}

// Keeps the stored order, so repeated elements such as pValueCopy are handled in sequence. The
// pointers refer into properties and go stale if that vector changes.
std::vector<const Property*> NodeData::All(std::string_view element) const {
    std::vector<const Property*> found;
    for (const Property& p : properties)
        if (p.name == element) found.push_back(&p);
    return found;
}

Engine::Engine(NodeMap& owner) : map(owner), dispatcher(std::make_unique<Dispatcher>()) {}
// Defined here because deleting the Dispatcher through its unique_ptr needs the complete type from
// dispatcher.h.
Engine::~Engine() = default;

Node* Engine::Find(std::string_view name) const {
    auto it = by_name.find(name);
    return it == by_name.end() ? nullptr : it->second;
}

// Bounds recursion in two ways: depth limits nesting, which stops reference cycles, and steps
// limits the total work of wide evaluations that never nest deeply. Each refusal also raises
// unsettled, which tells Access and IntValue that a result computed meanwhile may rest on a
// cut-short evaluation and must not be cached.
Engine::DepthGuard::DepthGuard(Engine& e, const Node& n) : engine(e) {
    if (++engine.steps > kMaxEvaluationSteps) {
        ++engine.unsettled;
        throw EvaluationCutShort(ErrorKind::Generic, "evaluation of '" + D(n).name + "' takes too many steps");
    }
    if (++engine.depth > kMaxEvaluationDepth) {
        // The destructor does not run when a constructor throws, so the level just taken is given
        // back by hand.
        --engine.depth;
        ++engine.unsettled;
        throw EvaluationCutShort(ErrorKind::Generic, "evaluation of '" + D(n).name + "' nests too deep (reference cycle?)");
    }
}

[[noreturn]] void ThrowWrongKind(const Node& n, std::string_view operation) {
    throw Error(ErrorKind::WrongKind,
                std::string(operation) + " does not apply to node '" + D(n).name + "'");
}

// Only an unavailable node reports NotAvailable; write-only and not implemented ones both report
// AccessDenied.
void RequireReadable(Engine& e, const Node& n) {
    const AccessStatus a = e.Access(n);
    if (a == AccessStatus::ReadOnly || a == AccessStatus::ReadWrite) return;
    throw Error(a == AccessStatus::NotAvailable ? ErrorKind::NotAvailable : ErrorKind::AccessDenied,
                "node '" + D(n).name + "' is not readable");
}

// Unlike RequireReadable, reports every refusal as AccessDenied, including that of an unavailable
// node.
void RequireWritable(Engine& e, const Node& n) {
    const AccessStatus a = e.Access(n);
    if (a == AccessStatus::WriteOnly || a == AccessStatus::ReadWrite) return;
    throw Error(ErrorKind::AccessDenied, "node '" + D(n).name + "' is not writable");
}

// The literal element wins over the reference. A literal that does not parse throws instead of
// falling back to the reference, and nullopt means that neither element exists, so callers can
// tell a missing property from a broken one.
std::optional<std::int64_t> Engine::IntProperty(const Node& n, std::string_view literal, std::string_view reference,
                                                CacheUse use) {
    const NodeData& d = D(n);
    if (const Property* p = d.First(literal)) {
        auto v = ParseInt(p->text);
        if (!v) throw Error(ErrorKind::Generic, "node '" + d.name + "': <" + std::string(literal) + "> is not an integer");
        return v;
    }
    if (const Property* p = d.First(reference)) return ReadInt(*p->ref, use);
    return std::nullopt;
}

// Same precedence as IntProperty. The reference may name a node of another type, since ReadFloat
// converts it.
std::optional<double> Engine::FloatProperty(const Node& n, std::string_view literal, std::string_view reference,
                                            CacheUse use) {
    const NodeData& d = D(n);
    if (const Property* p = d.First(literal)) {
        auto v = ParseFloat(p->text);
        if (!v) throw Error(ErrorKind::Generic, "node '" + d.name + "': <" + std::string(literal) + "> is not a number");
        return v;
    }
    if (const Property* p = d.First(reference)) return ReadFloat(*p->ref, use);
    return std::nullopt;
}

// Lets any node with a numeric meaning serve as an input of another: booleans become 0 or 1,
// floats are rounded, enumerations give the value of their current entry. Access is not checked
// here.
std::int64_t Engine::ReadInt(const Node& n, CacheUse use) {
    DepthGuard guard(*this, n);
    switch (D(n).type) {
        case InterfaceType::Integer: return IntValue(n, use);
        case InterfaceType::Float: {
            // The bound 9.2e18 lies just under 2^63 (about 9.223e18), so llround stays within its
            // range. Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
            const double v = FloatValue(n, use);
            if (!std::isfinite(v) || std::fabs(v) > 9.2e18)
                throw Error(ErrorKind::Generic, "value of '" + D(n).name + "' does not fit an integer");
            return std::llround(v);
        }
        case InterfaceType::Boolean: return BoolValue(n, use) ? 1 : 0;
        // Going through the entry means that a stored number without a matching entry throws
        // instead of being returned raw.
        case InterfaceType::Enumeration: return ReadInt(*CurrentEntry(n, use), use);
        // An entry with neither Value nor pValue counts as 0.
        case InterfaceType::EnumEntry: return IntProperty(n, "Value", "pValue", use).value_or(0);
        case InterfaceType::Command: {
            ValueSlot slot = ResolveSlot(*this, n, use);
            if (slot.ref) return ReadInt(*slot.ref, use);
            // A command's literal that is not an integer reads as 0, where other kinds throw.
            return ParseInt(*slot.literal).value_or(0);
        }
        default: ThrowWrongKind(n, "reading an integer");
    }
}

// Only Float nodes and entries with a numeric value are read as doubles. The rest go through
// ReadInt and are widened, so integers beyond 2^53 may lose their low digits.
double Engine::ReadFloat(const Node& n, CacheUse use) {
    DepthGuard guard(*this, n);
    switch (D(n).type) {
        case InterfaceType::Float: return FloatValue(n, use);
        case InterfaceType::EnumEntry:
            if (auto v = FloatProperty(n, "NumericValue", "pNumericValue", use)) return *v;
            return double(ReadInt(n, use));
        default: return double(ReadInt(n, use));
    }
}

// Dispatches by interface type. The check flag governs only the range checks of Integer and Float
// nodes; access rights are not looked at here. Entries and commands end in the wrong-kind error.
void Engine::WriteInt(Node& n, std::int64_t value, bool check) {
    DepthGuard guard(*this, n);
    switch (D(n).type) {
        case InterfaceType::Integer:
            if (check) CheckIntRange(n, value);
            SetIntValue(n, value);
            return;
        case InterfaceType::Float: WriteFloat(n, double(value), check); return;
        case InterfaceType::Boolean: SetBoolValue(n, value != 0); return;
        case InterfaceType::Enumeration: {
            // Turns the number back into an entry so that SelectEntry can apply its availability
            // test. The first entry with the value is taken, matching the order in CurrentEntry.
            for (Node* entry : D(n).entries)
                if (ReadInt(*entry, CacheUse::UseCache) == value) return SelectEntry(n, *entry);
            throw Error(ErrorKind::InvalidArgument, "enumeration '" + D(n).name + "' has no entry of value " +
                                                        std::to_string(value));
        }
        default: ThrowWrongKind(n, "writing an integer");
    }
}

// WriteInt hands Float nodes to this method and this method hands the others to WriteInt, so a
// value changes over at most once per node. For an integer node 2.5 is written as 3.
void Engine::WriteFloat(Node& n, double value, bool check) {
    DepthGuard guard(*this, n);
    if (D(n).type != InterfaceType::Float) {
        // llround has no defined result for NaN, infinity or values beyond 64 bits, so they are
        // refused before rounding.
        if (!std::isfinite(value) || std::fabs(value) > 9.2e18)
            throw Error(ErrorKind::OutOfRange, "value does not fit integer node '" + D(n).name + "'");
        return WriteInt(n, std::llround(value), check);
    }
    if (check) CheckFloatRange(n, value);
    SetFloatValue(n, value);
}

// Separates "false" from "could not be evaluated": nullopt lets each caller decide what a failure
// means. ComputeAccess treats a failing lock as held, but a failing availability condition as not
// available.
std::optional<bool> ConditionValue(Engine& e, const Property* p) {
    try {
        return e.ReadInt(*p->ref, CacheUse::UseCache) != 0;
    } catch (const Error&) {
        return std::nullopt;
    }
}

// A missing condition gives when_absent, while one that exists but cannot be read gives false,
// whatever when_absent says.
bool Engine::Condition(const Property* p, bool when_absent) {
    if (!p) return when_absent;
    return ConditionValue(*this, p).value_or(false);
}

namespace {

// Gives the rights that both sides allow, whichever order they come in. ReadWrite with ReadOnly
// gives ReadOnly; NotImplemented outranks NotAvailable, and both outrank the readable and writable
// states.
AccessStatus Combine(AccessStatus a, AccessStatus b) {
    using A = AccessStatus;
    if (a == A::NotImplemented || b == A::NotImplemented) return A::NotImplemented;
    if (a == A::NotAvailable || b == A::NotAvailable) return A::NotAvailable;
    if (a == b) return a;
    if (a == A::ReadWrite) return b;
    if (b == A::ReadWrite) return a;
    return A::NotAvailable;  // read-only meets write-only
}

// Text other than the five codes is treated like a missing element, so the caller's default
// applies to both.
std::optional<AccessStatus> ParseMode(const NodeData& d, std::string_view element) {
    const Property* p = d.First(element);
    if (!p) return std::nullopt;
    if (p->text == "RO") return AccessStatus::ReadOnly;
    if (p->text == "WO") return AccessStatus::WriteOnly;
    if (p->text == "RW") return AccessStatus::ReadWrite;
    if (p->text == "NA") return AccessStatus::NotAvailable;
    if (p->text == "NI") return AccessStatus::NotImplemented;
    return std::nullopt;
}

}  // namespace

// Kinds whose value lives in bytes behind a port. IntKey joins them only when it has an Address;
// ComputeAccess and the integer methods rely on this answer to choose the register path.
bool Engine::IsRegisterKind(const Node& n) const {
    switch (D(n).kind) {
        case NodeKind::IntReg: case NodeKind::MaskedIntReg: case NodeKind::FloatReg: case NodeKind::StringReg:
        case NodeKind::Register: case NodeKind::StructEntry: case NodeKind::ConfRom: case NodeKind::TextDesc:
        case NodeKind::SmartFeature:
            return true;
        default: return D(n).kind == NodeKind::IntKey && D(n).Has("Address");
    }
}

// Returns the stored status while access_valid holds, otherwise computes it.
AccessStatus Engine::Access(const Node& n) {
    NodeData& d = D(n);
    if (d.access_valid) return d.access;
    // Errors are turned into statuses along the way, so the status alone does not show that a
    // guard cut the evaluation short. The counter does, and only a result reached without such a
    // cut is stored.
    const std::uint64_t unsettled_before = unsettled;
    const AccessStatus a = ComputeAccess(n);
    if (unsettled == unsettled_before) {
        d.access = a;
        d.access_valid = true;
    }
    return a;
}

// Works from the outside in: implemented, available, the rights of the value's source, then the
// lock and the imposed mode. The early returns skip the later steps, which could not widen the
// result anyway.
AccessStatus Engine::ComputeAccess(const Node& n) {
    DepthGuard guard(*this, n);
    const NodeData& d = D(n);
    if (const Property* p = d.First("pIsImplemented")) {
        auto v = ConditionValue(*this, p);
        // An unreadable pIsImplemented says nothing about absence, so the node is only
        // unavailable, not missing.
        if (!v) return AccessStatus::NotAvailable;
        if (!*v) return AccessStatus::NotImplemented;
    }
    if (const Property* p = d.First("pIsAvailable"); p && !ConditionValue(*this, p).value_or(false))
        return AccessStatus::NotAvailable;

    AccessStatus base = AccessStatus::ReadOnly;
    if (IsRegisterKind(n)) {
        // Without AccessMode a register counts as read-write, and its port then narrows that: a
        // read-write register on a read-only port is read-only.
        base = Combine(ParseMode(d, "AccessMode").value_or(AccessStatus::ReadWrite), PortAccess(PortOf(n)));
    } else {
        switch (d.kind) {
            case NodeKind::Port: {
                // A port with a ChunkID or EventID is usable only while attached; other ports need
                // a port object to be set.
                const bool dynamic = d.Has("ChunkID") || d.Has("EventID");
                base = (dynamic ? d.is_attached : d.port != nullptr) ? AccessStatus::ReadWrite : AccessStatus::NotAvailable;
                break;
            }
            case NodeKind::SwissKnife:
            case NodeKind::IntSwissKnife:
                base = AccessStatus::ReadOnly;
                // A formula is readable only if each of its variables is. One write-only input is
                // enough to make the node unavailable, since its value could not be computed.
                for (const auto& [name, input] : d.formulas->variables) {
                    const AccessStatus a = Access(*input);
                    if (a != AccessStatus::ReadOnly && a != AccessStatus::ReadWrite) return AccessStatus::NotAvailable;
                }
                break;
            case NodeKind::Category: case NodeKind::EnumEntry: case NodeKind::Node: case NodeKind::Group:
                base = AccessStatus::ReadOnly;
                break;
            // Nodes that forward their value take the rights of the node they point to; one
            // holding its own literal is read-write. If the slot cannot be resolved, there is no
            // value to reach and the node is unavailable.
            default: {
                try {
                    ValueSlot slot = ResolveSlot(*this, n, CacheUse::UseCache);
                    base = slot.ref ? Access(*slot.ref) : AccessStatus::ReadWrite;
                } catch (const Error&) {
                    return AccessStatus::NotAvailable;
                }
                // A command works by writing its value, so a target that can only be read leaves
                // it unusable.
                if (d.kind == NodeKind::Command && base == AccessStatus::ReadOnly) base = AccessStatus::NotAvailable;
            }
        }
    }
    // Combining with ReadOnly takes away writing only: a read-write node becomes read-only, while
    // a write-only node has nothing left and becomes unavailable.
    if (const Property* p = d.First("pIsLocked")) {
        // A lock that cannot be evaluated counts as held: refusing a write is the safe side.
        if (ConditionValue(*this, p).value_or(true)) base = Combine(base, AccessStatus::ReadOnly);
    }
    // Combine can only narrow, so imposing RW on a read-only node leaves it read-only.
    if (auto imposed = ParseMode(d, "ImposedAccessMode")) base = Combine(base, *imposed);
    return base;
}

}  // namespace genicam::detail

namespace genicam::detail {

// Missing or unknown text means WriteThrough, so caching is on unless the node turns it off.
// IntValue asks this before storing a result.
CachingMode Engine::Caching(const Node& n) {
    const Property* p = D(n).First("Cachable");
    if (!p) return CachingMode::WriteThrough;
    if (p->text == "NoCache") return CachingMode::NoCache;
    if (p->text == "WriteAround") return CachingMode::WriteAround;
    return CachingMode::WriteThrough;
}

}  // namespace genicam::detail
