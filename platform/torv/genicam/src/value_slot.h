#pragma once
// Where a value-carrying node keeps its value: another node (pValue, or the pValueIndexed /
// pValueDefault chosen by pIndex) or a literal of its own (Value, ValueIndexed, ValueDefault).

#include <string>
#include <vector>

#include "engine.h"

namespace genicam::detail {

struct ValueSlot {
    Node* ref = nullptr;
    std::string* literal = nullptr;
};

ValueSlot ResolveSlot(Engine& e, const Node& n, CacheUse use);

// Integer, Float and the legacy integer kinds keep or forward a value of their own.
bool HoldsOwnValue(NodeKind kind);
// The node a value-carrying node or converter forwards to, or null; its limits and
// increment are the defaults of the forwarding node.
Node* Forward(Engine& e, const Node& n);
// The entries of the ValidValueSet element ("1;2;4"), empty without one.
std::vector<std::string> ValidValueTexts(const NodeData& d);

}  // namespace genicam::detail
