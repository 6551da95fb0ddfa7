/*
 * Presents the feature trees to Qt views by storing a PropertyTreeItem pointer in each index, with
 * an invisible root item standing for the invalid index. Filling walks each feature tree
 * recursively and connects every feature row to onDataChanged(), which turns an item's notice into
 * one for both columns of its row. Writes go either straight to the feature or, with asynchronous
 * access, are added to it and wait for submit(). Items hold plain pointers to features, so the
 * model must be cleared or refilled before the features are destroyed.
 */
#include "property_tree_model.h"

#include <libkelvane/features/feature.h>
#include <libkelvane/features/features.h>

#include "property_tree_item.h"

using libkelvane::Feature;
using libkelvane::Features;
using torv::core::nodes::NodeType;

namespace {

// Builds the text of the value column; the item must have a feature. The access status is looked
// at first, so a node with status 1 shows "NA" whatever value it still holds.
QString valueText(const PropertyTreeItem& item) {
    if (item.data(PropertyTreeItem::AccessStatusRole).toInt() == 1) {
        return QStringLiteral("NA");
    }
    const QVariant display = item.displayRoleData();
    const QString unit = item.data(PropertyTreeItem::UnitRole).toString();
    switch (item.getInterfaceType()) {
        case NodeType::Integer:
        case NodeType::Float:
            return unit.isEmpty() ? display.toString() : display.toString() + QLatin1Char(' ') + unit;
        case NodeType::Register: {
            QString text;
            for (const char byte : display.toByteArray()) {
                // Two digits and a space per byte, so the bytes 0x0A 0xFF give "0a ff " with the
                // space at the end. The cast keeps a byte above 0x7F from being taken as negative
                // where char is signed.
                text += QStringLiteral("%1 ").arg(static_cast<quint8>(byte), 2, 16, QLatin1Char('0'));
            }
            return text;
        }
        default:
            return display.toString();
    }
}

}  // namespace

PropertyTreeModel::PropertyTreeModel(QObject* parent)
    : QAbstractItemModel(parent), rootItem_(new PropertyTreeItem(QStringLiteral("rootItem"), nullptr)) {
    populateFeatures(QList<Features*>());
}

PropertyTreeModel::~PropertyTreeModel() {
    // Goes through a model reset, so attached views drop their indexes before the items are
    // deleted. The root item has no QObject parent and must be deleted by hand.
    clearModel();
    delete rootItem_;
}

PropertyTreeItem* PropertyTreeModel::itemFor(const QModelIndex& index) const {
    return index.isValid() ? static_cast<PropertyTreeItem*>(index.internalPointer()) : rootItem_;
}

QModelIndex PropertyTreeModel::index(int row, int column, const QModelIndex& parent) const {
    // Checks row and column against rowCount() and columnCount(), which also keeps children away
    // from any parent index outside column 0.
    if (!hasIndex(row, column, parent)) {
        return {};
    }
    PropertyTreeItem* child = itemFor(parent)->child(row);
    return child != nullptr ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex PropertyTreeModel::parent(const QModelIndex& index) const {
    if (!index.isValid()) {
        return {};
    }
    PropertyTreeItem* parentItem = itemFor(index)->parent();
    // Top-level rows report an invalid parent, because the root item is never exposed as an index.
    // Other parents are given in column 0, the only column that has children.
    if (parentItem == nullptr || parentItem == rootItem_) {
        return {};
    }
    return createIndex(parentItem->row(), 0, parentItem);
}

int PropertyTreeModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0) {
        return 0;
    }
    return itemFor(parent)->childCount();
}

int PropertyTreeModel::columnCount(const QModelIndex& /*parent*/) const { return 2; }

QVariant PropertyTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    const PropertyTreeItem* item = itemFor(index);
    if (role == Qt::DisplayRole) {
        if (index.column() == 0) {
            return item->getDisplayName();
        }
        // The hasNode() tests in this method are required, not just a shortcut: valueText() and
        // editRoleData() lead to code that uses the feature without checking it.
        return item->hasNode() ? QVariant(valueText(*item)) : QVariant();
    }
    if (role == Qt::EditRole) {
        return index.column() == 1 && item->hasNode() ? item->editRoleData() : QVariant();
    }
    if (role == Qt::ToolTipRole) {
        return item->hasNode() ? QVariant(item->getToolTip()) : QVariant();
    }
    // The tree's own roles start at ReadableRole and are answered alike in both columns, so
    // getNodeIndex() can search column 0 by name.
    if (role >= PropertyTreeItem::ReadableRole && item->hasNode()) {
        return item->data(role);
    }
    return {};
}

bool PropertyTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid()) {
        return false;
    }
    PropertyTreeItem* item = itemFor(index);
    if (!item->hasNode()) {
        return false;
    }
    if (role == PropertyTreeItem::AsyncNodeAccessRole) {
        item->setAsyncNodeAccess(value.toBool());
        return true;
    }
    if (role != Qt::EditRole) {
        return false;
    }
    if (item->useAsyncNodeAccess()) {
        item->addData(value);
        // Only one item is remembered, so submit() has to follow before another item is written.
        pendingItem_ = item;
        return true;
    }
    // The new value shows when the feature reports it.
    return item->setData(value);
}

