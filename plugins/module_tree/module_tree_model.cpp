#include "module_tree_model.h"

#include "module_tree_item.h"

#include <QFont>
#include <QGuiApplication>
#include <QJsonValue>

#include <functional>
#include <string>

#include <utilx/log/logging_journal.h>

// The icons live in this static library's own resource collection, which has to be registered
// explicitly before first use.
static void initModuleTreeResources() {
    Q_INIT_RESOURCE(module_tree);
}

namespace {

const int kColumnCount = 4;

QJsonArray array(const QJsonObject& modules, const char* name) {
    return modules.value(QLatin1String(name)).toArray();
}

QString keyOf(const QJsonValue& value) {
    return value.toObject().value(QLatin1String("key")).toString();
}

} // namespace

ModuleTreeModel::ModuleTreeModel(QObject* parent)
    : QAbstractItemModel(parent), m_rootItem(new ModuleTreeItem(QStringLiteral("rootItem"), nullptr)) {
    initModuleTreeResources();
    m_interfaceIcon = QIcon(QStringLiteral(":img/interface.png"));
    m_deviceIcon = QIcon(QStringLiteral(":img/device.png"));
    m_openedByOtherIcon = QIcon(QStringLiteral(":img/hourglass.png"));
    m_openedByThisIcon = QIcon(QStringLiteral(":img/kelvane.png"));
    m_invalidIpIcon = QIcon(QStringLiteral(":img/invalidIpAddress.png"));
    m_connectionLostIcon = QIcon(QStringLiteral(":img/networkConnectionLost.png"));
    m_reconnectedIcon = QIcon(QStringLiteral(":img/networkConnectionRecovered.png"));
}

ModuleTreeModel::~ModuleTreeModel() {
    m_rootItem->removeChildren(0, m_rootItem->childCount());
    delete m_rootItem;
}

void ModuleTreeModel::updateModel(const QJsonObject& modules) {
    removeItems(modules);
    updateItems(modules);
}

QStringList ModuleTreeModel::getKeys(const QJsonObject& modules) {
    QStringList keys;
    for (const char* level : {"tls", "ifcs", "devs"}) {
        for (const QJsonValue& value : array(modules, level)) {
            keys.append(keyOf(value));
        }
    }
    return keys;
}

void ModuleTreeModel::removeItems(const QJsonObject& modules) {
    const QStringList keys = getKeys(modules);
    // Pre-order walk; returns the first item whose key is no longer listed.
    std::function<ModuleTreeItem*(ModuleTreeItem*)> firstGone = [&](ModuleTreeItem* parentItem) -> ModuleTreeItem* {
        for (int row = 0; row < parentItem->childCount(); ++row) {
            ModuleTreeItem* item = parentItem->child(row);
            if (!keys.contains(item->key())) {
                return item;
            }
            if (ModuleTreeItem* found = firstGone(item)) {
                return found;
            }
        }
        return nullptr;
    };
    while (ModuleTreeItem* gone = firstGone(m_rootItem)) {
        removeItem(gone);
    }
}

void ModuleTreeModel::removeItem(ModuleTreeItem* item) {
    ModuleTreeItem* parentItem = item->parentItem();
    const QModelIndex parentIndex = indexOf(parentItem);
    const int row = item->row();
    emit layoutAboutToBeChanged();
    beginRemoveRows(parentIndex, row, row);
    parentItem->removeChildren(row, 1);
    endRemoveRows();
    emit layoutChanged();
}

void ModuleTreeModel::updateItems(const QJsonObject& modules) {
    int keyless = 0;
    for (const char* level : {"tls", "ifcs", "devs"}) {
        for (const QJsonValue& value : array(modules, level)) {
            keyless += keyOf(value).isEmpty() ? 1 : 0;
        }
    }
    if (keyless > 0) {
        utilx::log::LoggingJournal::Instance().Log(
            "Module tree: " + std::to_string(keyless) + " module entries without a key skipped", {}, {}, {},
            utilx::log::Level::Warning, utilx::StatusCode::Success);
    }
    const QList<ModuleTreeItem*> tlItems = addTlItems(array(modules, "tls"));
    const QList<ModuleTreeItem*> ifcItems = addIfcItems(array(modules, "ifcs"), tlItems);
    addDevItems(array(modules, "devs"), ifcItems);
}

