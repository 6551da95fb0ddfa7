/*
 * Wraps one camera feature, or just a name, as a tree node and turns its raw values into the texts
 * shown and edited. Reads come in with tree role numbers, which are translated to feature role
 * numbers before the feature is asked; change notices take the opposite path and leave as
 * dataChanged. Display and edit texts share one formatter except for floats, where the edit text
 * has to stay parseable. Values are not cached here, so each read goes to the feature. A node sits
 * in its parent's row list and is also its QObject child, and deleting a node does not take it out
 * of that list.
 */
#include "property_tree_item.h"

#include <QLocale>

#include <libkelvane/features/feature.h>
#include <libkelvane/features/feature_meta_types.h>
#include <utilx/log/logging_journal.h>
#include <utilx/network/mac_address.h>

#include "description_builder.h"

using libkelvane::Feature;
using torv::core::nodes::NodeDisplayNotation;
using torv::core::nodes::NodeRepresentation;
using torv::core::nodes::NodeType;

namespace {

// Accepts the representation as the registered enum type or as a plain number. A value that
// converts to neither counts as Linear. The number is not range-checked, so an unknown one ends in
// the default branch of displayRoleData() and prints as decimal.
NodeRepresentation representationOf(const QVariant& value) {
    if (value.userType() == qMetaTypeId<NodeRepresentation>()) {
        return value.value<NodeRepresentation>();
    }
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok ? static_cast<NodeRepresentation>(number) : NodeRepresentation::Linear;
}

int intOr(const QVariant& value, int fallback) {
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok ? number : fallback;
}

QString ipv4Text(qint64 value) {
    if (value == 0) {
        return QStringLiteral("0.0.0.0");
    }
    const auto address = static_cast<quint32>(value);
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

}  // namespace

// Roles below MinimumRole have the same number on both sides, and from there on the feature's
// number is one higher: 269 stays 269, 270 becomes 271. The roles in the switch lie inside these
// ranges, so they must be refused before the range checks.
int PropertyTreeItem::featureRoleFor(int treeRole) {
    switch (treeRole) {
        case ToolTipRole:
        case EntryDescriptionsRole:
        case SelectorInfoRole:
        case CachingModeRole:
        case PollingTimeRole:
        case PublishChangesRole:
            return 0;
        default: break;
    }
    if (treeRole >= ReadableRole && treeRole < MinimumRole) {
        return treeRole;
    }
    if (treeRole >= MinimumRole && treeRole <= AsyncNodeAccessRole) {
        return treeRole + 1;
    }
    return 0;
}

// Reverses the shift of featureRoleFor(), so feature role 271 is passed on as 270. The refused
// roles are not the same in both directions: a changed value text is dropped here although data()
// answers it. A new role has to be considered in both functions.
int PropertyTreeItem::treeRoleForChange(int featureRole) {
    switch (featureRole) {
        case Feature::SelectorBlockRole:
        case Feature::UnavailableEntrySymbolicNamesRole:
        case Feature::CurrentEntrySymbolicRole:
        case Feature::ValueTextRole:
        case Feature::UnavailableEntryDisplayNamesRole:
        case Feature::PublishChangesRole:
            return 0;
        default: break;
    }
    if (featureRole >= Feature::ReadableRole && featureRole < Feature::SelectorBlockRole) {
        return featureRole;
    }
    if (featureRole > Feature::SelectorBlockRole && featureRole <= Feature::AsyncNodeAccessRole) {
        return featureRole - 1;
    }
    return 0;
}

PropertyTreeItem::PropertyTreeItem(const QString& displayName, PropertyTreeItem* parent)
    : QObject(parent), displayName_(displayName), parent_(parent) {}

PropertyTreeItem::PropertyTreeItem(Feature* feature, PropertyTreeItem* parent)
    : QObject(parent),
      displayName_(feature->data(Feature::DisplayNameRole).toString()),
      parent_(parent),
      feature_(feature) {
    // Needs a non-null parent, unlike the grouping constructor, which leaves the appending to its
    // caller. Appending a feature row a second time would list it twice and have it deleted twice.
    parent_->appendChild(this);
    connect(feature_, &Feature::dataChanged, this, &PropertyTreeItem::onFeatureChanged);
}

PropertyTreeItem::~PropertyTreeItem() {
    // Children go in row order; taking them out first keeps a child's row() from looking at a
    // list that is being torn down.
    const QList<PropertyTreeItem*> children = children_;
    children_.clear();
    // Each child's destructor does the same for its own children, so the whole subtree goes. A
    // deleted child also leaves its QObject parent, so QObject's own cleanup does not meet it
    // again.
    qDeleteAll(children);
    // Changes of the feature still queued for this item go with it, unread: their arguments
    // were made in the thread that wrote the feature, so they are taken over like a slot's.
    Feature::DataChangedGate().receive();
}

void PropertyTreeItem::appendChild(PropertyTreeItem* child) { children_.append(child); }

int PropertyTreeItem::childCount() const { return children_.size(); }

PropertyTreeItem* PropertyTreeItem::child(int row) const {
    return row >= 0 && row < children_.size() ? children_.at(row) : nullptr;
}

// Searches the parent's list each time, so the result stays right after rows are removed. It is -1
// while the item is not in the list, as for a grouping row not yet appended;
// PropertyTreeModel::onDataChanged() relies on that.
int PropertyTreeItem::row() const {
    if (parent_ == nullptr) {
        return 0;
    }
    return parent_->children_.indexOf(const_cast<PropertyTreeItem*>(this));
}

PropertyTreeItem* PropertyTreeItem::parent() const { return parent_; }

bool PropertyTreeItem::removeChildren(int position, int count) {
    if (position < 0 || position + count > children_.size()) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        // The rows after it move up with each removal, so the same position is taken every time.
        // The item leaves the list before it is deleted, so no dangling pointer stays behind.
        delete children_.takeAt(position);
    }
    return true;
}

