#pragma once
// Every feature of the selected camera as a two-column tree, "Property" and "Value": one
// grouping row per feature tree, below it the tree's features in their category structure.
// Writes go to the features through setData in Qt::EditRole followed by submit().

#include <QAbstractItemModel>
#include <QList>
#include <QVector>

class PropertyTreeItem;

namespace libkelvane {
class Feature;
class Features;
}  // namespace libkelvane

class PropertyTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit PropertyTreeModel(QObject* parent = nullptr);
    ~PropertyTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool submit() override;

    // Rebuilds the whole model from the trees, in their order; one reset.
    void populateFeatures(const QList<libkelvane::Features*>& trees);
    // One grouping row named name, with the tree's features below it.
    void populateFeatures(const QString& name, libkelvane::Features* tree);
    void fillModel(libkelvane::Feature* feature, PropertyTreeItem* item);
    // No rows; called before the shown camera's trees go, so no item outlives its feature.
    void clearModel();
    // Asks every feature for an asynchronous refresh, then announces a layout change.
    void update();
    void updateItem(PropertyTreeItem* item);

    // The column-0 index of the node of that GenICam name in any model over this tree (the
    // search filter included); invalid when no row carries it.
    static QModelIndex getNodeIndex(const QString& name, const QAbstractItemModel* model);

private slots:
    void onDataChanged(PropertyTreeItem* item, QVector<int> roles);

private:
    PropertyTreeItem* itemFor(const QModelIndex& index) const;

    PropertyTreeItem* rootItem_ = nullptr;
    PropertyTreeItem* pendingItem_ = nullptr;
    QList<libkelvane::Features*> shownTrees_;
};