ModuleTreeItem* ModuleTreeModel::updateOrAdd(const QJsonObject& object, ModuleTreeItem* parentItem) {
    const QString key = object.value(QLatin1String("key")).toString();
    if (key.isEmpty()) {
        // An empty name finds any item: such an entry would overwrite the first one.
        return nullptr;
    }
    if (ModuleTreeItem* existing = findItem(key)) {
        // Found items stay where they are, even if another parent would qualify now.
        existing->updateJson(object);
        return existing;
    }
    if (parentItem == nullptr) {
        return nullptr;
    }
    return addItem(key, object, parentItem);
}

QList<ModuleTreeItem*> ModuleTreeModel::addTlItems(const QJsonArray& tls) {
    QList<ModuleTreeItem*> items;
    for (const QJsonValue& value : tls) {
        if (ModuleTreeItem* item = updateOrAdd(value.toObject(), m_rootItem)) {
            items.append(item);
        }
    }
    return items;
}

QList<ModuleTreeItem*> ModuleTreeModel::addIfcItems(const QJsonArray& ifcs, const QList<ModuleTreeItem*>& tlItems) {
    QList<ModuleTreeItem*> items;
    for (const QJsonValue& value : ifcs) {
        const QJsonObject object = value.toObject();
        ModuleTreeItem* parentItem = findParentItem(keyOf(value), tlItems);
        if (ModuleTreeItem* item = updateOrAdd(object, parentItem)) {
            items.append(item);
        }
    }
    return items;
}

QList<ModuleTreeItem*> ModuleTreeModel::addDevItems(const QJsonArray& devs, const QList<ModuleTreeItem*>& ifcItems) {
    QList<ModuleTreeItem*> items;
    for (const QJsonValue& value : devs) {
        const QJsonObject object = value.toObject();
        ModuleTreeItem* parentItem = findParentItem(keyOf(value), ifcItems);
        if (ModuleTreeItem* item = updateOrAdd(object, parentItem)) {
            items.append(item);
        }
    }
    return items;
}

ModuleTreeItem* ModuleTreeModel::addItem(const QString& key, const QJsonObject& object, ModuleTreeItem* parentItem) {
    const QModelIndex parentIndex = indexOf(parentItem);
    const int n = parentItem->childCount();
    emit layoutAboutToBeChanged();
    beginInsertRows(parentIndex, n, n);
    auto* item = new ModuleTreeItem(key, object, parentItem);
    parentItem->appendChild(item);
    endInsertRows();
    emit layoutChanged();
    return item;
}

ModuleTreeItem* ModuleTreeModel::findParentItem(const QString& key, const QList<ModuleTreeItem*>& candidates) {
    for (ModuleTreeItem* candidate : candidates) {
        if (key.contains(candidate->key())) {
            return candidate;
        }
    }
    return nullptr;
}

ModuleTreeItem* ModuleTreeModel::findItem(const QString& key) const {
    return m_rootItem->findChild<ModuleTreeItem*>(key, Qt::FindChildrenRecursively);
}

QModelIndex ModuleTreeModel::findIndex(const QString& key) const {
    const QModelIndexList hits =
        match(index(0, 0), KeyRole, QVariant(key), 1, Qt::MatchExactly | Qt::MatchRecursive);
    return hits.isEmpty() ? QModelIndex() : hits.first();
}

ModuleTreeItem* ModuleTreeModel::itemOf(const QModelIndex& index) const {
    if (!index.isValid()) {
        return m_rootItem;
    }
    return static_cast<ModuleTreeItem*>(index.internalPointer());
}

