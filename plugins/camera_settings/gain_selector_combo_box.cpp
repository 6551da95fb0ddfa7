#include "gain_selector_combo_box.h"

#include <QPointer>
#include <QSignalBlocker>

#include <libkelvane/features/feature.h>
#include <libkelvane/widgets/check_access_mode_use_case.h>
#include <libkelvane/widgets/gain_selector_use_case.h>

using libkelvane::Feature;

GainSelectorComboBox::GainSelectorComboBox(QWidget* parent) : QComboBox(parent) {}

void GainSelectorComboBox::init(libkelvane::GainSelectorUseCase* useCase, libkelvane::CameraProxy* proxy) {
    useCase_ = useCase;
    // Enabled as "Gain" is, and only while the channel has an entry to choose.
    const QPointer<libkelvane::GainSelectorUseCase> guarded(useCase);
    accessMode_ = new libkelvane::CheckAccessModeUseCase(proxy, QStringLiteral("Gain"), this, this, [guarded] {
        return guarded && guarded->isGainImplemented();
    });
    connect(this, &QComboBox::textActivated, useCase, &libkelvane::GainSelectorUseCase::setSelector);
    connect(useCase, &libkelvane::FeatureChangedUseCase::dataChanged, this, &GainSelectorComboBox::onDataChanged);
}

void GainSelectorComboBox::onDataChanged(QString /*name*/, QVector<int> roles) {
    const QString current = useCase_->getSelector();
    if (roles.contains(Feature::EntryDisplayNamesRole)) {
        const QSignalBlocker blocker(this);
        clear();
        addItems(useCase_->getSelectors());
    } else if (!roles.contains(Feature::ValueRole)) {
        return;
    }
    // While the camera's selector stands on another channel's entry no entry of this one is
    // shown, rather than a stale or merely first entry.
    setCurrentIndex(findText(current));
}
