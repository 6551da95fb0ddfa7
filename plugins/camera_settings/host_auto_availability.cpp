/*
 * Works out whether a host-side check box may be used, from the camera's pixel format and the
 * access status of the host feature. hostAutoCondition packs the format test for the box's own
 * watcher, while installHostAutoAvailability runs updateHostAutoAvailability on the proxy's
 * announcements. Format and access status are read through the proxy anew for each decision, so
 * the only state carried over is that of the check box itself.
 */
#include "host_auto_availability.h"

#include <QCheckBox>
#include <QCoreApplication>

#include <libkelvane/cameras/camera_proxy.h>
#include <libkelvane/features/feature.h>
#include <libkelvane/features/feature_meta_types.h>
#include <torv/core/nodes/node_enums.h>

namespace {

QString currentPixelFormat(libkelvane::CameraProxy* proxy) {
    // An invalid QVariant becomes an empty string, which matches no non-empty prefix, so an
    // unknown format counts as not allowed.
    return proxy->data(QStringLiteral("PixelFormat"), libkelvane::Feature::ValueRole).toString();
}

// With the format allowed: usable while the core offers the host feature, and while it is on,
// so that it can always be switched off again.
void enableIfUsable(QCheckBox* checkBox, libkelvane::CameraProxy* proxy, const QString& hostFeature) {
    checkBox->setEnabled(isHostFeatureAvailable(proxy, hostFeature) || checkBox->isChecked());
}

}  // namespace

// With Bayer and Mono as prefixes, BayerRG8 gives true, while RGB8 and bayerRG8 give false. An
// empty prefix list allows nothing.
bool isHostAutoAllowed(const QString& pixelFormat, const QStringList& prefixes) {
    for (const QString& prefix : prefixes) {
        if (pixelFormat.startsWith(prefix, Qt::CaseSensitive)) {
            return true;
        }
    }
    return false;
}

bool isHostFeatureAvailable(libkelvane::CameraProxy* proxy, const QString& hostFeature) {
    using torv::core::nodes::NodeAccessStatus;
    if (!proxy->hasFeature(hostFeature) ||
        !proxy->data(hostFeature, libkelvane::Feature::ImplementedRole).toBool()) {
        return false;
    }
    const int status =
        libkelvane::accessStatusOf(proxy->data(hostFeature, libkelvane::Feature::AccessStatusRole));
    // Switching needs write access only, so WriteOnly is enough and a merely readable feature is
    // refused.
    return status == static_cast<int>(NodeAccessStatus::ReadWrite) ||
           status == static_cast<int>(NodeAccessStatus::WriteOnly);
}

std::function<bool()> hostAutoCondition(libkelvane::CameraProxy* proxy, const QStringList& prefixes) {
    // The prefixes are captured by value and may outlive the caller's list. The proxy is captured
    // as a pointer and must live as long as the function is used; the format is read on each call,
    // not now.
    return [proxy, prefixes] { return isHostAutoAllowed(currentPixelFormat(proxy), prefixes); };
}

void updateHostAutoAvailability(QCheckBox* checkBox, libkelvane::CameraProxy* proxy, const QStringList& prefixes,
                                const QString& hostFeature, const QString& name, const QVector<int>& roles) {
    if (name == hostFeature) {
        // The box's access-mode watcher has just decided and disables an unavailable feature;
        // a box that is on must stay able to switch it off.
        if (checkBox->isChecked() && isHostAutoAllowed(currentPixelFormat(proxy), prefixes)) {
            checkBox->setEnabled(true);
        }
        // For an unchecked box or a refused format the watcher's decision stands.
        return;
    }
    if (name != QLatin1String("PixelFormat") || !roles.contains(libkelvane::Feature::ValueRole)) {
        return;
    }
    const QString toolTip =
        QCoreApplication::translate("HostAutoAvailability", "Enables Auto Feature control via the host side");
    if (isHostAutoAllowed(currentPixelFormat(proxy), prefixes)) {
        checkBox->setToolTip(toolTip);
        enableIfUsable(checkBox, proxy, hostFeature);
        return;
    }
    // The argument fills the suffix only; with Bayer and Mono it reads "only available for Bayer,
    // Mono source pixel formats".
    checkBox->setToolTip(toolTip + QCoreApplication::translate("HostAutoAvailability",
                                                               " (only available for %1 source pixel formats)")
                                       .arg(prefixes.join(QStringLiteral(", "))));
    checkBox->setChecked(false);
    // Disabling comes last, so that nothing set off by the unchecking can leave the box enabled.
    checkBox->setEnabled(false);
}

// Evaluates nothing by itself; the rule first runs on the next announcement. The check box is the
// context object, so Qt drops the connection, and with it the raw pointer, when the box is
// destroyed.
void installHostAutoAvailability(QCheckBox* checkBox, libkelvane::CameraProxy* proxy, const QStringList& prefixes,
                                 const QString& hostFeature) {
    // Connected after the box's own watcher, so it runs after it on the same announcement.
    QObject::connect(proxy, qOverload<QString, QVector<int>>(&libkelvane::CameraInterface::dataChanged), checkBox,
                     [checkBox, proxy, prefixes, hostFeature](const QString& name, const QVector<int>& roles) {
                         updateHostAutoAvailability(checkBox, proxy, prefixes, hostFeature, name, roles);
                     });
}
