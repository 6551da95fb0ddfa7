// The public face of a node: each operation checks kind and access, then runs the engine's
// evaluation under the node map's lock.

#include <chrono>
#include <cstring>
#include <thread>

#include "dispatcher.h"
#include "engine.h"

namespace genicam {

using detail::D;
using detail::Engine;
using detail::OperationScope;

namespace {

// The engine is reached through a pointer in NodeData, so even a const Node yields a mutable
// Engine. Const getters such as GetIntValue need that to take the map lock and to call evaluation
// methods that are not const.
Engine& E(const Node& n) { return *D(n).engine; }

// Tests the interface type, not the node kind, so one accessor serves plain values, registers and
// formulas alike. Callers run it before opening an OperationScope, so a call on the wrong type
// fails without waiting for the lock.
void RequireType(const Node& n, InterfaceType type, std::string_view operation) {
    if (D(n).type != type) detail::ThrowWrongKind(n, operation);
}

// Asks for the kind because registers also carry a value type: a FloatReg answers GetFloatValue
// and ReadRegister alike, which a test of the type could not express.
void RequireRegister(const Node& n, std::string_view operation) {
    if (!E(n).IsRegisterKind(n)) detail::ThrowWrongKind(n, operation);
}

// A missing element and an empty one give the same empty string. Where the difference matters, use
// First directly, as DisplayPrecision does.
std::string Text(const Node& n, std::string_view element) {
    const detail::Property* p = D(n).First(element);
    return p ? p->text : std::string();
}

// The position in names becomes the enumerator, so the array must list the texts in the order of
// Enum's values: "Guru" at index 2 yields Visibility(2). Matching is exact, and an unknown text
// gets the fallback just as a missing element does.
template <typename Enum, std::size_t N>
Enum Named(const Node& n, std::string_view element, const char* const (&names)[N], Enum fallback) {
    const detail::Property* p = D(n).First(element);
    if (!p) return fallback;
    for (std::size_t i = 0; i < N; ++i)
        if (p->text == names[i]) return Enum(i);
    return fallback;
}

// Keeps the order of the description, and duplicates with it. The pointers are borrowed: the map
// owns the nodes.
std::vector<Node*> Refs(const Node& n, std::string_view element) {
    std::vector<Node*> result;
    for (const detail::Property* p : D(n).All(element)) result.push_back(p->ref);
    return result;
}

}  // namespace

Node::Node(std::unique_ptr<detail::NodeData> data) : d_(std::move(data)) {}
// Defaulted here, where NodeData is a complete type, because deleting it through the unique_ptr
// needs its definition.
Node::~Node() = default;

// ---- common ---------------------------------------------------------------------------------

const std::string& Node::Name() const { return d_->name; }
std::size_t Node::Index() const { return d_->index; }
NodeKind Node::Kind() const { return d_->kind; }
InterfaceType Node::Type() const { return d_->type; }
NodeMap& Node::Map() const { return *d_->map; }

std::string Node::DisplayName() const {
    std::string text = Text(*this, "DisplayName");
    if (!text.empty()) return text;
    // An entry without a display name shows the name its description gave it, not the node
    // name that the enumeration's prefix makes unique.
    if (d_->kind == NodeKind::EnumEntry) {
        if (const Node* owner = ParentEnumeration()) {
            // With an owner named "Gain" the prefix is "EnumEntry_Gain_", so the node
            // "EnumEntry_Gain_High" is shown as "High".
            const std::string prefix = "EnumEntry_" + owner->Name() + "_";
            // The name must be longer than the prefix, otherwise the result would be an empty
            // display name. A name that fails either test is shown whole.
            if (d_->name.size() > prefix.size() && d_->name.compare(0, prefix.size(), prefix) == 0)
                return d_->name.substr(prefix.size());
        }
    }
    return d_->name;
}
std::string Node::Description() const { return Text(*this, "Description"); }
std::string Node::ToolTip() const {
    std::string text = Text(*this, "ToolTip");
    return text.empty() ? Description() : text;
}

Visibility Node::GetVisibility() const {
    static const char* const names[] = {"Beginner", "Expert", "Guru", "Invisible"};
    return Named(*this, "Visibility", names, Visibility::Beginner);
}

// IsReadable and IsWritable go through here, so each takes and drops the lock by itself. The
// answer can be outdated once the call returns; a caller that must act on it can hold
// NodeMap::Lock around both steps, since the lock is re-entrant.
AccessStatus Node::GetAccessStatus() const {
    OperationScope op(E(*this));
    return E(*this).Access(*this);
}
bool Node::IsReadable() const {
    const AccessStatus a = GetAccessStatus();
    return a == AccessStatus::ReadOnly || a == AccessStatus::ReadWrite;
}
bool Node::IsWritable() const {
    const AccessStatus a = GetAccessStatus();
    return a == AccessStatus::WriteOnly || a == AccessStatus::ReadWrite;
}

CachingMode Node::GetCachingMode() const { return E(*this).Caching(*this); }

// Zero stands for a missing, unparsable or negative time. NodeMap::PollNodes compares the elapsed
// time with this result, so a polled node with zero comes due on each call that passes a positive
// time.
std::int64_t Node::PollingTime() const {
    const detail::Property* p = d_->First("PollingTime");
    return p ? std::max<std::int64_t>(0, detail::ParseInt(p->text).value_or(0)) : 0;
}
bool Node::IsFeature() const { return d_->is_feature; }
bool Node::IsStreamable() const { return Text(*this, "Streamable") == "Yes"; }
std::vector<Node*> Node::SelectedNodes() const { return Refs(*this, "pSelected"); }
std::vector<Node*> Node::SelectingNodes() const { return d_->selecting; }
// Null means that the description names no alias; the same holds for CastAlias.
Node* Node::Alias() const {
    const detail::Property* p = d_->First("pAlias");
    return p ? p->ref : nullptr;
}
Node* Node::CastAlias() const {
    const detail::Property* p = d_->First("pCastAlias");
    return p ? p->ref : nullptr;
}

// ---- Integer --------------------------------------------------------------------------------

std::int64_t Node::GetIntValue(CacheUse use) const {
    RequireType(*this, InterfaceType::Integer, "GetIntValue");
    // The scope opens before the access check, so the check and the read happen under one hold of
    // the lock and no other thread can change the node between them. The other value accessors
    // keep this order.
    OperationScope op(E(*this));
    detail::RequireReadable(E(*this), *this);
    return E(*this).IntValue(*this, use);
}
void Node::SetIntValue(std::int64_t value) {
    RequireType(*this, InterfaceType::Integer, "SetIntValue");
    OperationScope op(E(*this));
    detail::RequireWritable(E(*this), *this);
    // Must come before the write: Engine::SetIntValue makes no range check of its own. A rejected
    // value throws here, with neither the node nor its value copies touched.
    E(*this).CheckIntRange(*this, value);
    E(*this).SetIntValue(*this, value);
}
std::int64_t Node::GetIntMin() const {
    RequireType(*this, InterfaceType::Integer, "GetIntMin");
    OperationScope op(E(*this));
    // The limits are evaluated without a readability check on the node itself, so they can be
    // asked for while its value cannot be read. The Float limits work the same way.
    return E(*this).IntMin(*this);
}
std::int64_t Node::GetIntMax() const {
    RequireType(*this, InterfaceType::Integer, "GetIntMax");
    OperationScope op(E(*this));
    return E(*this).IntMax(*this);
}
std::int64_t Node::GetIntInc() const {
    RequireType(*this, InterfaceType::Integer, "GetIntInc");
    OperationScope op(E(*this));
    // At least 1: the engine throws on a declared increment that is not positive and falls back to
    // 1 when none is found.
    return E(*this).IntInc(*this);
}
std::vector<std::int64_t> Node::GetIntValidValues() const {
    RequireType(*this, InterfaceType::Integer, "GetIntValidValues");
    OperationScope op(E(*this));
    // An empty list means that no set restricts the value; the limits and the increment then
    // decide alone.
    return E(*this).IntValidValues(*this);
}

// ---- Float ----------------------------------------------------------------------------------

double Node::GetFloatValue(CacheUse use) const {
    RequireType(*this, InterfaceType::Float, "GetFloatValue");
    OperationScope op(E(*this));
    detail::RequireReadable(E(*this), *this);
    return E(*this).FloatValue(*this, use);
}
void Node::SetFloatValue(double value) {
    RequireType(*this, InterfaceType::Float, "SetFloatValue");
    OperationScope op(E(*this));
    detail::RequireWritable(E(*this), *this);
    // Also turns away NaN, which no comparison with the limits would catch.
    E(*this).CheckFloatRange(*this, value);
    E(*this).SetFloatValue(*this, value);
}
double Node::GetFloatMin() const {
    RequireType(*this, InterfaceType::Float, "GetFloatMin");
    OperationScope op(E(*this));
    return E(*this).FloatMin(*this);
}
double Node::GetFloatMax() const {
    RequireType(*this, InterfaceType::Float, "GetFloatMax");
    OperationScope op(E(*this));
    return E(*this).FloatMax(*this);
}
double Node::GetFloatInc() const {
    RequireType(*this, InterfaceType::Float, "GetFloatInc");
    OperationScope op(E(*this));
    // Zero means that the node has no increment, which GetIncrementMode reports as None.
    return E(*this).FloatInc(*this);
}
std::vector<double> Node::GetFloatValidValues() const {
    RequireType(*this, InterfaceType::Float, "GetFloatValidValues");
    OperationScope op(E(*this));
    return E(*this).FloatValidValues(*this);
}
DisplayNotation Node::GetDisplayNotation() const {
    RequireType(*this, InterfaceType::Float, "GetDisplayNotation");
    static const char* const names[] = {"Automatic", "Fixed", "Scientific"};
    return Named(*this, "DisplayNotation", names, DisplayNotation::Automatic);
}
std::int64_t Node::DisplayPrecision() const {
    RequireType(*this, InterfaceType::Float, "DisplayPrecision");
    const detail::Property* p = d_->First("DisplayPrecision");
    // Six digits is the default both for a missing element and for a text that does not parse.
    return p ? detail::ParseInt(p->text).value_or(6) : 6;
}

// A ValidValueSet takes precedence over an increment, matching CheckIntRange and CheckFloatRange,
// which skip the increment test once a list of values applies.
IncrementMode Node::GetIncrementMode() const {
    OperationScope op(E(*this));
    if (d_->type == InterfaceType::Integer) {
        // An integer is never reported as None, because IntInc falls back to 1.
        return d_->Has("ValidValueSet") ? IncrementMode::List : IncrementMode::Fixed;
    }
    if (d_->type == InterfaceType::Float) {
        if (d_->Has("ValidValueSet")) return IncrementMode::List;
        // FloatInc may have to evaluate another node to find the increment, which is why this
        // query needs the scope although the list test reads just the description.
        return E(*this).FloatInc(*this) > 0 ? IncrementMode::Fixed : IncrementMode::None;
    }
    // No return follows, so this call has to throw.
    detail::ThrowWrongKind(*this, "GetIncrementMode");
}

Representation Node::GetRepresentation() const {
    // Two types are admitted here, which RequireType cannot express, so the test is written out;
    // Unit does the same.
    if (d_->type != InterfaceType::Integer && d_->type != InterfaceType::Float)
        detail::ThrowWrongKind(*this, "GetRepresentation");
    static const char* const names[] = {"Linear", "Logarithmic", "Boolean", "PureNumber",
                                        "HexNumber", "IPV4Address", "MACAddress"};
    return Named(*this, "Representation", names, Representation::PureNumber);
}

std::string Node::Unit() const {
    if (d_->type != InterfaceType::Integer && d_->type != InterfaceType::Float) detail::ThrowWrongKind(*this, "Unit");
    return Text(*this, "Unit");
}

// ---- Boolean --------------------------------------------------------------------------------

bool Node::GetBoolValue(CacheUse use) const {
    RequireType(*this, InterfaceType::Boolean, "GetBoolValue");
    OperationScope op(E(*this));
    detail::RequireReadable(E(*this), *this);
    return E(*this).BoolValue(*this, use);
}
void Node::SetBoolValue(bool value) {
    RequireType(*this, InterfaceType::Boolean, "SetBoolValue");
    OperationScope op(E(*this));
    detail::RequireWritable(E(*this), *this);
    E(*this).SetBoolValue(*this, value);
}
std::int64_t Node::OnValue() const {
    RequireType(*this, InterfaceType::Boolean, "OnValue");
    OperationScope op(E(*this));
    // The value can be given as a literal or through a referenced node. Without either, true is 1
    // and, in OffValue, false is 0.
    return E(*this).IntProperty(*this, "OnValue", "pOnValue").value_or(1);
}
std::int64_t Node::OffValue() const {
    RequireType(*this, InterfaceType::Boolean, "OffValue");
    OperationScope op(E(*this));
    return E(*this).IntProperty(*this, "OffValue", "pOffValue").value_or(0);
}

// ---- Command --------------------------------------------------------------------------------

void Node::Execute() {
    RequireType(*this, InterfaceType::Command, "Execute");
    OperationScope op(E(*this));
    // Executing counts as a write, so the command needs write access, not read access.
    detail::RequireWritable(E(*this), *this);
    E(*this).Execute(*this);
}
bool Node::IsDone(CacheUse use) const {
    RequireType(*this, InterfaceType::Command, "IsDone");
    OperationScope op(E(*this));
    // Readability is not demanded here, so a command that can only be written can still be asked
    // whether it has finished.
    return E(*this).IsDone(*this, use);
}
// Polls IsDone until it reports true or the time runs out. Each poll opens a scope of its own
// inside IsDone, so this method takes no lock itself.
void Node::WaitUntilDone(std::uint64_t timeout_ms) {
    RequireType(*this, InterfaceType::Command, "WaitUntilDone");
    using Clock = std::chrono::steady_clock;
    // A steady clock, because a change of the system time must neither cut the wait short nor
    // stretch it.
    const auto start = Clock::now();
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        // Bypasses the cache, since a stored status could repeat an old answer. The test comes
        // before the timeout check, so a timeout of 0 still polls once and a command that is
        // already done never times out.
        if (IsDone(CacheUse::Bypass)) return;
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        // The largest 64-bit value means waiting without a limit. The elapsed time is cut to whole
        // milliseconds, so with a timeout of 5 a wait of 4.9 ms counts as 4 and polling goes on.
        if (timeout_ms != ~std::uint64_t(0) && std::uint64_t(waited.count()) >= timeout_ms)
            throw Error(ErrorKind::Timeout, "command '" + d_->name + "' not done within " + std::to_string(timeout_ms) + " ms");
        // The lock is not held while sleeping, so the device side can make progress.
        std::this_thread::sleep_for(pause);
        // The pauses run 1, 2, 4, 8, then 10 ms for good: short commands return quickly, long ones
        // do not flood the device with reads.
        pause = std::min(pause * 2, std::chrono::milliseconds(10));
    }
}
std::int64_t Node::CommandValue() const {
    RequireType(*this, InterfaceType::Command, "CommandValue");
    OperationScope op(E(*this));
    return E(*this).IntProperty(*this, "CommandValue", "pCommandValue").value_or(1);
}

