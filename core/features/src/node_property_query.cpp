// Reading every fact of one node into a role map: which roles a node of each kind has, the
// value types they carry, the enumeration lists, the area-of-interest text, and the sweep of a
// selector's entries into a SelectorBlock.
#include <QByteArray>
#include <QStringList>
#include <QVariantMap>

#include "libkelvane/features/feature.h"
#include "libkelvane/features/properties_cache.h"
#include "torv/core/nodes.h"
#include "utilx/log/logging_journal.h"

namespace libkelvane {
namespace {

using torv::core::nodes::NodeAccessStatus;
using torv::core::nodes::NodeIncrementType;
using torv::core::nodes::NodeType;
namespace nodes = torv::core::nodes;

QString text(const std::string& value) {
    return QString::fromUtf8(value.data(), static_cast<int>(value.size()));
}

template <typename Typed>
std::shared_ptr<Typed> downcast(const std::shared_ptr<nodes::Node>& node, const char* failure) {
    auto typed = std::dynamic_pointer_cast<Typed>(node);
    if (!typed) {
        throw std::runtime_error(failure);
    }
    return typed;
}

std::shared_ptr<nodes::IntegerNode> asInteger(const std::shared_ptr<nodes::Node>& node) {
    return downcast<nodes::IntegerNode>(node, "Couldn't downcast to IntegerNode. This shouldn't ever happen.");
}
std::shared_ptr<nodes::BooleanNode> asBoolean(const std::shared_ptr<nodes::Node>& node) {
    return downcast<nodes::BooleanNode>(node, "Couldn't downcast to BooleanNode. This shouldn't ever happen.");
}
std::shared_ptr<nodes::FloatNode> asFloat(const std::shared_ptr<nodes::Node>& node) {
    return downcast<nodes::FloatNode>(node, "Couldn't downcast to FloatNode. This shouldn't ever happen.");
}
std::shared_ptr<nodes::StringNode> asString(const std::shared_ptr<nodes::Node>& node) {
    return downcast<nodes::StringNode>(node, "Couldn't downcast to StringNode. This shouldn't ever happen.");
}
std::shared_ptr<nodes::RegisterNode> asRegister(const std::shared_ptr<nodes::Node>& node) {
    return downcast<nodes::RegisterNode>(node, "Couldn't downcast to RegisterNode. This shouldn't ever happen.");
}
std::shared_ptr<nodes::EnumerationNode> asEnumeration(const std::shared_ptr<nodes::Node>& node) {
    return downcast<nodes::EnumerationNode>(node,
                                            "Couldn't downcast to EnumerationNode. This shouldn't ever happen.");
}
std::shared_ptr<nodes::EnumerationEntryNode> asEntry(const std::shared_ptr<nodes::Node>& node) {
    return downcast<nodes::EnumerationEntryNode>(
        node, "Couldn't downcast to EnumerationEntryNode. This shouldn't ever happen.");
}

bool unavailable(NodeAccessStatus status) {
    return status == NodeAccessStatus::NotImplemented || status == NodeAccessStatus::NotAvailable;
}

QString areaOfInterest(const torv::core::NodeMap& map) {
    const qlonglong offsetX = map.FindNode<nodes::IntegerNode>("OffsetX")->Value();
    const qlonglong offsetY = map.FindNode<nodes::IntegerNode>("OffsetY")->Value();
    const qlonglong width = map.FindNode<nodes::IntegerNode>("Width")->Value();
    const qlonglong height = map.FindNode<nodes::IntegerNode>("Height")->Value();
    return QString("[(%1,%2), %3 x %4]").arg(offsetX).arg(offsetY).arg(width).arg(height);
}

QByteArray registerContents(const std::shared_ptr<nodes::Node>& node, const QMap<int, QVariant>& map) {
    const int length = map.contains(Feature::LengthRole) ? map.value(Feature::LengthRole).toInt() : 0;
    const int count = length < 5 ? std::max(length, 0) : 4;
    if (count == 0) {
        return {};
    }
    std::vector<uint8_t> bytes = asRegister(node)->Read(static_cast<size_t>(count));
    bytes.resize(static_cast<size_t>(count), 0);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), count);
}

