#pragma once
// The host-side automatic functions work on certain source pixel formats only. A "Host" check
// box is enabled while the camera's pixel format starts with one of its prefixes and the core
// offers its host feature; with another format it is unchecked (which switches the host function
// off) and disabled, with a tool tip saying why. A box that is on can always be switched off.

#include <functional>

#include <QString>
#include <QStringList>
#include <QVector>

class QCheckBox;

namespace libkelvane {
class CameraProxy;
}

// Whether the format starts with one of the prefixes (case-sensitive).
bool isHostAutoAllowed(const QString& pixelFormat, const QStringList& prefixes);

// Whether the core offers the host feature of the selected camera now (writable).
bool isHostFeatureAvailable(libkelvane::CameraProxy* proxy, const QString& hostFeature);

// The verdict for the selected camera's current pixel format, for the check box's own
// access-mode watcher, so that the watcher never enables a box the rule refuses.
std::function<bool()> hostAutoCondition(libkelvane::CameraProxy* proxy, const QStringList& prefixes);

// Runs the rule for one announcement of the proxy; hostFeature is the box's own feature.
void updateHostAutoAvailability(QCheckBox* checkBox, libkelvane::CameraProxy* proxy, const QStringList& prefixes,
                                const QString& hostFeature, const QString& name, const QVector<int>& roles);

// Runs the rule on every announcement of the proxy for as long as the check box lives. Install
// it after binding the box, so that it runs after the box's own access-mode watcher.
void installHostAutoAvailability(QCheckBox* checkBox, libkelvane::CameraProxy* proxy, const QStringList& prefixes,
                                 const QString& hostFeature);