QModelIndex ModuleTreeModel::indexOf(ModuleTreeItem* item) const {
    if (item == nullptr || item == m_rootItem) {
        return {};
    }
    return createIndex(item->row(), 0, item);
}

QModelIndex ModuleTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column < 0 || column >= kColumnCount || (parent.isValid() && parent.column() != 0)) {
        return {};
    }
    ModuleTreeItem* child = itemOf(parent)->child(row);
    if (child == nullptr) {
        return {};
    }
    return createIndex(row, column, child);
}

QModelIndex ModuleTreeModel::parent(const QModelIndex& index) const {
    if (!index.isValid()) {
        return {};
    }
    return indexOf(itemOf(index)->parentItem());
}

int ModuleTreeModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() && parent.column() != 0) {
        return 0;
    }
    return itemOf(parent)->childCount();
}

int ModuleTreeModel::columnCount(const QModelIndex& /*parent*/) const {
    return kColumnCount;
}

QVariant ModuleTreeModel::decoration(const ModuleTreeItem* item) const {
    const QString type = item->getType();
    if (type == QLatin1String("interface")) {
        return m_interfaceIcon;
    }
    if (!item->isDevice()) {
        return {};
    }
    if (item->isIpInvalid()) {
        return m_invalidIpIcon;
    }
    if (item->isDisconnected()) {
        return m_connectionLostIcon;
    }
    if (item->isReconnected()) {
        return m_reconnectedIcon;
    }
    if (item->isOpenedByOtherProcess()) {
        return m_openedByOtherIcon;
    }
    if (item->isOpenedByThisProcess()) {
        return m_openedByThisIcon;
    }
    return m_deviceIcon;
}

QVariant ModuleTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    const ModuleTreeItem* item = itemOf(index);
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case 0:
            return item->getDisplayName();
        case 1:
            return item->getVendor();
        case 2:
            return item->getSerialNumber();
        case 3:
            return item->getUserDefinedName();
        default:
            return {};
        }
    case Qt::DecorationRole:
        return index.column() == 0 ? decoration(item) : QVariant();
    case Qt::ToolTipRole:
        return item->getToolTip();
    case Qt::FontRole:
        if (index.column() == 0 && (item->getType() == QLatin1String("tl") || item->isDevice())) {
            QFont font = QGuiApplication::font();
            font.setWeight(75);
            return font;
        }
        return {};
    case KeyRole:
        return item->key();
    case TypeRole:
        return item->getType();
    case AccessStatusRole:
        return item->getAccessStatus();
    case IpInvalidRole:
        return item->isGevDevice() && item->isIpInvalid();
    case OpenedByThisProcessRole:
        return item->isOpenedByThisProcess();
    case OpenedByOtherProcessRole:
        return item->isOpenedByOtherProcess();
    case TransportLayerTypeRole:
        return item->getTransportLayerType();
    default:
        return {};
    }
}

bool ModuleTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != AccessStatusRole || !index.isValid()) {
        return false;
    }
    ModuleTreeItem* item = itemOf(index);
    item->updateAccessStatus(value.toJsonObject());
    const bool gev = item->getTransportLayerType() == QLatin1String("GEV");
    const QModelIndex last = index.sibling(index.row(), kColumnCount - 1);
    emit dataChanged(index, last, gev ? QVector<int>{AccessStatusRole, IpInvalidRole} : QVector<int>{AccessStatusRole});
    return true;
}

QVariant ModuleTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
    case 0:
        return QStringLiteral("Camera");
    case 1:
        return QStringLiteral("Vendor");
    case 2:
        return QStringLiteral("Serialnumber");
    case 3:
        return QStringLiteral("User defined name");
    default:
        return {};
    }
}

Qt::ItemFlags ModuleTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    const ModuleTreeItem* item = itemOf(index);
    if (!item->isDevice()) {
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    }
    if (item->isOpenable() || item->isOpenedByThisProcess() || (item->isGevDevice() && item->isIpInvalid())) {
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    }
    return Qt::ItemNeverHasChildren;
}
