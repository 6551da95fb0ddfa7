#pragma once
// The rows of the log view: a flat list of time, type and message, with the type's icon and
// the message as every cell's tool tip.

#include <QAbstractItemModel>
#include <QIcon>
#include <QPointer>

#include "logger_tree_item.h"

class LoggerTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit LoggerTreeModel(QObject* parent = nullptr);
    ~LoggerTreeModel() override;

    QModelIndex index(int row, int column, QModelIndex const& parent = QModelIndex()) const override;
    QModelIndex parent(QModelIndex const& index) const override;
    int rowCount(QModelIndex const& parent = QModelIndex()) const override;
    int columnCount(QModelIndex const& parent = QModelIndex()) const override;
    QVariant data(QModelIndex const& index, int role) const override;
    // Edit role only: column 0 the time, 1 the type, 2 the message.
    bool setData(QModelIndex const& index, QVariant const& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool insertRows(int row, int count, QModelIndex const& parent = QModelIndex()) override;
    bool removeRows(int row, int count, QModelIndex const& parent = QModelIndex()) override;

private:
    LoggerTreeItem* itemOf(QModelIndex const& index) const;
    QVariant iconOf(QString const& type) const;

    // While the root is gone the model has no rows.
    QPointer<LoggerTreeItem> root_;
    QIcon debugIcon_;
    QIcon infoIcon_;
    QIcon warningIcon_;
    QIcon errorIcon_;
    QIcon remoteDeviceEventIcon_;
};
