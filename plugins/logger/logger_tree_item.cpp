#include "logger_tree_item.h"

LoggerTreeItem::LoggerTreeItem(LoggerTreeItem* parent) : QObject(parent), parentItem_(parent) {}

LoggerTreeItem::~LoggerTreeItem() {
    qDeleteAll(children_);
    children_.clear();
}

void LoggerTreeItem::insertChild(int row, LoggerTreeItem* child) { children_.insert(row, child); }

LoggerTreeItem* LoggerTreeItem::child(int row) {
    if (row < 0 || row >= children_.size()) {
        return nullptr;
    }
    return children_.at(row);
}

int LoggerTreeItem::childCount() const { return children_.size(); }

LoggerTreeItem* LoggerTreeItem::parentItem() const { return parentItem_; }

int LoggerTreeItem::row() const {
    if (parentItem_ == nullptr) {
        return 0;
    }
    return parentItem_->children_.indexOf(const_cast<LoggerTreeItem*>(this));
}

bool LoggerTreeItem::removeChildren(int row, int count) {
    if (row < 0 || row + count > children_.size()) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        delete children_.takeAt(row);
    }
    return true;
}

QString LoggerTreeItem::getTime() const { return time_; }
QString LoggerTreeItem::getType() const { return type_; }
QString LoggerTreeItem::getMessage() const { return message_; }
void LoggerTreeItem::setTime(QString const& time) { time_ = time; }
void LoggerTreeItem::setType(QString const& type) { type_ = type; }
void LoggerTreeItem::setMessage(QString const& message) { message_ = message; }
