#include "logger_tree_model.h"

LoggerTreeModel::LoggerTreeModel(QObject* parent)
    : QAbstractItemModel(parent),
      root_(new LoggerTreeItem(nullptr)),
      debugIcon_(QStringLiteral(":img/debug.png")),
      infoIcon_(QStringLiteral(":img/info.png")),
      warningIcon_(QStringLiteral(":img/warning.png")),
      errorIcon_(QStringLiteral(":img/error.png")),
      remoteDeviceEventIcon_(QStringLiteral(":img/subwindowCamera.png")) {}

LoggerTreeModel::~LoggerTreeModel() {
    if (root_) {
        removeRows(0, root_->childCount());
        delete root_.data();
    }
}

LoggerTreeItem* LoggerTreeModel::itemOf(QModelIndex const& index) const {
    if (index.isValid()) {
        return static_cast<LoggerTreeItem*>(index.internalPointer());
    }
    return root_.data();
}

QModelIndex LoggerTreeModel::index(int row, int column, QModelIndex const& parent) const {
    if (!hasIndex(row, column, parent)) {
        return QModelIndex();
    }
    LoggerTreeItem* parentItem = itemOf(parent);
    LoggerTreeItem* child = parentItem != nullptr ? parentItem->child(row) : nullptr;
    if (child == nullptr) {
        return QModelIndex();
    }
    return createIndex(row, column, child);
}

QModelIndex LoggerTreeModel::parent(QModelIndex const& index) const {
    if (!index.isValid()) {
        return QModelIndex();
    }
    LoggerTreeItem* parentItem = itemOf(index)->parentItem();
    if (parentItem == nullptr || parentItem == root_.data()) {
        return QModelIndex();
    }
    return createIndex(parentItem->row(), 0, parentItem);
}

int LoggerTreeModel::rowCount(QModelIndex const& parent) const {
    if (parent.column() > 0) {
        return 0;
    }
    LoggerTreeItem* item = itemOf(parent);
    return item != nullptr ? item->childCount() : 0;
}

int LoggerTreeModel::columnCount(QModelIndex const&) const { return 3; }

QVariant LoggerTreeModel::iconOf(QString const& type) const {
    if (type == QLatin1String("Debug")) {
        return debugIcon_;
    }
    if (type == QLatin1String("Info")) {
        return infoIcon_;
    }
    if (type == QLatin1String("Warning")) {
        return warningIcon_;
    }
    if (type == QLatin1String("Error")) {
        return errorIcon_;
    }
    if (type == QLatin1String("RemoteDeviceEvent")) {
        return remoteDeviceEventIcon_;
    }
    return QVariant();
}

QVariant LoggerTreeModel::data(QModelIndex const& index, int role) const {
    if (!index.isValid()) {
        return QVariant();
    }
    LoggerTreeItem const* item = itemOf(index);
    switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
                case 0:
                    return item->getTime();
                case 1:
                    return item->getType();
                case 2:
                    return item->getMessage();
                default:
                    return QVariant();
            }
        case Qt::DecorationRole:
            return index.column() == 1 ? iconOf(item->getType()) : QVariant();
        case Qt::ToolTipRole:
            return item->getMessage();
        default:
            return QVariant();
    }
}

bool LoggerTreeModel::setData(QModelIndex const& index, QVariant const& value, int role) {
    if (!index.isValid() || role != Qt::EditRole) {
        return false;
    }
    LoggerTreeItem* item = itemOf(index);
    switch (index.column()) {
        case 0:
            item->setTime(value.toString());
            break;
        case 1:
            item->setType(value.toString());
            break;
        case 2:
            item->setMessage(value.toString());
            break;
        default:
            return false;
    }
    emit dataChanged(index, index);
    return true;
}

QVariant LoggerTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QVariant();
    }
    switch (section) {
        case 0:
            return tr("Time");
        case 1:
            return tr("Type");
        case 2:
            return tr("Message");
        default:
            return QVariant();
    }
}

bool LoggerTreeModel::insertRows(int row, int count, QModelIndex const& parent) {
    LoggerTreeItem* parentItem = itemOf(parent);
    if (parentItem == nullptr || row < 0 || count <= 0 || row > parentItem->childCount()) {
        return false;
    }
    beginInsertRows(parent, row, row + count - 1);
    for (int i = 0; i < count; ++i) {
        parentItem->insertChild(row + i, new LoggerTreeItem(parentItem));
    }
    endInsertRows();
    return true;
}

bool LoggerTreeModel::removeRows(int row, int count, QModelIndex const& parent) {
    LoggerTreeItem* parentItem = itemOf(parent);
    // Announcing rows that do not exist would corrupt every attached view.
    if (parentItem == nullptr || row < 0 || count <= 0 || row + count > parentItem->childCount()) {
        return false;
    }
    beginRemoveRows(parent, row, row + count - 1);
    parentItem->removeChildren(row, count);
    endRemoveRows();
    return true;
}
