#include "auto_scroll_log_use_case.h"

#include "shell/settings.h"

namespace {

QString const kGroup = QStringLiteral("AutoScrollLogUseCase");
QString const kKey = QStringLiteral("autoscroll");

}  // namespace

AutoScrollLogUseCase::AutoScrollLogUseCase(QObject* parent) : UseCaseController(parent), autoScroll_(true) {
    restoreSettings();
}

AutoScrollLogUseCase::~AutoScrollLogUseCase() { saveSettings(); }

bool AutoScrollLogUseCase::getAutoScrollLog() const { return autoScroll_; }

void AutoScrollLogUseCase::setAutoScrollLog(bool autoScroll) { autoScroll_ = autoScroll; }

void AutoScrollLogUseCase::restoreSettings() {
    QMap<QString, QVariant> const values = Settings::instance()->getValues(kGroup);
    auto const it = values.constFind(kKey);
    if (it != values.cend()) {
        autoScroll_ = it.value().toBool();
    }
}

void AutoScrollLogUseCase::saveSettings() { Settings::instance()->setValues(kGroup, {{kKey, autoScroll_}}); }
