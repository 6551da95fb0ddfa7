#pragma once
// One node of the module tree: a transport layer, an interface or a device, holding the module's
// JSON object as the module updater delivers it. The item makes no SDK call; everything it shows
// comes from that object.

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

class ModuleTreeItem : public QObject {
    Q_OBJECT
public:
    ModuleTreeItem(const QString& key, const QJsonObject& json, ModuleTreeItem* parentItem);
    ModuleTreeItem(const QString& key, ModuleTreeItem* parentItem);
    ~ModuleTreeItem() override;

    void appendChild(ModuleTreeItem* child);
    ModuleTreeItem* child(int row) const;
    int childCount() const;
    int row() const;
    ModuleTreeItem* parentItem() const;
    bool removeChildren(int position, int count);

    QString key() const { return m_key; }
    QJsonObject json() const { return m_json; }
    void updateJson(const QJsonObject& object);
    void updateAccessStatus(const QJsonObject& object);

    QString getType() const;
    QString getTransportLayerType() const;
    QVariant getDisplayName() const;
    QVariant getVendor() const;
    QVariant getSerialNumber() const;
    QVariant getUserDefinedName() const;
    int getAccessStatus() const;

    bool isDevice() const;
    bool isGevInterface() const;
    bool isGevDevice() const;
    bool isIpInvalid() const;
    bool isDisconnected() const;
    bool isReconnected() const;
    bool isOpenable() const;
    bool isOpenedByThisProcess() const;
    bool isOpenedByOtherProcess() const;

    QVariant getToolTip() const;
    QVariant getTransportLayerToolTip() const;
    QVariant getInterfaceToolTip() const;
    QVariant getDeviceToolTip() const;

private:
    bool deviceFlag(const char* name) const;
    QString text(const char* name) const;
    // The row's value is escaped here: module texts come from the cameras (a user-defined name
    // can be written by any host with control access) and must never be rendered as markup.
    static QString toolTipRow(const QString& label, const QString& value);

    QString m_key;
    QJsonObject m_json;
    ModuleTreeItem* m_parentItem;
    QList<ModuleTreeItem*> m_childItems;
};
