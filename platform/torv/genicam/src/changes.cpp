// Invalidation and change recording: a write or an update marks the node and everything that
// follows it; the marks are posted as notifications when the public operation ends.

#include <algorithm>
#include <sstream>
#include <unordered_set>

#include "dispatcher.h"
#include "engine.h"

namespace genicam::detail {

void Engine::MarkChanged(Node& n) {
    std::vector<Node*> stack{&n};
    std::unordered_set<Node*> seen{&n};
    while (!stack.empty()) {
        Node* current = stack.back();
        stack.pop_back();
        if (current != &n) D(*current).cache_valid = false;
        if (pending_set.insert(current).second) pending_changes.push_back(current);
        for (Node* next : D(*current).dependants)
            if (seen.insert(next).second) stack.push_back(next);
    }
}

void Engine::InvalidateInputs(Node& n) {
    std::vector<Node*> stack{&n};
    std::unordered_set<Node*> seen{&n};
    while (!stack.empty()) {
        Node* current = stack.back();
        stack.pop_back();
        D(*current).cache_valid = false;
        for (Node* next : D(*current).inputs)
            if (seen.insert(next).second) stack.push_back(next);
    }
}

namespace {

// The address range of a register as far as it is known without evaluating anything.
std::optional<std::pair<std::uint64_t, std::uint64_t>> KnownRange(Engine& e, const Node& n) {
    const NodeData& d = D(n);
    if (d.cache_valid) return std::pair{d.cache_address, d.cache_address + d.cache.size()};
    if (d.Has("pAddress") || d.Has("pIndex") || !d.Has("Length")) return std::nullopt;
    try {
        const std::uint64_t address = e.RegisterAddress(n);
        return std::pair{address, address + std::uint64_t(e.RegisterLength(n))};
    } catch (const Error&) {
        return std::nullopt;
    }
}

}  // namespace

// Registers that share bytes with a written one (bit fields of one register, overlapping
// blocks) have changed too, although no reference links them.
void Engine::InvalidateRegistersOverlapping(const Node& written) {
    Node* port = PortOf(written);
    const std::uint64_t begin = RegisterAddress(written);
    const std::uint64_t end = begin + std::uint64_t(RegisterLength(written));
    for (const auto& node : nodes) {
        if (node.get() == &written || !IsRegisterKind(*node) || PortOf(*node) != port) continue;
        auto range = KnownRange(*this, *node);
        if (!range || range->second <= begin || range->first >= end) continue;
        D(*node).cache_valid = false;
        MarkChanged(*node);
    }
}

void Engine::PostChanges() {
    if (pending_changes.empty()) return;
    std::vector<Node*> changed;
    changed.swap(pending_changes);
    pending_set.clear();
    std::sort(changed.begin(), changed.end(), [](Node* a, Node* b) { return D(*a).index < D(*b).index; });
    dispatcher->Post(changed);
}

std::string Engine::Fingerprint(const Node& n) {
    std::ostringstream text;
    try {
        text << int(Access(n)) << ':';
        switch (D(n).type) {
            case InterfaceType::Integer: text << IntValue(n, CacheUse::UseCache); break;
            case InterfaceType::Float: text << FloatValue(n, CacheUse::UseCache); break;
            case InterfaceType::Boolean: text << BoolValue(n, CacheUse::UseCache); break;
            case InterfaceType::String: text << StringValue(n, CacheUse::UseCache); break;
            case InterfaceType::Enumeration: text << D(*CurrentEntry(n, CacheUse::UseCache)).name; break;
            case InterfaceType::Command: text << IsDone(n, CacheUse::UseCache); break;
            case InterfaceType::Register:
                for (std::uint8_t b : ReadBytes(n, CacheUse::UseCache)) text << int(b) << ',';
                break;
            default: break;
        }
    } catch (const Error& failure) {
        text << "failed:" << failure.what();
    }
    return text.str();
}

OperationScope::OperationScope(Engine& engine) : engine_(engine) { engine_.lock.Lock(); }

OperationScope::~OperationScope() {
    try {
        engine_.PostChanges();
    } catch (...) {
        // Out of memory while posting: the changes stay unannounced, the map stays usable.
        engine_.pending_changes.clear();
        engine_.pending_set.clear();
    }
    engine_.lock.Unlock();
}

}  // namespace genicam::detail
