#include "host_auto_availability.h"

#include <QCheckBox>
#include <QCoreApplication>

#include <libkelvane/cameras/camera_proxy.h>
#include <libkelvane/features/feature.h>

namespace {

QString currentPixelFormat(libkelvane::CameraProxy* proxy) {
    return proxy->data(QStringLiteral("PixelFormat"), libkelvane::Feature::ValueRole).toString();
}

}  // namespace

bool isHostAutoAllowed(const QString& pixelFormat, const QStringList& prefixes) {
    for (const QString& prefix : prefixes) {
        if (pixelFormat.startsWith(prefix, Qt::CaseSensitive)) {
            return true;
        }
    }
    return false;
}

std::function<bool()> hostAutoCondition(libkelvane::CameraProxy* proxy, const QStringList& prefixes) {
    return [proxy, prefixes] { return isHostAutoAllowed(currentPixelFormat(proxy), prefixes); };
}

void updateHostAutoAvailability(QCheckBox* checkBox, libkelvane::CameraProxy* proxy, const QStringList& prefixes,
                                const QString& name, const QVector<int>& roles) {
    if (name != QLatin1String("PixelFormat") || !roles.contains(libkelvane::Feature::ValueRole)) {
        return;
    }
    const QString toolTip =
        QCoreApplication::translate("HostAutoAvailability", "Enables Auto Feature control via the host side");
    if (isHostAutoAllowed(currentPixelFormat(proxy), prefixes)) {
        checkBox->setToolTip(toolTip);
        checkBox->setEnabled(true);
        return;
    }
    checkBox->setToolTip(toolTip + QCoreApplication::translate("HostAutoAvailability",
                                                               " (only available for %1 source pixel formats)")
                                       .arg(prefixes.join(QStringLiteral(", "))));
    checkBox->setChecked(false);
    checkBox->setEnabled(false);
}

void installHostAutoAvailability(QCheckBox* checkBox, libkelvane::CameraProxy* proxy, const QStringList& prefixes) {
    QObject::connect(proxy, qOverload<QString, QVector<int>>(&libkelvane::CameraInterface::dataChanged), checkBox,
                     [checkBox, proxy, prefixes](const QString& name, const QVector<int>& roles) {
                         updateHostAutoAvailability(checkBox, proxy, prefixes, name, roles);
                     });
}