// ---- String ---------------------------------------------------------------------------------

std::string Node::GetStringValue(CacheUse use) const {
    RequireType(*this, InterfaceType::String, "GetStringValue");
    OperationScope op(E(*this));
    detail::RequireReadable(E(*this), *this);
    return E(*this).StringValue(*this, use);
}
void Node::SetStringValue(const std::string& value) {
    RequireType(*this, InterfaceType::String, "SetStringValue");
    OperationScope op(E(*this));
    detail::RequireWritable(E(*this), *this);
    E(*this).SetStringValue(*this, value);
}
std::int64_t Node::MaxLength() const {
    RequireType(*this, InterfaceType::String, "MaxLength");
    OperationScope op(E(*this));
    return E(*this).StringMaxLength(*this);
}

// ---- Register -------------------------------------------------------------------------------

std::uint64_t Node::Address() const {
    RequireRegister(*this, "Address");
    OperationScope op(E(*this));
    return E(*this).RegisterAddress(*this);
}
std::int64_t Node::Length() const {
    RequireRegister(*this, "Length");
    OperationScope op(E(*this));
    return E(*this).RegisterLength(*this);
}
void Node::ReadRegister(void* data, std::size_t length, CacheUse use) const {
    RequireRegister(*this, "ReadRegister");
    OperationScope op(E(*this));
    detail::RequireReadable(E(*this), *this);
    // The whole register is read whatever length asks for. A shorter length copies the leading
    // bytes: 2 from a 4-byte register gives its first two, in register order, without any endian
    // conversion.
    const auto bytes = E(*this).ReadBytes(*this, use);
    if (length > bytes.size())
        throw Error(ErrorKind::InvalidArgument, "reading " + std::to_string(length) + " bytes from the " +
                                                    std::to_string(bytes.size()) + "-byte register '" + d_->name + "'");
    // A null buffer is accepted for a length of 0, and the copy is then skipped because memcpy
    // must not be given a null pointer even for zero bytes.
    if (length > 0 && !data) throw Error(ErrorKind::InvalidArgument, "no buffer to read into");
    if (length > 0) std::memcpy(data, bytes.data(), length);
}
void Node::WriteRegister(const void* data, std::size_t length) {
    RequireRegister(*this, "WriteRegister");
    OperationScope op(E(*this));
    detail::RequireWritable(E(*this), *this);
    // Unlike a read, a write must match the register's length exactly; there is no partial write
    // that would leave the other bytes to chance. The length is evaluated under the lock, together
    // with the write that relies on it.
    const std::int64_t expected = E(*this).RegisterLength(*this);
    if (std::int64_t(length) != expected || !data)
        throw Error(ErrorKind::InvalidArgument, "writing " + std::to_string(length) + " bytes to the " +
                                                    std::to_string(expected) + "-byte register '" + d_->name + "'");
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    E(*this).WriteBytes(*this, std::vector<std::uint8_t>(bytes, bytes + length));
}
Endianness Node::GetEndianness() const {
    RequireRegister(*this, "GetEndianness");
    return E(*this).RegisterEndianness(*this);
}
Sign Node::GetSign() const {
    RequireRegister(*this, "GetSign");
    return E(*this).RegisterSign(*this);
}
unsigned Node::Lsb() const {
    OperationScope op(E(*this));
    return E(*this).Lsb(*this);
}
unsigned Node::Msb() const {
    OperationScope op(E(*this));
    return E(*this).Msb(*this);
}

