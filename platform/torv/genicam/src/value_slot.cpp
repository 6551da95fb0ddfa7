#include "value_slot.h"

#include <sstream>

namespace genicam::detail {

ValueSlot ResolveSlot(Engine& e, const Node& n, CacheUse use) {
    NodeData& d = D(n);
    if (const Property* index_property = d.First("pIndex")) {
        const std::int64_t index = e.ReadInt(*index_property->ref, use);
        for (const Property* p : d.All("pValueIndexed"))
            if (ParseInt(*p->Attribute("Index")) == index) return {p->ref, nullptr};
        if (auto it = d.indexed_literals.find(index); it != d.indexed_literals.end()) return {nullptr, &it->second};
        if (const Property* p = d.First("pValueDefault")) return {p->ref, nullptr};
        if (d.Has("ValueDefault")) return {nullptr, &d.literal};
        throw Error(ErrorKind::NotAvailable,
                    "node '" + d.name + "' has no value for index " + std::to_string(index));
    }
    if (const Property* p = d.First("pValue")) return {p->ref, nullptr};
    if (d.Has("Value")) return {nullptr, &d.literal};
    throw Error(ErrorKind::Generic, "node '" + d.name + "' has no value");
}

bool HoldsOwnValue(NodeKind k) {
    return k == NodeKind::Integer || k == NodeKind::IntKey || k == NodeKind::AdvFeatureLock || k == NodeKind::Float;
}

Node* Forward(Engine& e, const Node& n) {
    const NodeKind k = D(n).kind;
    if (!HoldsOwnValue(k) && k != NodeKind::IntConverter && k != NodeKind::Converter) return nullptr;
    try {
        return ResolveSlot(e, n, CacheUse::UseCache).ref;
    } catch (const EvaluationCutShort&) {
        throw;
    } catch (const Error&) {
        return nullptr;
    }
}

std::vector<std::string> ValidValueTexts(const NodeData& d) {
    std::vector<std::string> texts;
    const Property* p = d.First("ValidValueSet");
    if (!p) return texts;
    std::stringstream stream(p->text);
    std::string item;
    while (std::getline(stream, item, ';')) texts.push_back(item);
    return texts;
}

}  // namespace genicam::detail
