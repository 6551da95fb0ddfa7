// Commands: writing the command value and telling when the device is done.

#include "engine.h"
#include "value_slot.h"

namespace genicam::detail {

void Engine::Execute(Node& n) {
    if (D(n).kind != NodeKind::Command) ThrowWrongKind(n, "Execute");
    const std::int64_t command = IntProperty(n, "CommandValue", "pCommandValue").value_or(1);
    ValueSlot slot = ResolveSlot(*this, n, CacheUse::UseCache);
    if (slot.ref) {
        WriteInt(*slot.ref, command);
    } else {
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
    return ReadInt(*slot.ref, use) != command;
}

}  // namespace genicam::detail
