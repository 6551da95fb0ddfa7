// Enumerations: the current entry and selecting an entry by value, name or node.

#include "engine.h"
#include "value_slot.h"

namespace genicam::detail {

// Reads the enumeration's integer from its slot and returns the first entry whose own integer
// equals it, so two entries sharing a value resolve to the one listed earlier. Never returns null:
// a value without an entry throws.
Node* Engine::CurrentEntry(const Node& n, CacheUse use) {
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
    for (Node* entry : d.entries)
        if (ReadInt(*entry, use) == value) return entry;
    throw Error(ErrorKind::Generic, "enumeration '" + d.name + "' has value " + std::to_string(value) + " without an entry");
}

// Stores the entry's integer, not its name. An entry of another enumeration, or one that is not
// implemented or not available, is refused before anything is written.
void Engine::SelectEntry(Node& enumeration, const Node& entry) {
    NodeData& d = D(enumeration);
    if (D(entry).parent_enumeration != &enumeration)
        throw Error(ErrorKind::InvalidArgument, "'" + D(entry).name + "' is not an entry of '" + d.name + "'");
    const AccessStatus a = Access(entry);
    if (a == AccessStatus::NotImplemented || a == AccessStatus::NotAvailable)
        throw Error(ErrorKind::NotAvailable, "entry '" + D(entry).name + "' is not available");
    const std::int64_t value = ReadInt(entry, CacheUse::UseCache);
    ValueSlot slot = ResolveSlot(*this, enumeration, CacheUse::UseCache);
    if (slot.ref) {
        WriteInt(*slot.ref, value);
    } else {
        *slot.literal = std::to_string(value);
        // A literal belongs to this node itself, so the change is reported here; with a reference
        // the write is handed to the referenced node.
        MarkChanged(enumeration);
    }
    // Copies follow the main write, so a failure above leaves them untouched.
    for (const Property* copy : d.All("pValueCopy")) WriteInt(*copy->ref, value);
}

}  // namespace genicam::detail