void storeTypeFacts(const std::shared_ptr<nodes::Node>& node, NodeType type, const torv::core::NodeMap& map,
                    QMap<int, QVariant>& roles) {
    switch (type) {
        case NodeType::Integer: {
            auto integer = asInteger(node);
            roles.insert(Feature::MinimumRole, qlonglong(integer->Minimum()));
            roles.insert(Feature::MaximumRole, qlonglong(integer->Maximum()));
            const NodeIncrementType increment = integer->IncrementType();
            if (increment == NodeIncrementType::Fixed) {
                roles.insert(Feature::IncrementRole, qlonglong(integer->Increment()));
            } else if (increment == NodeIncrementType::None || increment == NodeIncrementType::List) {
                roles.insert(Feature::IncrementRole, int(1));
            }
            roles.insert(Feature::HasIncrementRole, true);
            roles.insert(Feature::UnitRole, text(integer->Unit()));
            roles.insert(Feature::RepresentationRole, QVariant::fromValue(integer->Representation()));
            roles.insert(Feature::EntryDisplayNamesRole, QStringList());
            roles.insert(Feature::UnavailableEntryDisplayNamesRole, QStringList());
            break;
        }
        case NodeType::Float: {
            auto floating = asFloat(node);
            roles.insert(Feature::MinimumRole, floating->Minimum());
            roles.insert(Feature::MaximumRole, floating->Maximum());
            const NodeIncrementType increment = floating->IncrementType();
            if (increment == NodeIncrementType::Fixed) {
                roles.insert(Feature::IncrementRole, floating->Increment());
            } else if (increment == NodeIncrementType::None || increment == NodeIncrementType::List) {
                roles.insert(Feature::IncrementRole, 0.01);
            }
            roles.insert(Feature::HasIncrementRole, true);
            roles.insert(Feature::UnitRole, text(floating->Unit()));
            roles.insert(Feature::RepresentationRole, QVariant::fromValue(floating->Representation()));
            roles.insert(Feature::DisplayNotationRole, QVariant::fromValue(floating->DisplayNotation()));
            roles.insert(Feature::DisplayPrecisionRole, qlonglong(floating->DisplayPrecision()));
            roles.insert(Feature::EntryDisplayNamesRole, QStringList());
            roles.insert(Feature::UnavailableEntryDisplayNamesRole, QStringList());
            break;
        }
        case NodeType::String:
            roles.insert(Feature::LengthRole, qlonglong(asString(node)->MaximumLength()));
            break;
        case NodeType::Register: {
            auto reg = asRegister(node);
            roles.insert(Feature::AddressRole, qlonglong(reg->Address()));
            roles.insert(Feature::LengthRole, qlonglong(reg->Length()));
            break;
        }
        case NodeType::Category:
            if (node->Name() == "AOI") {
                roles.insert(Feature::ValueRole, areaOfInterest(map));
            }
            break;
        case NodeType::Enumeration: {
            auto enumeration = asEnumeration(node);
            QStringList symbolic, display, unavailableDisplay, toolTips, descriptions;
            for (const auto& entry : enumeration->Entries()) {
                symbolic.append(text(entry->SymbolicValue()));
                display.append(text(entry->DisplayName()));
                toolTips.append(text(entry->ToolTip()));
                descriptions.append(text(entry->Description()));
                if (unavailable(entry->AccessStatus())) {
                    unavailableDisplay.append(text(entry->DisplayName()));
                }
            }
            roles.insert(Feature::EntrySymbolicNamesRole, symbolic);
            roles.insert(Feature::EntryDisplayNamesRole, display);
            roles.insert(Feature::UnavailableEntryDisplayNamesRole, unavailableDisplay);
            roles.insert(Feature::EntryToolTipsRole, toolTips);
            roles.insert(Feature::EntryDescriptionsRole, descriptions);
            if (auto current = enumeration->CurrentEntry()) {
                roles.insert(Feature::CurrentEntrySymbolicRole, text(current->SymbolicValue()));
                roles.insert(Feature::ValueTextRole, text(current->DisplayName()));
            }
            break;
        }
        case NodeType::EnumerationEntry:
            roles.insert(Feature::ValueRole, qlonglong(asEntry(node)->Value()));
            break;
        default:
            break;
    }
}

