// Loading, lookup, ports, the lock, and the whole-map operations (chunks, events, polling).

#include "genicam/node_map.h"

#include <limits>

#include "builder.h"
#include "checked.h"
#include "description_source.h"
#include "dispatcher.h"
#include "engine.h"

namespace genicam {

using detail::D;
using detail::OperationScope;

NodeMap::NodeMap() = default;
NodeMap::~NodeMap() = default;

std::shared_ptr<NodeMap> NodeMap::FromDescription(const void* data, std::size_t size, const LoadLimits& limits) {
    std::shared_ptr<NodeMap> map(new NodeMap());
    map->engine_ = std::make_unique<detail::Engine>(*map);
    detail::BuildGraph(*map->engine_, detail::DescriptionText(data, size, limits), limits);
    return map;
}

std::shared_ptr<NodeMap> NodeMap::FromXml(std::string_view xml, const LoadLimits& limits) {
    return FromDescription(xml.data(), xml.size(), limits);
}

namespace {
bool IsDynamicPort(const Node& n) { return D(n).Has("ChunkID") || D(n).Has("EventID"); }
}  // namespace

std::shared_ptr<NodeMap> NodeMap::FromXml(std::string_view xml, std::shared_ptr<Port> port, const LoadLimits& limits) {
    auto map = FromXml(xml, limits);
    // The map is not handed out yet, so no one can be told of the change, and walking the
    // dependants of a port (every register) to announce it would cost a large share of the
    // load. Dropping every node's cached state is the whole of what the change needs here.
    detail::Engine& e = *map->engine_;
    for (const auto& node : e.nodes) {
        detail::NodeData& d = D(*node);
        if (node->Kind() == NodeKind::Port && !IsDynamicPort(*node)) d.port = port;
        d.cache_valid = false;
        d.int_value_valid = false;
        d.access_valid = false;
    }
    return map;
}

std::string NodeMap::ModelName() const { return engine_->model_name; }
std::string NodeMap::VendorName() const { return engine_->vendor_name; }
std::string NodeMap::SchemaVersion() const { return engine_->schema_version; }

std::size_t NodeMap::NodeCount() const { return engine_->nodes.size(); }

Node* NodeMap::GetNode(std::size_t index) const {
    if (index >= engine_->nodes.size())
        throw Error(ErrorKind::OutOfRange, "node index " + std::to_string(index) + " past the " +
                                               std::to_string(engine_->nodes.size()) + " nodes of the map");
    return engine_->nodes[index].get();
}

Node* NodeMap::FindNode(std::string_view name) const {
    Node* node = engine_->Find(name);
    if (!node) throw Error(ErrorKind::NotFound, "no node named '" + std::string(name) + "'");
    return node;
}

Node* NodeMap::TryFindNode(std::string_view name) const { return engine_->Find(name); }

namespace {


void Attach(detail::Engine& e, Node& port, std::shared_ptr<Port> connection) {
    D(port).port = std::move(connection);
    e.MarkChanged(port);
}

std::optional<std::uint64_t> HexId(const detail::NodeData& d, std::string_view element) {
    const detail::Property* p = d.First(element);
    if (!p) return std::nullopt;
    std::string text = p->text;
    if (text.rfind("0x", 0) != 0 && text.rfind("0X", 0) != 0) text = "0x" + text;
    auto v = detail::ParseInt(text);
    if (!v) return std::nullopt;
    return static_cast<std::uint64_t>(*v);
}

}  // namespace

void NodeMap::ConnectPort(std::string_view port_node_name, std::shared_ptr<Port> port) {
    Node* node = FindNode(port_node_name);
    if (node->Kind() != NodeKind::Port) detail::ThrowWrongKind(*node, "ConnectPort");
    OperationScope op(*engine_);
    Attach(*engine_, *node, std::move(port));
}

void NodeMap::ConnectPort(std::shared_ptr<Port> port) {
    OperationScope op(*engine_);
    for (const auto& node : engine_->nodes)
        if (node->Kind() == NodeKind::Port && !IsDynamicPort(*node)) Attach(*engine_, *node, port);
}

void NodeMap::Lock() { engine_->lock.Lock(); }

void NodeMap::Unlock() {
    if (!engine_->lock.Unlock()) throw Error(ErrorKind::Generic, "node map unlocked by a thread that does not hold it");
}

bool NodeMap::TryLock() { return engine_->lock.TryLock(); }

void NodeMap::UpdateChunks(const std::vector<ChunkData>& chunks) {
    OperationScope op(*engine_);
    for (const auto& node : engine_->nodes) {
        if (node->Kind() != NodeKind::Port) continue;
        detail::NodeData& d = D(*node);
        const auto id = HexId(d, "ChunkID");
        if (!id) continue;
        const ChunkData* match = nullptr;
        for (const ChunkData& chunk : chunks)
            if (chunk.id == *id) match = &chunk;
        if (!match && !d.is_attached) continue;
        if (match) {
            if (match->size > 0 && !match->data) throw Error(ErrorKind::InvalidArgument, "chunk without data");
            d.attached.assign(match->data, match->data + match->size);
        } else {
            d.attached.clear();
        }
        d.is_attached = match != nullptr;
        engine_->MarkChanged(*node);
    }
}

void NodeMap::UpdateEvent(std::uint64_t event_id, const void* data, std::size_t size) {
    if (size > 0 && !data) throw Error(ErrorKind::InvalidArgument, "event without data");
    OperationScope op(*engine_);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (const auto& node : engine_->nodes) {
        if (node->Kind() != NodeKind::Port) continue;
        detail::NodeData& d = D(*node);
        if (HexId(d, "EventID") != event_id) continue;
        d.attached.assign(bytes, bytes + size);
        d.is_attached = true;
        engine_->MarkChanged(*node);
    }
}

void NodeMap::PollNodes(std::int64_t elapsed_ms) {
    if (elapsed_ms <= 0) return;
    OperationScope op(*engine_);
    for (Node* node : engine_->polled) {
        detail::NodeData& d = D(*node);
        // A polling time near the type's end must not let the sum overflow: past it is past it.
        d.poll_elapsed = detail::CheckedAdd(d.poll_elapsed, elapsed_ms).value_or(std::numeric_limits<std::int64_t>::max());
        if (d.poll_elapsed < node->PollingTime()) continue;
        d.poll_elapsed = 0;
        engine_->steps = 0;  // each polled node gets the budget of an operation of its own
        if (engine_->Condition(d.First("pBlockPolling"), false)) continue;
        // Compared with what a reader last had: the cached value, or, where the value comes
        // past every cache, what the previous poll found. A fresh read an instant before the
        // poll's own would hide any change made since the previous poll.
        const std::uint64_t unsettled = engine_->unsettled;
        std::string before = engine_->Fingerprint(*node);
        if (engine_->unsettled != unsettled && d.poll_found) before = *d.poll_found;
        engine_->InvalidateInputs(*node);
        std::string after = engine_->Fingerprint(*node);
        const bool changed = after != before;
        d.poll_found = std::move(after);
        if (changed) engine_->MarkChanged(*node);
    }
}

void NodeMap::InvalidateAll() {
    OperationScope op(*engine_);
    for (const auto& node : engine_->nodes) D(*node).cache_valid = false;
    engine_->DropAllDerived();
}

void NodeMap::FlushCallbacks() { engine_->dispatcher->Flush(); }

}  // namespace genicam
