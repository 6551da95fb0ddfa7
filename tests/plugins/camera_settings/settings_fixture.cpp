#include "settings_fixture.h"

namespace camera_settings_test {

void ensureApplication() {
    kelvane_test::AppSetup setup;
    setup.locale = "C.UTF-8";
    setup.ownSettingsFolder = true;
    setup.featureMetaTypes = true;
    kelvane_test::EnsureApplication("plugin_camera_settings_test", kelvane_test::AppKind::Widgets, setup);
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return kelvane_test::ProcessEventsUntil(done, limit);
}

QString MarkingTranslator::translate(const char* /*context*/, const char* sourceText, const char* /*disambiguation*/,
                                     int /*n*/) const {
    return QStringLiteral("T:") + QString::fromUtf8(sourceText);
}

void SettingsTest::SetUp() {
    ensureApplication();
    SimCameraTest::SetUp();
    proxy = std::make_unique<libkelvane::CameraProxy>(manager);
    host = std::make_unique<QWidget>();
}

void SettingsTest::TearDown() {
    host.reset();
    SimCameraTest::TearDown();
}

void SettingsTest::closeCamera(const std::string& serial) { manager->removeCamera(keyOf(serial)); }

}  // namespace camera_settings_test
