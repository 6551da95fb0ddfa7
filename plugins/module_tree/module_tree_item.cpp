#include "module_tree_item.h"

// The headings and the row format are translated with the class name as context (tr).

ModuleTreeItem::ModuleTreeItem(const QString& key, const QJsonObject& json, ModuleTreeItem* parentItem)
    : QObject(parentItem), m_key(key), m_json(json), m_parentItem(parentItem) {
    setObjectName(key);
}

ModuleTreeItem::ModuleTreeItem(const QString& key, ModuleTreeItem* parentItem)
    : ModuleTreeItem(key, QJsonObject(), parentItem) {}

ModuleTreeItem::~ModuleTreeItem() {
    // Children are QObject children as well; delete them here so the list never holds a
    // dangling pointer while QObject tears down.
    const QList<ModuleTreeItem*> children = m_childItems;
    m_childItems.clear();
    qDeleteAll(children);
}

void ModuleTreeItem::appendChild(ModuleTreeItem* child) {
    m_childItems.append(child);
}

ModuleTreeItem* ModuleTreeItem::child(int row) const {
    if (row < 0 || row >= m_childItems.size()) {
        return nullptr;
    }
    return m_childItems.at(row);
}

int ModuleTreeItem::childCount() const {
    return m_childItems.size();
}

int ModuleTreeItem::row() const {
    if (m_parentItem == nullptr) {
        return 0;
    }
    return m_parentItem->m_childItems.indexOf(const_cast<ModuleTreeItem*>(this));
}

ModuleTreeItem* ModuleTreeItem::parentItem() const {
    return m_parentItem;
}

bool ModuleTreeItem::removeChildren(int position, int count) {
    if (position < 0 || position + count > m_childItems.size()) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        delete m_childItems.takeAt(position);
    }
    return true;
}

void ModuleTreeItem::updateJson(const QJsonObject& object) {
    m_json = object;
}

void ModuleTreeItem::updateAccessStatus(const QJsonObject& object) {
    static const char* const kCommon[] = {"accessStatus", "accessStatusString", "opened", "isDisconnected",
                                          "isReconnected"};
    static const char* const kGev[] = {"gevDeviceIp", "gevDeviceSubnet", "gevDeviceGateway", "isGevIpInvalid"};
    auto take = [this, &object](const char* name) {
        const QString key = QString::fromLatin1(name);
        if (object.contains(key)) {
            m_json.insert(key, object.value(key));
        } else {
            m_json.remove(key);
        }
    };
    for (const char* name : kCommon) {
        take(name);
    }
    if (getTransportLayerType() == QLatin1String("GEV")) {
        for (const char* name : kGev) {
            take(name);
        }
    }
}

QString ModuleTreeItem::text(const char* name) const {
    return m_json.value(QLatin1String(name)).toString();
}

QString ModuleTreeItem::getType() const {
    return text("type");
}

QString ModuleTreeItem::getTransportLayerType() const {
    return text("tlType");
}

QVariant ModuleTreeItem::getDisplayName() const {
    return m_json.value(QLatin1String("displayName")).toVariant();
}

QVariant ModuleTreeItem::getVendor() const {
    if (!isDevice()) {
        return {};
    }
    return m_json.value(QLatin1String("vendor")).toVariant();
}

QVariant ModuleTreeItem::getSerialNumber() const {
    return m_json.value(QLatin1String("serialnumber")).toVariant();
}

QVariant ModuleTreeItem::getUserDefinedName() const {
    return m_json.value(QLatin1String("userDefinedName")).toVariant();
}

int ModuleTreeItem::getAccessStatus() const {
    if (!isDevice()) {
        return 3;
    }
    return m_json.value(QLatin1String("accessStatus")).toInt();
}

bool ModuleTreeItem::isDevice() const {
    return getType() == QLatin1String("device");
}

bool ModuleTreeItem::deviceFlag(const char* name) const {
    return isDevice() && m_json.value(QLatin1String(name)).toBool(false);
}

bool ModuleTreeItem::isGevInterface() const {
    return m_json.value(QLatin1String("isGevInterface")).toBool(false);
}

bool ModuleTreeItem::isGevDevice() const {
    return deviceFlag("isGevDevice");
}

bool ModuleTreeItem::isIpInvalid() const {
    return deviceFlag("isGevIpInvalid");
}

bool ModuleTreeItem::isDisconnected() const {
    return deviceFlag("isDisconnected");
}

bool ModuleTreeItem::isReconnected() const {
    return deviceFlag("isReconnected");
}

bool ModuleTreeItem::isOpenable() const {
    return isDevice() && getAccessStatus() == 1;
}

bool ModuleTreeItem::isOpenedByThisProcess() const {
    const int status = getAccessStatus();
    return isDevice() && (m_json.value(QLatin1String("opened")).toBool(false) || status == 5 || status == 6);
}

