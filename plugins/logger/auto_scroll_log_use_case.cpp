#include "auto_scroll_log_use_case.h"

#include "shell/restored_settings.h"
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

void AutoScrollLogUseCase::setAutoScrollLog(bool autoScroll) {
    autoScroll_ = autoScroll;
    // Saved as it changes: a program that ends otherwise than by its own end runs no destructor.
    saveSettings();
}

void AutoScrollLogUseCase::restoreSettings() {
    autoScroll_ = RestoredSettings(kGroup).boolean(kKey).value_or(autoScroll_);
}

void AutoScrollLogUseCase::saveSettings() { Settings::instance()->setValues(kGroup, {{kKey, autoScroll_}}); }
