#pragma once
// One row of the property tree: a grouping row with a name only, or a row over one feature of
// an open camera. Answers item data in the tree's own role numbers and passes the feature's
// change notices on in those numbers.

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>

#include <torv/core/nodes/node_enums.h>

namespace libkelvane {
class Feature;
}

class PropertyTreeItem : public QObject {
    Q_OBJECT
public:
    // The feature roles without the selector-block role: from 270 on, a tree role stands for
    // the feature role one higher.
    enum ItemRoles : int {
        ReadableRole = 257,
        WriteableRole = 258,
        ImplementedRole = 259,
        VisibilityRole = 260,
        BeginnerVisibleRole = 261,
        ExpertVisibleRole = 262,
        GuruVisibleRole = 263,
        NameRole = 264,
        DisplayNameRole = 265,
        DescriptionRole = 266,  // the HTML description, not the plain one
        ToolTipRole = 267,      // not answered: the model serves Qt::ToolTipRole
        TypeRole = 268,         // the node type as a plain int
        ValueRole = 269,
        MinimumRole = 270,
        MaximumRole = 271,
        IncrementRole = 272,
        HasIncrementRole = 273,
        UnitRole = 274,
        RepresentationRole = 275,
        DisplayPrecisionRole = 276,
        DisplayNotationRole = 277,
        EntrySymbolicNamesRole = 278,
        UnavailableEntrySymbolicNamesRole = 279,
        CurrentEntrySymbolicRole = 280,
        ValueTextRole = 281,
        EntryDisplayNamesRole = 282,
        UnavailableEntryDisplayNamesRole = 283,
        EntryToolTipsRole = 284,
        EntryDescriptionsRole = 285,
        SelectorInfoRole = 286,
        AddressRole = 287,
        LengthRole = 288,
        AccessStatusRole = 289,
        CachingModeRole = 290,
        PollingTimeRole = 291,
        AsyncNodeAccessRole = 292,
        PublishChangesRole = 293
    };

    // The feature role a tree role answers; 0 when the item does not answer it that way.
    static int featureRoleFor(int treeRole);
    // The tree role under which a changed feature role is passed on; 0 when it is not.
    static int treeRoleForChange(int featureRole);

    // A grouping row; the caller appends it to the parent's children.
    PropertyTreeItem(const QString& displayName, PropertyTreeItem* parent);
    // A feature's row; appends itself to the parent's children and follows the feature.
    PropertyTreeItem(libkelvane::Feature* feature, PropertyTreeItem* parent);
    ~PropertyTreeItem() override;

    void appendChild(PropertyTreeItem* child);
    int childCount() const;
    PropertyTreeItem* child(int row) const;
    int row() const;
    PropertyTreeItem* parent() const;
    bool removeChildren(int position, int count);

    QVariant data(int role) const;
    QVariant displayRoleData() const;
    QVariant editRoleData() const;
    QString getDisplayName() const;
    QString getToolTip() const;
    bool hasNode() const;
    bool isWriteable() const;
    torv::core::nodes::NodeType getInterfaceType() const;

    bool setData(const QVariant& value);
    void addData(const QVariant& value);
    bool submit();
    bool useAsyncNodeAccess() const;
    void setAsyncNodeAccess(bool enabled);
    void update();

signals:
    void dataChanged(PropertyTreeItem* item, QVector<int> roles);

private slots:
    void onFeatureChanged(QString name, QVector<int> roles);

private:
    const QString displayName_;
    PropertyTreeItem* const parent_ = nullptr;
    libkelvane::Feature* const feature_ = nullptr;
    QList<PropertyTreeItem*> children_;
};
