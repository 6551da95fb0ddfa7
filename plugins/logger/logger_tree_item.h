#pragma once
// One row of the log view: time, type and message. The model is flat, so only the root item
// has children; an item owns its children and is their Qt parent.

#include <QList>
#include <QObject>
#include <QString>

class LoggerTreeItem : public QObject {
public:
    explicit LoggerTreeItem(LoggerTreeItem* parent);
    ~LoggerTreeItem() override;

    void insertChild(int row, LoggerTreeItem* child);
    // Null when row is outside the children.
    LoggerTreeItem* child(int row);
    int childCount() const;
    LoggerTreeItem* parentItem() const;
    // The position in the parent's children: 0 without a parent, -1 when the parent does not
    // list this item.
    int row() const;
    // Deletes count children from row on; false, and nothing removed, when the range does not
    // lie within the children. A count of 0 or less removes nothing and succeeds.
    bool removeChildren(int row, int count);

    QString getTime() const;
    QString getType() const;
    QString getMessage() const;
    void setTime(QString const& time);
    void setType(QString const& type);
    void setMessage(QString const& message);

private:
    LoggerTreeItem* parentItem_;
    QString time_;
    QString type_;
    QString message_;
    QList<LoggerTreeItem*> children_;
};
