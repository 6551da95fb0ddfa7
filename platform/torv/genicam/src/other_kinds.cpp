// Enumeration, String, Boolean and Command kinds.

#include "engine.h"
#include "value_slot.h"

namespace genicam::detail {

// ---- Enumeration --------------------------------------------------------------------------

Node* Engine::CurrentEntry(const Node& n, CacheUse use) {
    // The entry is looked up by number: the enumeration's integer comes from the node its slot
    // refers to, or else from its literal text, and is then compared with the value read from each
    // entry in turn.
    const NodeData& d = D(n);
    if (d.kind != NodeKind::Enumeration) ThrowWrongKind(n, "CurrentEntry");
    ValueSlot slot = ResolveSlot(*this, n, use);
    std::int64_t value = 0;
    if (slot.ref) {
        value = ReadInt(*slot.ref, use);
    } else if (auto v = ParseInt(*slot.literal)) {
        value = *v;
    } else {
        throw Error(ErrorKind::Generic, "value of enumeration '" + d.name + "' is not an integer");
    }
    // If two entries share a value, the first one in the list wins. A value that matches no entry
    // throws, so callers get a usable pointer and need no null test.
    for (Node* entry : d.entries)
        if (ReadInt(*entry, use) == value) return entry;
    throw Error(ErrorKind::Generic, "enumeration '" + d.name + "' has value " + std::to_string(value) + " without an entry");
}

void Engine::SelectEntry(Node& enumeration, const Node& entry) {
    NodeData& d = D(enumeration);
    // Ownership is compared by node address, so an entry of another enumeration is refused even if
    // its name or value would fit here.
    if (D(entry).parent_enumeration != &enumeration)
        throw Error(ErrorKind::InvalidArgument, "'" + D(entry).name + "' is not an entry of '" + d.name + "'");
    const AccessStatus a = Access(entry);
    // Only these two statuses block the selection. An entry that can merely be read may still be
    // chosen, because the write goes to the enumeration and not to the entry.
    if (a == AccessStatus::NotImplemented || a == AccessStatus::NotAvailable)
        throw Error(ErrorKind::NotAvailable, "entry '" + D(entry).name + "' is not available");
    const std::int64_t value = ReadInt(entry, CacheUse::UseCache);
    ValueSlot slot = ResolveSlot(*this, enumeration, CacheUse::UseCache);
    if (slot.ref) {
        WriteInt(*slot.ref, value);
    } else {
        *slot.literal = std::to_string(value);
        MarkChanged(enumeration);
    }
    // Copies are written after the main value, so a refused entry or a failed main write leaves
    // them untouched.
    for (const Property* copy : d.All("pValueCopy")) WriteInt(*copy->ref, value);
}

// ---- String -------------------------------------------------------------------------------

std::string Engine::StringValue(const Node& n, CacheUse use) {
    const NodeData& d = D(n);
    if (d.kind == NodeKind::String) {
        ValueSlot slot = ResolveSlot(*this, n, use);
        // A String that refers to another node takes that node's text, so a chain is followed
        // until a literal or a register kind ends it.
        return slot.ref ? StringValue(*slot.ref, use) : *slot.literal;
    }
    if (d.kind == NodeKind::StringReg || d.kind == NodeKind::TextDesc) {
        const auto bytes = ReadBytes(n, use);
        // Text ends at the first zero byte or at the end of the register: the bytes 'A', 'B', 0,
        // 'C' read as "AB", and a full register needs no terminator.
        std::size_t end = 0;
        while (end < bytes.size() && bytes[end] != 0) ++end;
        return std::string(bytes.begin(), bytes.begin() + std::ptrdiff_t(end));
    }
    ThrowWrongKind(n, "reading a string");
}

std::int64_t Engine::StringMaxLength(const Node& n) {
    const NodeData& d = D(n);
    if (d.kind == NodeKind::StringReg || d.kind == NodeKind::TextDesc) return RegisterLength(n);
    if (d.kind != NodeKind::String) ThrowWrongKind(n, "MaxLength");
    ValueSlot slot = ResolveSlot(*this, n, CacheUse::UseCache);
    if (slot.ref) return StringMaxLength(*slot.ref);
    // A string held by the description itself has no register to fit; a generous cap keeps
    // callers from storing unbounded text in the map.
    return 4096;
}

void Engine::SetStringValue(Node& n, const std::string& v) {
    NodeData& d = D(n);
    // StringValue stops at the first zero byte, so text with one inside would come back shorter
    // than it was written.
    if (v.find('\0') != std::string::npos)
        throw Error(ErrorKind::InvalidArgument, "string for '" + d.name + "' contains a zero byte");
    // Text of exactly the maximum length passes. For kinds that hold no string the call itself
    // throws, before anything is stored.
    if (std::int64_t(v.size()) > StringMaxLength(n))
        throw Error(ErrorKind::OutOfRange, "string longer than the " + std::to_string(StringMaxLength(n)) +
                                               " characters of '" + d.name + "'");
    if (d.kind == NodeKind::String) {
        ValueSlot slot = ResolveSlot(*this, n, CacheUse::UseCache);
        if (slot.ref) {
            SetStringValue(*slot.ref, v);
        } else {
            *slot.literal = v;
            MarkChanged(n);
        }
    } else if (d.kind == NodeKind::StringReg) {
        // The buffer spans the whole register and starts zeroed, so "AB" in a 4-byte register is
        // sent as 'A', 'B', 0, 0 and no tail of a longer old text remains. The length check above
        // guarantees that the copy fits.
        std::vector<std::uint8_t> bytes(std::size_t(RegisterLength(n)), 0);
        std::copy(v.begin(), v.end(), bytes.begin());
        WriteBytes(n, bytes);
    } else {
        throw Error(ErrorKind::AccessDenied, "node '" + d.name + "' is not writable");
    }
    for (const Property* copy : d.All("pValueCopy")) SetStringValue(*copy->ref, v);
}

// ---- Boolean ------------------------------------------------------------------------------

bool Engine::BoolValue(const Node& n, CacheUse use) {
    if (D(n).kind != NodeKind::Boolean) ThrowWrongKind(n, "reading a boolean");
    ValueSlot slot = ResolveSlot(*this, n, use);
    std::int64_t raw = 0;
    // The words "true" and "false" are answered directly; only numbers go through the on and off
    // values below.
    if (slot.ref) {
        raw = ReadInt(*slot.ref, use);
    } else if (*slot.literal == "true" || *slot.literal == "false") {
        return *slot.literal == "true";
    } else {
        // Text that is not an integer counts as 0, which reads as false with the default on and
        // off values.
        raw = ParseInt(*slot.literal).value_or(0);
    }
    const std::int64_t on = IntProperty(n, "OnValue", "pOnValue").value_or(1);
    const std::int64_t off = IntProperty(n, "OffValue", "pOffValue").value_or(0);
    // With the defaults 1 and 0, a raw 2 matches neither and throws. The on value is tested first,
    // so it wins if both are equal.
    if (raw == on) return true;
    if (raw == off) return false;
    throw Error(ErrorKind::Generic, "boolean '" + D(n).name + "' reads " + std::to_string(raw) +
                                        ", neither its on nor its off value");
}

void Engine::SetBoolValue(Node& n, bool v) {
    if (D(n).kind != NodeKind::Boolean) ThrowWrongKind(n, "writing a boolean");
    const std::int64_t raw = v ? IntProperty(n, "OnValue", "pOnValue").value_or(1)
                               : IntProperty(n, "OffValue", "pOffValue").value_or(0);
    ValueSlot slot = ResolveSlot(*this, n, CacheUse::UseCache);
    if (slot.ref) {
        WriteInt(*slot.ref, raw);
    } else {
        *slot.literal = std::to_string(raw);
        // The literal now holds a number such as "1" rather than "true", which BoolValue maps back
        // through the same on and off values.
        MarkChanged(n);
    }
    for (const Property* copy : D(n).All("pValueCopy")) WriteInt(*copy->ref, raw);
}

// ---- Command ------------------------------------------------------------------------------

void Engine::Execute(Node& n) {
    if (D(n).kind != NodeKind::Command) ThrowWrongKind(n, "Execute");
    const std::int64_t command = IntProperty(n, "CommandValue", "pCommandValue").value_or(1);
    ValueSlot slot = ResolveSlot(*this, n, CacheUse::UseCache);
    if (slot.ref) {
        WriteInt(*slot.ref, command);
    } else {
        // Without a target node there is nowhere to send the command value, so executing only
        // marks the node as changed.
        MarkChanged(n);
    }
}

bool Engine::IsDone(const Node& n, CacheUse use) {
    if (D(n).kind != NodeKind::Command) ThrowWrongKind(n, "IsDone");
    ValueSlot slot = ResolveSlot(*this, n, use);
    if (!slot.ref) return true;
    const AccessStatus a = Access(*slot.ref);
    // A write-only command register cannot report progress: it is done once written.
    if (a == AccessStatus::WriteOnly) return true;
    const std::int64_t command = IntProperty(n, "CommandValue", "pCommandValue").value_or(1);
    // The command counts as running for as long as the target still reads back the command value:
    // with the default, 1 means busy and 0 means done.
    return ReadInt(*slot.ref, use) != command;
}

}  // namespace genicam::detail