// ---- Category and Enumeration ---------------------------------------------------------------

std::vector<Node*> Node::Features() const {
    RequireType(*this, InterfaceType::Category, "Features");
    return Refs(*this, "pFeature");
}

std::vector<Node*> Node::Entries() const {
    RequireType(*this, InterfaceType::Enumeration, "Entries");
    // Returns a copy of the list, so changing it does not affect the enumeration; the nodes
    // themselves are still the map's.
    return d_->entries;
}
Node* Node::CurrentEntry(CacheUse use) const {
    RequireType(*this, InterfaceType::Enumeration, "CurrentEntry");
    OperationScope op(E(*this));
    detail::RequireReadable(E(*this), *this);
    return E(*this).CurrentEntry(*this, use);
}
void Node::SetCurrentEntry(const Node* entry) {
    RequireType(*this, InterfaceType::Enumeration, "SetCurrentEntry");
    // Has to precede the call below, which turns the pointer into a reference.
    if (!entry) throw Error(ErrorKind::InvalidArgument, "no entry given for '" + d_->name + "'");
    OperationScope op(E(*this));
    detail::RequireWritable(E(*this), *this);
    E(*this).SelectEntry(*this, *entry);
}
void Node::SetCurrentEntryByValue(std::int64_t value) {
    RequireType(*this, InterfaceType::Enumeration, "SetCurrentEntryByValue");
    OperationScope op(E(*this));
    detail::RequireWritable(E(*this), *this);
    // A linear search in which the first match wins if two entries share a value. Writability was
    // checked before, so an unwritable enumeration reports its access error even for a value it
    // does not have.
    for (Node* entry : d_->entries)
        if (E(*this).ReadInt(*entry, CacheUse::UseCache) == value) return E(*this).SelectEntry(*this, *entry);
    throw Error(ErrorKind::InvalidArgument, "enumeration '" + d_->name + "' has no entry of value " + std::to_string(value));
}
void Node::SetCurrentEntryBySymbolic(const std::string& symbolic) {
    RequireType(*this, InterfaceType::Enumeration, "SetCurrentEntryBySymbolic");
    OperationScope op(E(*this));
    detail::RequireWritable(E(*this), *this);
    // Compares with the Symbolic text, exactly and case-sensitively, not with the node name or the
    // display name.
    for (Node* entry : d_->entries)
        if (Text(*entry, "Symbolic") == symbolic) return E(*this).SelectEntry(*this, *entry);
    throw Error(ErrorKind::InvalidArgument, "enumeration '" + d_->name + "' has no entry '" + symbolic + "'");
}
std::int64_t Node::EntryValue() const {
    RequireType(*this, InterfaceType::EnumEntry, "EntryValue");
    OperationScope op(E(*this));
    // The entry's own number, read without an access check. SetCurrentEntryByValue compares
    // against the same reading.
    return E(*this).ReadInt(*this, CacheUse::UseCache);
}
std::string Node::SymbolicValue() const {
    RequireType(*this, InterfaceType::EnumEntry, "SymbolicValue");
    return Text(*this, "Symbolic");
}
Node* Node::ParentEnumeration() const {
    RequireType(*this, InterfaceType::EnumEntry, "ParentEnumeration");
    // Can be null, which DisplayName allows for. For other node types the check above throws
    // instead of returning null.
    return d_->parent_enumeration;
}

// ---- notification ---------------------------------------------------------------------------

void Node::InvalidateNode() {
    OperationScope op(E(*this));
    // What the node was computed from is dropped before the change is recorded, so that whoever
    // reacts to the change does not find the old value. PollNodes keeps the same order.
    E(*this).InvalidateInputs(*this);
    E(*this).MarkChanged(*this);
}

CallbackId Node::RegisterChangedCallback(ChangedCallback callback) {
    // Takes the callback over by move and does not open an OperationScope. The returned id is what
    // UnregisterChangedCallback needs.
    return E(*this).dispatcher->Register(this, std::move(callback));
}
// The map lock goes along because waiting for a running callback while holding it could deadlock;
// MapLock has ReleaseAll and Restore for such a wait.
void Node::UnregisterChangedCallback(CallbackId id) { E(*this).dispatcher->Unregister(id, E(*this).lock); }

}  // namespace genicam
