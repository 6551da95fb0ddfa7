#pragma once
// Where a value-carrying node keeps its value: another node (pValue, or the pValueIndexed /
// pValueDefault chosen by pIndex) or a literal of its own (Value, ValueIndexed, ValueDefault).

#include <string>

#include "engine.h"

namespace genicam::detail {

struct ValueSlot {
    Node* ref = nullptr;
    std::string* literal = nullptr;
};

ValueSlot ResolveSlot(Engine& e, const Node& n, CacheUse use);

}  // namespace genicam::detail