QVariant PropertyTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    if (section == 0) {
        return QStringLiteral("Property");
    }
    if (section == 1) {
        return QStringLiteral("Value");
    }
    return {};
}

Qt::ItemFlags PropertyTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    if (index.column() == 0) {
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    }
    const PropertyTreeItem* item = itemFor(index);
    if (!item->hasNode() || !item->isWriteable()) {
        // Without the enabled flag views draw the value greyed out and do not start an editor,
        // while the name in column 0 stays enabled.
        return Qt::ItemIsSelectable;
    }
    switch (item->getInterfaceType()) {
        case NodeType::Boolean:
        case NodeType::Command:
        case NodeType::Register:
            // Booleans and commands act in place; register values are not edited.
            return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
        default:
            return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
    }
}

// Returns false when no asynchronous write is waiting, as after a direct write. True means that an
// item was waiting; the feature's own result is not passed on.
bool PropertyTreeModel::submit() {
    if (pendingItem_ == nullptr) {
        return false;
    }
    pendingItem_->submit();
    pendingItem_ = nullptr;
    return true;
}

void PropertyTreeModel::populateFeatures(const QList<Features*>& trees) {
    beginResetModel();
    // The reset deletes every item; a pending one must not be submitted afterwards.
    pendingItem_ = nullptr;
    rootItem_->removeChildren(0, rootItem_->childCount());
    QList<Features*> shown;
    for (Features* tree : trees) {
        shown.append(tree);
        auto* group = new PropertyTreeItem(tree->displayName(), rootItem_);
        rootItem_->appendChild(group);
        // The "Root" feature gets no row of its own; its children hang directly below the grouping
        // row. When the tree has no such feature, the grouping row stays empty.
        fillModel(tree->getFeature(QStringLiteral("Root")), group);
    }
    endResetModel();
    shownTrees_ = shown;
}

void PropertyTreeModel::populateFeatures(const QString& name, Features* tree) {
    const int row = rootItem_->childCount();
    // The new group goes after the existing ones, so its row equals the current child count: with
    // two groups shown it becomes row 2. Rows must be added between the begin and end calls, since
    // views rely on that pairing. Other rows, and a pending write, are left alone.
    beginInsertRows(QModelIndex(), row, row);
    auto* group = new PropertyTreeItem(name, rootItem_);
    rootItem_->appendChild(group);
    fillModel(tree->getFeature(QStringLiteral("Root")), group);
    endInsertRows();
    shownTrees_.append(tree);
}

// Adds the children depth first in the feature's order, not the feature itself. The item's
// constructor appends it to its parent, so no appendChild() follows here as it does for grouping
// rows.
void PropertyTreeModel::fillModel(Feature* feature, PropertyTreeItem* item) {
    if (feature == nullptr) {
        return;
    }
    for (int i = 0; i < feature->childCount(); ++i) {
        Feature* childFeature = feature->child(i);
        auto* child = new PropertyTreeItem(childFeature, item);
        connect(child, &PropertyTreeItem::dataChanged, this, &PropertyTreeModel::onDataChanged);
        fillModel(childFeature, child);
    }
}

void PropertyTreeModel::clearModel() { populateFeatures(QList<Features*>()); }

// The layout signals go out right after the refresh requests and do not wait for answers. Values
// that change later arrive through onDataChanged().
void PropertyTreeModel::update() {
    updateItem(rootItem_);
    emit layoutAboutToBeChanged();
    emit layoutChanged();
}

void PropertyTreeModel::updateItem(PropertyTreeItem* item) {
    for (int i = 0; i < item->childCount(); ++i) {
        updateItem(item->child(i));
    }
    item->update();
}

QModelIndex PropertyTreeModel::getNodeIndex(const QString& name, const QAbstractItemModel* model) {
    // The search does not wrap around, so it has to start at the first row to cover the whole
    // tree. An empty model has no such row and gives an invalid index.
    const QModelIndex start = model->index(0, 0);
    if (!start.isValid()) {
        return {};
    }
    // Stops at the first hit. Grouping rows answer no name role, so a group whose title equals the
    // wanted name is not found by mistake.
    const QModelIndexList hits = model->match(start, PropertyTreeItem::NameRole, name, 1,
                                              Qt::MatchExactly | Qt::MatchCaseSensitive | Qt::MatchRecursive);
    return hits.isEmpty() ? QModelIndex() : hits.first();
}

void PropertyTreeModel::onDataChanged(PropertyTreeItem* item, QVector<int> roles) {
    const int row = item->row();
    // An item that is not in its parent's list has no valid index to announce.
    if (row < 0) {
        return;
    }
    emit dataChanged(createIndex(row, 0, item), createIndex(row, 1, item), roles);
}
