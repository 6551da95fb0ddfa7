/*
 * Shows or hides three groups of gain widgets according to the selector entries under which the
 * camera offers the feature. The whole decision lies in adapt, which reads the selector block
 * through the proxy, tests the three entries and sets the visibility of each list. It runs on
 * construction, on a camera change and on an announcement of the feature, and starts from scratch
 * each time.
 */
#include "gain_display_use_case.h"

#include <QWidget>

#include <libkelvane/cameras/camera_proxy.h>
#include <libkelvane/features/feature.h>
#include <libkelvane/features/feature_meta_types.h>
#include <libkelvane/features/selector_data.h>

bool isSelectorEntryAvailable(const QString& entryName, const SelectorBlock& block, const QString& featureName) {
    // Not implemented and not available under the entry mean no row.
    return libkelvane::isFeatureAvailableUnder(block, entryName, featureName);
}

GainDisplayUseCase::GainDisplayUseCase(libkelvane::CameraProxy* proxy, const QString& featureName,
                                       const QString& selectorName, const QString& analogEntry,
                                       const QString& digitalEntry, const QString& allEntry,
                                       QList<QWidget*> analogWidgets, QList<QWidget*> digitalWidgets,
                                       QList<QWidget*> allWidgets, QObject* parent)
    : UseCaseController(parent),
      featureName_(featureName),
      selectorName_(selectorName),
      analogEntry_(analogEntry),
      digitalEntry_(digitalEntry),
      allEntry_(allEntry),
      analogWidgets_(std::move(analogWidgets)),
      digitalWidgets_(std::move(digitalWidgets)),
      allWidgets_(std::move(allWidgets)),
      proxy_(proxy) {
    // The signals only tell of later changes, so the camera selected now has to be handled here.
    adapt();
    connect(proxy_, &libkelvane::CameraProxy::cameraChanged, this, &GainDisplayUseCase::onCameraChanged);
    connect(proxy_, qOverload<QString, QVector<int>>(&libkelvane::CameraInterface::dataChanged), this,
            &GainDisplayUseCase::onDataChanged);
}

void GainDisplayUseCase::onCameraChanged(libkelvane::CameraInterface* /*cameraInterface*/) { adapt(); }

void GainDisplayUseCase::onDataChanged(QString name, QVector<int> /*roles*/) {
    // The roles are not looked at, so a mere value change runs adapt too.
    if (name == featureName_) {
        adapt();
    }
}

void GainDisplayUseCase::adapt() {
    // With an empty key the proxy is not asked at all; the invalid QVariant then fails the
    // conversion test below and leads to the fallback.
    const QVariant block =
        proxy_->getKey().isEmpty() ? QVariant() : proxy_->data(selectorName_, libkelvane::Feature::SelectorBlockRole);
    if (!block.canConvert<SelectorBlock>()) {
        setWidgetsVisible(analogWidgets_, false);
        setWidgetsVisible(digitalWidgets_, false);
        setWidgetsVisible(allWidgets_, true);
        return;
    }
    const SelectorBlock selector = block.value<SelectorBlock>();
    const bool analog = isSelectorEntryAvailable(analogEntry_, selector, featureName_);
    const bool digital = isSelectorEntryAvailable(digitalEntry_, selector, featureName_);
    const bool all = isSelectorEntryAvailable(allEntry_, selector, featureName_);
    setWidgetsVisible(analogWidgets_, analog);
    setWidgetsVisible(digitalWidgets_, digital);
    // The overall row is also the fallback, so at least one row stays visible. Analog alone shows
    // just the analog row, analog with all shows two, and none of the three still shows the
    // overall row.
    setWidgetsVisible(allWidgets_, (!analog && !digital) || all);
}

void GainDisplayUseCase::setWidgetsVisible(const QList<QWidget*>& widgets, bool visible) const {
    for (QWidget* widget : widgets) {
        widget->setVisible(visible);
    }
}