QVariant PropertyTreeItem::data(int role) const {
    // The type and the HTML description are made here, not read under a feature role, so both are
    // handled before the translation. The type comes before the feature check and is therefore
    // answered for a grouping row too.
    if (role == TypeRole) {
        return static_cast<int>(getInterfaceType());
    }
    if (feature_ == nullptr) {
        return {};
    }
    if (role == DescriptionRole) {
        return DescriptionBuilder::buildDescription(feature_);
    }
    const int featureRole = featureRoleFor(role);
    if (featureRole == 0) {
        utilx::log::LoggingJournal::Instance().Log(std::to_string(role), "Unknown Role", "", "",
                                                   utilx::log::Level::Warning, utilx::StatusCode{});
        return {};
    }
    return feature_->data(featureRole);
}

// Reads feature_ without a check, so callers must test hasNode() first. The unit is not part of
// the text; the model adds it for display only.
QVariant PropertyTreeItem::displayRoleData() const {
    const QVariant value = feature_->data(Feature::ValueRole);
    if (!value.isValid()) {
        return {};
    }
    switch (feature_->getInterfaceType()) {
        case NodeType::Integer: {
            const qint64 number = value.toLongLong();
            switch (representationOf(feature_->data(Feature::RepresentationRole))) {
                case NodeRepresentation::HexNumber:
                    // Only the digits are put in upper case, so 255 reads "0xFF" and not "0XFF".
                    return QStringLiteral("0x") + QString::number(number, 16).toUpper();
                case NodeRepresentation::IPV4Address:
                    return ipv4Text(number);
                case NodeRepresentation::MACAddress:
                    return QString::fromStdString(
                               utilx::network::MacAddress::FromHostEndianNumber(value.toULongLong()).ToString())
                        .toUpper();
                default:
                    return QString::number(number);
            }
        }
        case NodeType::Float: {
            const int notation = intOr(feature_->data(Feature::DisplayNotationRole), 0);
            // Precision counts the digits after the decimal point in both notations. With
            // precision 2, 1234.5 has two decimals in fixed notation and an exponent form with two
            // decimals in scientific. A missing precision gives no decimals.
            const auto precision = static_cast<short>(intOr(feature_->data(Feature::DisplayPrecisionRole), 0));
            // The system locale's grouping stays: it is a display text, never parsed back.
            QLocale locale = QLocale::system();
            locale.setNumberOptions(QLocale::RejectGroupSeparator);
            return locale.toString(value.toDouble(),
                                   notation == static_cast<int>(NodeDisplayNotation::Scientific) ? 'e' : 'f', precision);
        }
        case NodeType::Enumeration:
            return feature_->data(Feature::ValueTextRole);
        default:
            return value;
    }
}

