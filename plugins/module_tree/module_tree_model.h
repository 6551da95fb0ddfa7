#pragma once
// The item model behind the "Cameras" tree: transport layers, their interfaces and their devices.
// Each modules document is merged into the existing tree by module key, so rows that stay listed
// keep their place and selection; access-status objects update single devices in between.

#include <QAbstractItemModel>
#include <QIcon>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QStringList>

class ModuleTreeItem;

class ModuleTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Roles {
        KeyRole = Qt::UserRole + 1,
        TypeRole,
        AccessStatusRole,
        IpInvalidRole,
        OpenedByThisProcessRole,
        OpenedByOtherProcessRole,
        TransportLayerTypeRole
    };

    explicit ModuleTreeModel(QObject* parent = nullptr);
    ~ModuleTreeModel() override;

    // Merges one "modules" object (arrays "tls", "ifcs", "devs") into the tree.
    void updateModel(const QJsonObject& modules);
    QModelIndex findIndex(const QString& key) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Role AccessStatusRole only: the value is one access-status object.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void removeItems(const QJsonObject& modules);
    void updateItems(const QJsonObject& modules);
    static QStringList getKeys(const QJsonObject& modules);
    void removeItem(ModuleTreeItem* item);
    QList<ModuleTreeItem*> addTlItems(const QJsonArray& tls);
    QList<ModuleTreeItem*> addIfcItems(const QJsonArray& ifcs, const QList<ModuleTreeItem*>& tlItems);
    QList<ModuleTreeItem*> addDevItems(const QJsonArray& devs, const QList<ModuleTreeItem*>& ifcItems);
    // Updates the item of that key in place, or adds it under parentItem; a null parent (no
    // item of the level above owns the key yet) leaves the entry out of the tree.
    ModuleTreeItem* updateOrAdd(const QJsonObject& object, ModuleTreeItem* parentItem);
    ModuleTreeItem* addItem(const QString& key, const QJsonObject& object, ModuleTreeItem* parentItem);
    static ModuleTreeItem* findParentItem(const QString& key, const QList<ModuleTreeItem*>& candidates);
    ModuleTreeItem* findItem(const QString& key) const;
    ModuleTreeItem* itemOf(const QModelIndex& index) const;
    QModelIndex indexOf(ModuleTreeItem* item) const;
    QVariant decoration(const ModuleTreeItem* item) const;

    ModuleTreeItem* m_rootItem;
    QIcon m_interfaceIcon;
    QIcon m_deviceIcon;
    QIcon m_openedByOtherIcon;
    QIcon m_openedByThisIcon;
    QIcon m_invalidIpIcon;
    QIcon m_connectionLostIcon;
    QIcon m_reconnectedIcon;
};
