#pragma once
// Hides the features the chosen visibility level does not show, features that are not
// implemented and all enumeration entries, and narrows the tree to the rows whose display or
// node name matches the search pattern, keeping the path to every match and everything below
// a matching row. The pattern is the base class's (filterRegExp), so the delegate reads the
// same one.

#include <QSortFilterProxyModel>

#include <torv/core/nodes/node_enums.h>

class SearchFilterProxyModel : public QSortFilterProxyModel {
public:
    explicit SearchFilterProxyModel(QObject* parent = nullptr);

    void setVisibility(torv::core::nodes::NodeVisibility visibility);
    void setShowInvisibleNodes(bool show);

    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool hasAcceptedChildren(int sourceRow, const QModelIndex& sourceParent) const;
    bool isNodeAccepted(int sourceRow, const QModelIndex& sourceParent) const;
    bool filterAcceptsRowItself(int sourceRow, const QModelIndex& sourceParent) const;
    bool isEnumEntry(int sourceRow, const QModelIndex& sourceParent) const;
    bool filterAcceptsRole(int sourceRow, const QModelIndex& sourceParent, int role) const;

private:
    torv::core::nodes::NodeVisibility visibility_ = torv::core::nodes::NodeVisibility::Beginner;
    bool showInvisibleNodes_ = false;
};