// Like displayRoleData(), needs a feature. Integers keep their representation, so the editor of a
// hexadecimal node receives "0xFF" and not 255. Types without an edit text, such as booleans and
// commands, give an invalid value.
QVariant PropertyTreeItem::editRoleData() const {
    switch (feature_->getInterfaceType()) {
        case NodeType::Integer:
        case NodeType::String:
        case NodeType::Register:
        case NodeType::Enumeration:
            return displayRoleData();
        case NodeType::Float: {
            const QVariant value = feature_->data(Feature::ValueRole);
            if (!value.isValid()) {
                return {};
            }
            const int notation = intOr(feature_->data(Feature::DisplayNotationRole), 0);
            const auto precision = static_cast<short>(intOr(feature_->data(Feature::DisplayPrecisionRole), 0));
            // The C locale, without grouping, so that the editor parses it back.
            return QString::number(value.toDouble(),
                                   notation == static_cast<int>(NodeDisplayNotation::Scientific) ? 'e' : 'f', precision);
        }
        default:
            return {};
    }
}

QString PropertyTreeItem::getDisplayName() const { return displayName_; }

QString PropertyTreeItem::getToolTip() const {
    return feature_ != nullptr ? feature_->data(Feature::ToolTipRole).toString() : QString();
}

bool PropertyTreeItem::hasNode() const { return feature_ != nullptr; }

bool PropertyTreeItem::isWriteable() const {
    return feature_ != nullptr && feature_->data(Feature::WriteableRole).toBool();
}

// A grouping row reports Integer because it has no type of its own, so hasNode() must be asked
// before the type is used to tell rows apart.
NodeType PropertyTreeItem::getInterfaceType() const {
    return feature_ != nullptr ? feature_->getInterfaceType() : NodeType::Integer;
}

bool PropertyTreeItem::setData(const QVariant& value) { return feature_ != nullptr && feature_->setData(value); }

void PropertyTreeItem::addData(const QVariant& value) {
    if (feature_ != nullptr) {
        feature_->addData(value);
    }
}

// With no feature there is nothing to hand over, which counts as success, whereas setData()
// reports failure in that case.
bool PropertyTreeItem::submit() { return feature_ == nullptr || feature_->submit(); }

bool PropertyTreeItem::useAsyncNodeAccess() const { return feature_ != nullptr && feature_->useAsyncNodeAccess(); }

void PropertyTreeItem::setAsyncNodeAccess(bool enabled) {
    if (feature_ != nullptr) {
        feature_->setAsyncNodeAccess(enabled);
    }
}

void PropertyTreeItem::update() {
    if (feature_ != nullptr) {
        feature_->updateAsync(false);
    }
}

void PropertyTreeItem::onFeatureChanged(QString /*name*/, QVector<int> roles) {
    QVector<int> treeRoles;
    for (const int role : roles) {
        const int treeRole = treeRoleForChange(role);
        if (treeRole != 0) {
            treeRoles.append(treeRole);
        }
    }
    // Sent even when no role could be translated. Qt takes an empty role list to mean that any
    // role may have changed.
    emit dataChanged(this, treeRoles);
}
