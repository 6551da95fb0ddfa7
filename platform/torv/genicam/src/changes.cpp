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

// Registers that share bytes with a written one (bit fields of one register, overlapping
// blocks) have changed too, although no reference links them.
void Engine::InvalidateRegistersOverlapping(const Node& written) {
    auto sharing = registers_by_port.find(PortOf(written));
    if (sharing == registers_by_port.end()) return;
    const PortRegisters& list = sharing->second;
    const std::uint64_t begin = RegisterAddress(written);
    const std::uint64_t end = begin + std::uint64_t(RegisterLength(written));
    auto overlaps = [&](Node* node, std::uint64_t b, std::uint64_t e) {
        if (node == &written || e <= begin || b >= end) return;
        D(*node).cache_valid = false;
        MarkChanged(*node);
    };
    const std::uint64_t from = begin > list.longest ? begin - list.longest : 0;
    auto it = std::lower_bound(list.placed.begin(), list.placed.end(), from,
                               [](const PlacedRegister& r, std::uint64_t a) { return r.begin < a; });
    for (; it != list.placed.end() && it->begin < end; ++it) overlaps(it->node, it->begin, it->end);
    // A register at a selected address can only be stale where it has cached bytes.
    for (Node* node : list.moving) {
        const NodeData& d = D(*node);
        if (d.cache_valid) overlaps(node, d.cache_address, d.cache_address + d.cache.size());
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

OperationScope::OperationScope(Engine& engine) : engine_(engine) {
    engine_.lock.Lock();
    if (engine_.operations++ == 0) engine_.steps = 0;
}

OperationScope::~OperationScope() {
    try {
        engine_.PostChanges();
    } catch (...) {
        // Out of memory while posting: the changes stay unannounced, the map stays usable.
        engine_.pending_changes.clear();
        engine_.pending_set.clear();
    }
    --engine_.operations;
    engine_.lock.Unlock();
}

}  // namespace genicam::detail
