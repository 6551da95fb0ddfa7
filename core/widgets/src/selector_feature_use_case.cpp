#include "libkelvane/widgets/selector_feature_use_case.h"

#include <cmath>

#include <libkelvane/cameras/camera_proxy.h>

namespace libkelvane {

SelectorFeatureUseCase::SelectorFeatureUseCase(CameraProxy* proxy, const QString& featureName,
                                               const QString& selectorName, const QString& selectorEntryName,
                                               QObject* parent)
    : FeatureChangedUseCase(proxy, QStringList{featureName, selectorName}, parent),
      featureName_(featureName),
      selectorName_(selectorName),
      selectorEntryName_(selectorEntryName),
      proxy_(proxy) {
    connect(this, &FeatureChangedUseCase::dataChanged, this, &SelectorFeatureUseCase::onDataChanged);
    connect(proxy_, &CameraProxy::cameraChanged, this, &SelectorFeatureUseCase::onCameraChanged);
}

QVariant SelectorFeatureUseCase::getMin() {
    return min_.toDouble() * factor_;
}

QVariant SelectorFeatureUseCase::getMax() {
    return max_.toDouble() * factor_;
}

QVariant SelectorFeatureUseCase::getInc() {
    if (factorFromInc_) {
        // Without a usable increment the factor stays as it was, so controls get finite ranges.
        const double factor = 1.0 / inc_.toDouble();
        if (std::isfinite(factor) && factor > 0.0) {
            factor_ = factor;
        }
    }
    return inc_.toDouble() * factor_;
}

QVariant SelectorFeatureUseCase::getValue() {
    return value_.toDouble() * factor_;
}

bool SelectorFeatureUseCase::setValue(const QVariant& value) {
    double x = value.toDouble() / factor_;
    if (x > max_.toDouble()) {
        x = max_.toDouble();
    }
    if (min_.toDouble() > x) {
        x = min_.toDouble();
    }
    return proxy_->setSelectorData(selectorName_, QVariant(selectorEntryName_), featureName_, QVariant(x),
                                   Feature::ValueRole);
}

QVector<int> SelectorFeatureUseCase::updateCache(const SelectedNodeData& data) {
    // The camera's values are compared with the cached ones as the camera gave them: the scaled
    // getters differ from them whenever a factor applies, and every refresh would look like a change.
    QVector<int> changed;
    if (data.minimum != min_) {
        min_ = data.minimum;
        changed << Feature::MinimumRole;
    }
    if (data.maximum != max_) {
        max_ = data.maximum;
        changed << Feature::MaximumRole;
    }
    if (data.increment != inc_) {
        inc_ = data.increment;
        changed << Feature::IncrementRole;
    }
    if (data.value != value_) {
        value_ = data.value;
        changed << Feature::ValueRole;
    }
    return changed;
}

void SelectorFeatureUseCase::onCameraChanged() {
    if (proxy_->getKey().isEmpty()) {
        return;
    }
    const QVariantList entries = proxy_->data(selectorName_, Feature::EntrySymbolicNamesRole).toList();
    if (!entries.contains(QVariant(selectorEntryName_))) {
        return;
    }
    const SelectedNodeData data = proxy_->selectorData(selectorName_, QVariant(selectorEntryName_), featureName_);
    emit dataChanged(featureName_, updateCache(data));
}

void SelectorFeatureUseCase::refreshFromSelectorBlock() {
    if (proxy_->getKey().isEmpty()) {
        return;
    }
    const SelectedNodeData data = proxy_->selectorData(selectorName_, QVariant(selectorEntryName_), featureName_);
    if (!data.value.isValid()) {
        return;  // the entry or the feature under it is not in the block
    }
    const QVector<int> changed = updateCache(data);
    if (!changed.isEmpty()) {
        emit dataChanged(featureName_, changed);
    }
}

void SelectorFeatureUseCase::onDataChanged(QString name, QVector<int> roles) {
    if (name == selectorName_ && name != featureName_) {
        // A refreshed selector block holds the values under every entry, this one's too: an
        // automatic function changes them while the selector stands on another entry.
        if (roles.contains(Feature::SelectorBlockRole)) {
            refreshFromSelectorBlock();
        }
        return;
    }
    if (name != featureName_) {
        return;
    }
    const bool relevant = roles.contains(Feature::ValueRole) || roles.contains(Feature::MinimumRole) ||
                          roles.contains(Feature::MaximumRole) || roles.contains(Feature::IncrementRole) ||
                          roles.contains(Feature::SelectorBlockRole);
    if (!relevant) {
        return;
    }
    // Only while the camera's selector stands on this entry do the feature's roles belong to it.
    QString current = proxy_->data(selectorName_, Feature::ValueRole).toString();
    current.remove(QLatin1Char(' '));
    if (current != selectorEntryName_) {
        return;
    }
    SelectedNodeData data;
    data.minimum = proxy_->data(featureName_, Feature::MinimumRole);
    data.maximum = proxy_->data(featureName_, Feature::MaximumRole);
    data.increment = proxy_->data(featureName_, Feature::IncrementRole);
    data.value = proxy_->data(featureName_, Feature::ValueRole);
    data.accessStatus = proxy_->data(featureName_, Feature::AccessStatusRole);
    emit dataChanged(featureName_, updateCache(data));
}

}  // namespace libkelvane
