/*
 * Offers the GainSelector entries that belong to one channel and under which Gain is available,
 * and reads or sets the current one. getSelectors() reads the entries and the selector's block
 * afresh on each call; the other getters and the setter build on it, so an entry of another
 * channel is neither reported nor written. Listeners need just the dataChanged signal, since a
 * camera change is announced through it too.
 */
#include "libkelvane/widgets/gain_selector_use_case.h"

#include <libkelvane/cameras/camera_proxy.h>
#include <libkelvane/features/feature_meta_types.h>

namespace libkelvane {

namespace {
const QString kSelector = QStringLiteral("GainSelector");
const QString kGain = QStringLiteral("Gain");
}  // namespace

GainSelectorUseCase::GainSelectorUseCase(CameraProxy* proxy, const QString& channel, QObject* parent)
    : FeatureChangedUseCase(proxy, kSelector, parent),
      channel_(channel),
      selector_(new FeatureUseCase(proxy, kSelector, this)) {
    registerFeatureMetaTypes();
    connect(proxy, &CameraProxy::cameraChanged, this, &GainSelectorUseCase::onCameraChanged);
}

// Emitted directly, past the name and condition test of the base class, so listeners refresh even
// if the selector itself reports no change.
void GainSelectorUseCase::onCameraChanged() {
    emit dataChanged(kSelector, {Feature::EntryDisplayNamesRole, Feature::ValueRole});
}

// Compares whole names: channel "Red" owns "Red", "AnalogRed" and "DigitalRed", but not "RedGain".
bool GainSelectorUseCase::ownsEntry(const QString& symbolic) const {
    return symbolic == channel_ || symbolic == QLatin1String("Analog") + channel_ ||
           symbolic == QLatin1String("Digital") + channel_;
}

QStringList GainSelectorUseCase::getSelectors() const {
    QStringList entries;
    if (cameraProxy()->getKey().isEmpty()) {
        return entries;
    }
    // The selector's block says under which entries "Gain" can be used; without a block (no
    // selector, or one that selects nothing) the channel has no entry to offer.
    const QVariant blockValue = selector_->data(Feature::SelectorBlockRole);
    if (!blockValue.isValid() || !blockValue.canConvert<SelectorBlock>()) {
        return entries;
    }
    const SelectorBlock block = blockValue.value<SelectorBlock>();
    for (const QString& entry : selector_->data(Feature::EntrySymbolicNamesRole).toStringList()) {
        if (ownsEntry(entry) && isFeatureAvailableUnder(block, entry, kGain)) {
            entries.append(entry);
        }
    }
    return entries;
}

QString GainSelectorUseCase::getSelector() const {
    const QString current = selector_->data(Feature::ValueRole).toString();
    return getSelectors().contains(current) ? current : QString();
}

// An entry outside the current list is ignored without a report to the caller.
void GainSelectorUseCase::setSelector(const QString& entry) {
    if (getSelectors().contains(entry)) {
        selector_->setData(QVariant(entry));
    }
}

bool GainSelectorUseCase::isGainImplemented() const {
    return !getSelectors().isEmpty();
}

}  // namespace libkelvane
