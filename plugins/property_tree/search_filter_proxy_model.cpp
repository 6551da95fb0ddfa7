#include "search_filter_proxy_model.h"

#include <QRegExp>

#include "property_tree_item.h"

using torv::core::nodes::NodeType;
using torv::core::nodes::NodeVisibility;

SearchFilterProxyModel::SearchFilterProxyModel(QObject* parent) : QSortFilterProxyModel(parent) {}

void SearchFilterProxyModel::setVisibility(NodeVisibility visibility) {
    visibility_ = visibility;
    invalidateFilter();
}

void SearchFilterProxyModel::setShowInvisibleNodes(bool show) {
    showInvisibleNodes_ = show;
    invalidateFilter();
}

bool SearchFilterProxyModel::filterAcceptsRole(int sourceRow, const QModelIndex& sourceParent, int role) const {
    const QRegExp pattern = filterRegExp();
    if (pattern.isEmpty()) {
        return true;
    }
    const QAbstractItemModel* model = sourceModel();
    if (filterKeyColumn() == -1) {
        const int columns = model->columnCount(sourceParent);
        for (int column = 0; column < columns; ++column) {
            if (model->index(sourceRow, column, sourceParent).data(role).toString().contains(pattern)) {
                return true;
            }
        }
        return false;
    }
    const QModelIndex cell = model->index(sourceRow, filterKeyColumn(), sourceParent);
    if (!cell.isValid()) {
        return true;
    }
    return cell.data(role).toString().contains(pattern);
}

bool SearchFilterProxyModel::isEnumEntry(int sourceRow, const QModelIndex& sourceParent) const {
    const QModelIndex cell = sourceModel()->index(sourceRow, filterKeyColumn(), sourceParent);
    return cell.data(PropertyTreeItem::TypeRole).toInt() == static_cast<int>(NodeType::EnumerationEntry);
}

bool SearchFilterProxyModel::isNodeAccepted(int sourceRow, const QModelIndex& sourceParent) const {
    if (isEnumEntry(sourceRow, sourceParent)) {
        return false;
    }
    if (!sourceParent.isValid()) {
        return true;
    }
    const QModelIndex cell = sourceModel()->index(sourceRow, filterKeyColumn(), sourceParent);
    const bool implemented = cell.data(PropertyTreeItem::ImplementedRole).toBool();
    bool levelVisible = false;
    switch (visibility_) {
        case NodeVisibility::Beginner: levelVisible = cell.data(PropertyTreeItem::BeginnerVisibleRole).toBool(); break;
        case NodeVisibility::Expert: levelVisible = cell.data(PropertyTreeItem::ExpertVisibleRole).toBool(); break;
        case NodeVisibility::Guru: levelVisible = cell.data(PropertyTreeItem::GuruVisibleRole).toBool(); break;
        default: break;
    }
    if (showInvisibleNodes_ &&
        cell.data(PropertyTreeItem::VisibilityRole).toInt() == static_cast<int>(NodeVisibility::Invisible)) {
        levelVisible = true;
    }
    return implemented && levelVisible;
}

bool SearchFilterProxyModel::filterAcceptsRowItself(int sourceRow, const QModelIndex& sourceParent) const {
    return isNodeAccepted(sourceRow, sourceParent) &&
           (filterAcceptsRole(sourceRow, sourceParent, Qt::DisplayRole) ||
            filterAcceptsRole(sourceRow, sourceParent, PropertyTreeItem::NameRole));
}

bool SearchFilterProxyModel::hasAcceptedChildren(int sourceRow, const QModelIndex& sourceParent) const {
    const QModelIndex cell = sourceModel()->index(sourceRow, 0, sourceParent);
    if (!cell.isValid()) {
        return false;
    }
    const int children = sourceModel()->rowCount(cell);
    for (int row = 0; row < children; ++row) {
        if (filterAcceptsRowItself(row, cell) || hasAcceptedChildren(row, cell)) {
            return true;
        }
    }
    return false;
}

bool SearchFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    if (hasAcceptedChildren(sourceRow, sourceParent)) {
        return true;
    }
    if (!isNodeAccepted(sourceRow, sourceParent)) {
        return false;
    }
    if (filterAcceptsRowItself(sourceRow, sourceParent)) {
        return true;
    }
    for (QModelIndex ancestor = sourceParent; ancestor.isValid(); ancestor = ancestor.parent()) {
        if (filterAcceptsRowItself(ancestor.row(), ancestor.parent())) {
            return true;
        }
    }
    return false;
}
