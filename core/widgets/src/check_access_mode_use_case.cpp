/*
 * Enables, disables, shows or hides one widget according to whether the camera feature bound to it
 * can be used at the moment. A camera change, or a data change of the bound feature or of one it
 * depends on, leads to adaptToAccessMode(), which first collects the facts through the proxy and
 * then applies rules chosen by feature name. With a selector name and an entry name, the facts
 * come from the selector's block instead of from the feature itself. The facts are not kept
 * between runs, so a signal is judged by what the proxy reports at that moment.
 */
#include "libkelvane/widgets/check_access_mode_use_case.h"

#include <QWidget>

#include <libkelvane/cameras/camera_proxy.h>
#include <libkelvane/features/feature.h>
#include <libkelvane/features/feature_meta_types.h>

namespace libkelvane {

namespace {

using torv::core::nodes::NodeAccessStatus;

// The statuses as plain ints, because accessStatusUnder() yields an int and adaptToAccessMode()
// compares Facts::accessStatus in that form.
constexpr int kNotImplemented = static_cast<int>(NodeAccessStatus::NotImplemented);
constexpr int kNotAvailable = static_cast<int>(NodeAccessStatus::NotAvailable);
constexpr int kWriteOnly = static_cast<int>(NodeAccessStatus::WriteOnly);
constexpr int kReadOnly = static_cast<int>(NodeAccessStatus::ReadOnly);
constexpr int kReadWrite = static_cast<int>(NodeAccessStatus::ReadWrite);

// Which changed feature re-adapts the control of which feature, besides the feature itself.
bool Concerns(const QString& bound, const QString& changed) {
    // A change of TriggerMode re-adapts the controls of TriggerDelay, TriggerSoftware and
    // AcquisitionFrameRate. A rule in adaptToAccessMode() that reads another feature needs its
    // pair here, or the widget keeps a stale state when that feature changes.
    if (bound == "TriggerDelay" && changed == "TriggerMode") {
        return true;
    }
    if (bound == "TriggerSoftware" && (changed == "TriggerSource" || changed == "TriggerMode")) {
        return true;
    }
    if (bound == "AcquisitionFrameRate" && changed == "TriggerMode") {
        return true;
    }
    if (bound == "AcquisitionFrameCount" && changed == "AcquisitionMode") {
        return true;
    }
    return bound == changed;
}

}  // namespace

// Selector mode needs both names; with one of them empty the feature is read directly. The
// condition is called unchecked in adaptToAccessMode(), so it must hold a callable, as an empty
// std::function throws. The constructor just connects: the widget keeps its state until the first
// signal arrives.
CheckAccessModeUseCase::CheckAccessModeUseCase(CameraProxy* proxy, const QString& featureName,
                                               const QString& selectorName, const QString& selectorEntryName,
                                               QWidget* widget, QObject* parent, std::function<bool()> condition)
    : UseCaseController(parent),
      featureName_(featureName),
      widget_(widget),
      condition_(std::move(condition)),
      proxy_(proxy),
      selectorName_(selectorName),
      selectorEntryName_(selectorEntryName),
      selector_(!selectorName.isEmpty() && !selectorEntryName.isEmpty()),
      alwaysEnabled_({"AcquisitionFrameRate", "ExposureTime", "Width", "Height", "OffsetX", "OffsetY",
                      "BinningHorizontal", "BinningVertical", "BinningHorizontalMode", "BinningVerticalMode",
                      "DecimationHorizontal", "DecimationVertical", "DecimationHorizontalMode",
                      "DecimationVerticalMode", "ReverseX", "ReverseY", "GainSelector", "Gain",
                      "BlackLevelSelector", "BlackLevel", "WhiteBalanceSelector", "WhiteBalance", "PixelFormat",
                      "TriggerDelay", "TriggerSource", "TriggerActivation", "TriggerMode", "AcquisitionMode",
                      "AcquisitionFrameCount"}) {
    registerFeatureMetaTypes();
    connect(proxy_, &CameraProxy::cameraChanged, this, &CheckAccessModeUseCase::onCameraChanged);
    connect(proxy_, qOverload<QString, QVector<int>>(&CameraInterface::dataChanged), this,
            &CheckAccessModeUseCase::onDataChanged);
}

CheckAccessModeUseCase::CheckAccessModeUseCase(CameraProxy* proxy, const QString& featureName, QWidget* widget,
                                               QObject* parent, std::function<bool()> condition)
    : CheckAccessModeUseCase(proxy, featureName, QString(), QString(), widget, parent, std::move(condition)) {}

void CheckAccessModeUseCase::onCameraChanged(CameraInterface* /*cameraInterface*/) {
    adaptToAccessMode();
}

void CheckAccessModeUseCase::onDataChanged(QString name, QVector<int> /*roles*/) {
    if (Concerns(featureName_, name)) {
        adaptToAccessMode();
    }
}

// In selector mode each early return hands back Facts with its default values. Just a status found
// for this feature under this entry marks it as present and implemented.
CheckAccessModeUseCase::Facts CheckAccessModeUseCase::gatherFacts() const {
    Facts facts;
    if (!selector_) {
        facts.hasFeature = proxy_->hasFeature(featureName_);
        facts.implemented = proxy_->data(featureName_, Feature::ImplementedRole).toBool();
        facts.accessStatus = accessStatusOf(proxy_->data(featureName_, Feature::AccessStatusRole));
        return facts;
    }
    if (proxy_->getKey().isEmpty()) {
        return facts;
    }
    const QVariant blockValue = proxy_->data(selectorName_, Feature::SelectorBlockRole);
    if (blockValue.isNull() || !blockValue.isValid() || !blockValue.canConvert<SelectorBlock>()) {
        return facts;
    }
    const std::optional<int> status =
        accessStatusUnder(blockValue.value<SelectorBlock>(), selectorEntryName_, featureName_);
    if (!status) {
        return facts;
    }
    facts.hasFeature = true;
    facts.implemented = true;
    facts.accessStatus = *status;
    return facts;
}

QString CheckAccessModeUseCase::valueText(const QString& name) const {
    return proxy_->data(name, Feature::ValueRole).toString();
}

void CheckAccessModeUseCase::adaptToAccessMode() {
    const Facts facts = gatherFacts();
    // These gates stand before the rules by name, so even a feature in alwaysEnabled_ is disabled
    // while the condition is false or its status is NotAvailable. Visibility stays as it was.
    if (!condition_() || facts.accessStatus == kNotAvailable || !facts.implemented || !facts.hasFeature) {
        widget_->setEnabled(false);
        return;
    }
    if (featureName_ == "TriggerSoftware") {
        // Both must hold: with source "Software" but mode "Off" the button is disabled and hidden.
        const bool usable = valueText("TriggerSource") == "Software" && valueText("TriggerMode") == "On";
        widget_->setEnabled(usable);
        widget_->setVisible(usable);
        return;
    }
    if (featureName_ == "AcquisitionFrameRate") {
        // With any other mode the code falls through to the status check at the end, where
        // ReadWrite enables the box and ReadOnly disables it.
        if (valueText("TriggerMode") == "On") {
            widget_->setEnabled(false);
            return;
        }
    } else if (featureName_ == "AcquisitionFrameCount") {
        // A frame count has no meaning in these two modes; in another mode the status check at the
        // end decides.
        const QString mode = valueText("AcquisitionMode");
        if (mode == "SingleFrame" || mode == "Continuous") {
            widget_->setEnabled(false);
            return;
        }
    } else if (alwaysEnabled_.contains(featureName_)) {
        // Past the gates the status no longer counts for these features: a Width that reports
        // ReadOnly keeps its control enabled.
        widget_->setEnabled(true);
        return;
    } else if (featureName_ == "SkipFrames" || featureName_ == "BalanceWhiteAutoHostSkipFrames") {
        const bool writable = facts.accessStatus == kReadWrite;
        widget_->setVisible(writable);
        widget_->setEnabled(writable);
        return;
    }
    // A status outside these four leaves the widget as it was.
    if (facts.accessStatus == kNotImplemented || facts.accessStatus == kReadOnly) {
        widget_->setEnabled(false);
    } else if (facts.accessStatus == kWriteOnly || facts.accessStatus == kReadWrite) {
        widget_->setEnabled(true);
    }
}

}  // namespace libkelvane