SelectedNodeData selectedNodeData(const std::shared_ptr<nodes::Node>& node, NodeAccessStatus status) {
    SelectedNodeData data;
    data.accessStatus = QVariant::fromValue(status);
    switch (node->Type()) {
        case NodeType::Integer: {
            auto integer = asInteger(node);
            data.minimum = qlonglong(integer->Minimum());
            data.maximum = qlonglong(integer->Maximum());
            data.value = qlonglong(integer->Value());
            const NodeIncrementType increment = integer->IncrementType();
            if (increment == NodeIncrementType::Fixed) {
                data.increment = qlonglong(integer->Increment());
            } else if (increment == NodeIncrementType::None || increment == NodeIncrementType::List) {
                data.increment = int(1);
            }
            break;
        }
        case NodeType::Float: {
            auto floating = asFloat(node);
            data.minimum = floating->Minimum();
            data.maximum = floating->Maximum();
            data.value = floating->Value();
            const NodeIncrementType increment = floating->IncrementType();
            if (increment == NodeIncrementType::Fixed) {
                data.increment = floating->Increment();
            } else if (increment == NodeIncrementType::None || increment == NodeIncrementType::List) {
                data.increment = 0.01;
            }
            break;
        }
        case NodeType::Boolean:
            data.value = asBoolean(node)->Value();
            break;
        case NodeType::String: {
            auto string = asString(node);
            data.maximum = qlonglong(string->MaximumLength());
            data.value = text(string->Value());
            break;
        }
        default:
            break;
    }
    return data;
}

}  // namespace

bool PropertiesCache::sweepSelector(QMap<int, QVariant>& map, const std::shared_ptr<nodes::Node>& selector) {
    auto enumeration = asEnumeration(selector);

    // The sweep's own selector writes must not reach this cache: it stops listening first and
    // listens again whichever way the sweep ends.
    registerCallback(false);
    struct Relisten {
        PropertiesCache* cache;
        ~Relisten() {
            try {
                cache->registerCallback(true);
            } catch (...) {
                // The node map is gone; there is nothing left to listen to.
            }
        }
    } relisten{this};

    const auto original = enumeration->CurrentEntry();
    const int64_t originalValue = original ? original->Value() : 0;
    // Views write "Gain" under whatever entry the camera stands on, so the selector goes back to
    // the entry it had on every path, a failed sweep included.
    struct Restore {
        std::shared_ptr<nodes::EnumerationNode> selector;
        bool armed;
        int64_t value;
        ~Restore() {
            if (!armed) {
                return;
            }
            try {
                selector->SetCurrentEntry(value);
            } catch (...) {
                // Nothing better is left to do than leave it where it is.
            }
        }
    } restore{enumeration, static_cast<bool>(original), originalValue};

    SelectorBlock block;
    for (const auto& entry : enumeration->Entries()) {
        if (unavailable(entry->AccessStatus())) {
            continue;
        }
        enumeration->SetCurrentEntry(entry->Value());
        SelectorBlock::EntryBlock entryBlock;
        for (const auto& selected : selector->SelectedNodes()) {
            const NodeAccessStatus status = selected->AccessStatus();
            if (unavailable(status)) {
                continue;
            }
            entryBlock.features.insert(text(selected->Name()), selectedNodeData(selected, status));
        }
        block.entries.insert(text(entry->SymbolicValue()), entryBlock);
    }
    map.insert(Feature::SelectorBlockRole, QVariant::fromValue(block));
    return true;
}

