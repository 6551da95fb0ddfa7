// Booleans: an integer value mapped through the on and off values.

#include "engine.h"
#include "value_slot.h"

namespace genicam::detail {

// Gets a raw integer from the slot, either by reading the referenced node or parsing the literal,
// then matches it against the on and off values.
bool Engine::BoolValue(const Node& n, CacheUse use) {
    if (D(n).kind != NodeKind::Boolean) ThrowWrongKind(n, "reading a boolean");
    ValueSlot slot = ResolveSlot(*this, n, use);
    std::int64_t raw = 0;
    if (slot.ref) {
        raw = ReadInt(*slot.ref, use);
    } else if (*slot.literal == "true" || *slot.literal == "false") {
        // The words skip the on/off mapping; SetBoolValue later replaces them with a number.
        return *slot.literal == "true";
    } else {
        // Unparsable text counts as 0, which reads as false under the default values.
        raw = ParseInt(*slot.literal).value_or(0);
    }
    const std::int64_t on = IntProperty(n, "OnValue", "pOnValue").value_or(1);
    const std::int64_t off = IntProperty(n, "OffValue", "pOffValue").value_or(0);
    // On is tested first, so equal on and off values read as true.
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
        MarkChanged(n);
    }
    // Copies receive the mapped integer, and only after the main write has not thrown.
    for (const Property* copy : D(n).All("pValueCopy")) WriteInt(*copy->ref, raw);
}

}  // namespace genicam::detail
