// Invalidation and change recording: a write or an update marks the node and everything that
// follows it; the marks are posted as notifications when the public operation ends.

#include <algorithm>
#include <limits>
#include <sstream>
#include <unordered_set>

#include "dispatcher.h"
#include "engine.h"
#include "value_slot.h"

namespace genicam::detail {

void Engine::MarkChanged(Node& n) {
    // Everything that follows n loses what it cached or kept.
    std::vector<Node*> stack{&n};
    std::unordered_set<Node*> reached{&n};
    while (!stack.empty()) {
        Node* current = stack.back();
        stack.pop_back();
        NodeData& d = D(*current);
        if (current != &n) d.cache_valid = false;
        d.int_value_valid = false;
        d.access_valid = false;
        for (Node* next : d.dependants)
            if (reached.insert(next).second) stack.push_back(next);
    }
    // Announced are the ones whose value can have changed: a node that takes its value from
    // the entry its selector picks does not follow the values of the other entries.
    stack.push_back(&n);
    std::unordered_set<Node*> announced{&n};
    while (!stack.empty()) {
        Node* current = stack.back();
        stack.pop_back();
        if (pending_set.insert(current).second) pending_changes.push_back(current);
        for (Node* next : D(*current).dependants)
            if (!announced.count(next) && !FollowsOtherEntry(*next, *current, reached)) {
                announced.insert(next);
                stack.push_back(next);
            }
    }
}

// True when `input` is only the value of a selector entry of `node` and the selector, which
// this change left alone, picks another entry.
bool Engine::FollowsOtherEntry(const Node& node, const Node& input, const std::unordered_set<Node*>& reached) {
    const NodeData& d = D(node);
    if (std::find(d.entry_values.begin(), d.entry_values.end(), &input) == d.entry_values.end()) return false;
    const Property* index = d.First("pIndex");
    if (!index || reached.count(index->ref)) return false;
    try {
        return ResolveSlot(*this, node, CacheUse::UseCache).ref != &input;
    } catch (const Error&) {
        return false;  // unknown entry: announce
    }
}

void Engine::InvalidateInputs(Node& n) {
    std::vector<Node*> stack{&n};
    std::vector<Node*> dropped;
    std::unordered_set<Node*> seen{&n};
    while (!stack.empty()) {
        Node* current = stack.back();
        stack.pop_back();
        D(*current).cache_valid = false;
        dropped.push_back(current);
        for (Node* next : D(*current).inputs)
            if (seen.insert(next).second) stack.push_back(next);
    }
    // Other nodes may follow the same inputs; their kept results must not outlive the caches.
    DropDerived(dropped);
}

void Engine::DropDerived(const std::vector<Node*>& from) {
    std::vector<Node*> stack(from);
    std::unordered_set<Node*> seen(from.begin(), from.end());
    while (!stack.empty()) {
        NodeData& d = D(*stack.back());
        stack.pop_back();
        d.int_value_valid = false;
        d.access_valid = false;
        for (Node* next : d.dependants)
            if (seen.insert(next).second) stack.push_back(next);
    }
}

void Engine::DropAllDerived() {
    for (const auto& node : nodes) {
        NodeData& d = D(*node);
        d.int_value_valid = false;
        d.access_valid = false;
    }
}

// Registers that share bytes with a written one (bit fields of one register, overlapping
// blocks) have changed too, although no reference links them.
// `address` is where the bytes went, checked by the write to end inside the address space.
void Engine::InvalidateRegistersOverlapping(const Node& written, std::uint64_t address,
                                            const std::vector<std::uint8_t>& bytes) {
    auto sharing = registers_by_port.find(PortOf(written));
    if (sharing == registers_by_port.end()) return;
    const PortRegisters& list = sharing->second;
    const std::uint64_t begin = address;
    const std::uint64_t end = begin + bytes.size();
    auto overlaps = [&](Node* node, std::uint64_t b, std::uint64_t e) {
        if (node == &written || e <= begin || b >= end) return;
        if (TakeOverlappingBytes(*node, begin, bytes)) return;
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

// A cached neighbour whose own value the written bytes leave as it was (the other field of a
// shared register, bytes written unchanged) takes the bytes into its cache and is not
// announced. Without cached bytes there is nothing to compare with: false.
bool Engine::TakeOverlappingBytes(Node& node, std::uint64_t begin, const std::vector<std::uint8_t>& bytes) {
    NodeData& d = D(node);
    if (!d.cache_valid) return false;
    const std::uint64_t from = std::max(begin, d.cache_address);
    const std::uint64_t to = std::min(begin + bytes.size(), d.cache_address + d.cache.size());
    if (from >= to) return true;
    std::vector<std::uint8_t> merged = d.cache;
    std::copy(bytes.begin() + std::ptrdiff_t(from - begin), bytes.begin() + std::ptrdiff_t(to - begin),
              merged.begin() + std::ptrdiff_t(from - d.cache_address));
    bool same = merged == d.cache;
    if (!same && (d.kind == NodeKind::MaskedIntReg || d.kind == NodeKind::StructEntry)) {
        try {
            same = DecodeRegisterInt(node, merged) == DecodeRegisterInt(node, d.cache);
        } catch (const Error&) {
            same = false;
        }
    }
    if (same) d.cache.swap(merged);
    return same;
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
    // Every digit: a float step below the stream's default six would go unnoticed.
    text.precision(std::numeric_limits<double>::max_digits10);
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