QMap<int, QVariant> PropertiesCache::queryProperties() {
    registerFeatureMetaTypes();
    // A failure to lock leaves the query: the caller learns that the node map is unusable.
    const auto lock = nodeMap_->Lock();
    QMap<int, QVariant> map;
    try {
        const std::shared_ptr<nodes::Node>& node = node_;
        map.insert(Feature::NameRole, text(node->Name()));
        map.insert(Feature::DisplayNameRole, text(node->DisplayName()));
        map.insert(Feature::DescriptionRole, text(node->Description()));
        map.insert(Feature::ToolTipRole, text(node->ToolTip()));
        map.insert(Feature::VisibilityRole, QVariant::fromValue(node->Visibility()));
        const NodeAccessStatus status = node->AccessStatus();
        map.insert(Feature::AccessStatusRole, QVariant::fromValue(status));
        map.insert(Feature::TypeRole, QVariant::fromValue(node->Type()));
        map.insert(Feature::CachingModeRole, QVariant::fromValue(node->CachingMode()));
        map.insert(Feature::PollingTimeRole, qlonglong(node->PollingTime()));

        const bool readable = status == NodeAccessStatus::ReadOnly || status == NodeAccessStatus::ReadWrite;
        map.insert(Feature::ImplementedRole, status != NodeAccessStatus::NotImplemented);
        map.insert(Feature::ReadableRole, readable);
        map.insert(Feature::WriteableRole,
                   status == NodeAccessStatus::WriteOnly || status == NodeAccessStatus::ReadWrite);
        if (unavailable(status)) {
            return map;
        }

        storeTypeFacts(node, node->Type(), *nodeMap_, map);

        if (readable) {
            switch (node->Type()) {
                case NodeType::Integer: map.insert(Feature::ValueRole, qlonglong(asInteger(node)->Value())); break;
                case NodeType::Boolean: map.insert(Feature::ValueRole, asBoolean(node)->Value()); break;
                case NodeType::Float: map.insert(Feature::ValueRole, asFloat(node)->Value()); break;
                case NodeType::String: map.insert(Feature::ValueRole, text(asString(node)->Value())); break;
                case NodeType::Register: map.insert(Feature::ValueRole, registerContents(node, map)); break;
                case NodeType::Category:
                    if (node->Name() == "AOI") {
                        map.insert(Feature::ValueRole, areaOfInterest(*nodeMap_));
                    }
                    break;
                case NodeType::Enumeration: {
                    auto current = asEnumeration(node)->CurrentEntry();
                    map.insert(Feature::ValueRole, current ? text(current->SymbolicValue()) : QString());
                    if (selectorNames_.contains(map.value(Feature::NameRole).toString()) &&
                        !node->SelectedNodes().empty() && status == NodeAccessStatus::ReadWrite) {
                        sweepSelector(map, node);
                    }
                    break;
                }
                case NodeType::EnumerationEntry:
                    map.insert(Feature::ValueRole, qlonglong(asEntry(node)->Value()));
                    break;
                default:
                    break;
            }
        }
        querySelectorNode(map);
    } catch (const std::exception& failure) {
        utilx::log::LoggingJournal::Instance().Log(
            std::string("Couldn't update value: ") + failure.what(),
            sourceTag_ + " " + map.value(Feature::NameRole).toString().toStdString(), "", "",
            utilx::log::Level::Warning, utilx::StatusCode::Success);
    }
    return map;
}

void PropertiesCache::querySelectorNode(QMap<int, QVariant>& map) const {
    const auto selecting = node_->SelectingNodes();
    if (selecting.empty()) {
        return;
    }
    const std::shared_ptr<nodes::Node>& selector = selecting.front();
    QVariantMap info;
    info.insert("Name", text(selector->Name()));
    const NodeType type = selector->Type();
    if (type == NodeType::Enumeration) {
        auto current = asEnumeration(selector)->CurrentEntry();
        info.insert("Value", current ? text(current->SymbolicValue()) : QString());
    } else if (type == NodeType::Integer) {
        info.insert("Value", qlonglong(asInteger(selector)->Value()));
    } else {
        throw std::runtime_error("Detected GenICam GenAPI standard violation! Node of type '" + nodes::ToString(type) +
                                 "' cannot be a selector!");
    }
    map.insert(Feature::SelectorInfoRole, info);
}

}  // namespace libkelvane