bool ModuleTreeItem::isOpenedByOtherProcess() const {
    const int status = getAccessStatus();
    return isDevice() && !m_json.value(QLatin1String("opened")).toBool(false) && (status == 2 || status == 4);
}

QString ModuleTreeItem::toolTipRow(const QString& label, const QString& value) {
    if (label.isEmpty() && value.isEmpty()) {
        return QStringLiteral("<tr><td></td><td></td></tr>");
    }
    // One substitution pass, so "%1" inside a value stays as written.
    return tr("<tr><td>%1:</td><td>%2</td></tr>").arg(label, value.toHtmlEscaped());
}

QVariant ModuleTreeItem::getToolTip() const {
    const QString type = getType();
    if (type == QLatin1String("tl")) {
        return getTransportLayerToolTip();
    }
    if (type == QLatin1String("interface")) {
        return getInterfaceToolTip();
    }
    if (type == QLatin1String("device")) {
        return getDeviceToolTip();
    }
    return {};
}

QVariant ModuleTreeItem::getTransportLayerToolTip() const {
    QString html = tr("<html><h3>Transport-Layer</h3><table>");
    html += toolTipRow(QStringLiteral("ID"), text("id"));
    html += toolTipRow(QStringLiteral("Name"), text("displayName"));
    html += toolTipRow(QStringLiteral("CTI-Path"), text("pathName"));
    html += toolTipRow(QStringLiteral("GenTL-Version"), text("gentlVersion"));
    html += toolTipRow(QStringLiteral("TL-Type"), text("tlType"));
    html += toolTipRow(QStringLiteral("Vendor"), text("vendor"));
    html += toolTipRow(QStringLiteral("Version"), text("version"));
    html += QStringLiteral("</table></html>");
    return html;
}

QVariant ModuleTreeItem::getInterfaceToolTip() const {
    QString html = tr("<html><h3>Interface</h3><table>");
    html += toolTipRow(QStringLiteral("ID"), text("id"));
    html += toolTipRow(QStringLiteral("Name"), text("displayName"));
    html += toolTipRow(QStringLiteral("TL-Type"), text("tlType"));
    if (isGevInterface()) {
        html += toolTipRow(QString(), QString());
        html += toolTipRow(QStringLiteral("IP"), text("gevInterfaceIp"));
        html += toolTipRow(QStringLiteral("Subnet"), text("gevInterfaceSubnet"));
        html += toolTipRow(QStringLiteral("Gateway"), text("gevInterfaceGateway"));
    }
    html += QStringLiteral("</table></html>");
    return html;
}

QVariant ModuleTreeItem::getDeviceToolTip() const {
    QString html = tr("<html><h3>Device</h3><table>");
    html += toolTipRow(QStringLiteral("ID"), text("id"));
    html += toolTipRow(QStringLiteral("Model"), text("model"));
    html += toolTipRow(QStringLiteral("Name"), text("displayName"));
    html += toolTipRow(QStringLiteral("Serial"), text("serialnumber"));
    html += toolTipRow(QStringLiteral("User-Defined-Name"), text("userDefinedName"));
    html += toolTipRow(QStringLiteral("Vendor"), text("vendor"));
    html += toolTipRow(QStringLiteral("Version"), text("version"));
    const int status = m_json.value(QLatin1String("accessStatus")).toInt();
    html += toolTipRow(QStringLiteral("Access-Status"),
                       QString::number(status) + QStringLiteral(" (") + text("accessStatusString") +
                           QStringLiteral(")"));
    const bool gev = isGevDevice();
    const bool invalid = gev && isIpInvalid();
    if (gev) {
        html += toolTipRow(QString(), QString());
        html += toolTipRow(QStringLiteral("IP"), text("gevDeviceIp"));
        html += toolTipRow(QStringLiteral("Subnet"), text("gevDeviceSubnet"));
        html += toolTipRow(QStringLiteral("Gateway"), text("gevDeviceGateway"));
    }
    if (invalid) {
        html += toolTipRow(QString(), QString());
    }

    QString warnings;
    if (invalid) {
        warnings = QStringLiteral("<h4 align=\"center\" style=\"color:red\">Warning: IP is not in interface subnet!</h4>");
    }
    if (isDisconnected()) {
        if (!warnings.isEmpty()) {
            warnings += QStringLiteral("<br />");
        }
        warnings += QStringLiteral("<h4 align=\"center\" style=\"color:red\">Warning: Device is disconnected!</h4>");
    } else if (isReconnected()) {
        if (!warnings.isEmpty()) {
            warnings += QStringLiteral("<br />");
        }
        warnings += QStringLiteral("<h4 align=\"center\" style=\"color:orange\">Connection recovered!</h4>");
    }
    html += QStringLiteral("</table>") + warnings + QStringLiteral("</html>");
    return html;
}
