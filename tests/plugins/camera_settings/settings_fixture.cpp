/*
 * Shared groundwork for the camera settings tests: it prepares the application, builds a camera
 * proxy on the simulated camera manager and offers helpers that act on cameras by serial. SetUp
 * goes from application to cameras to proxy, as each step builds on the one before. A simulator
 * configuration chosen by a test lives in an environment variable, and a flag makes TearDown clear
 * it again.
 */
#include "settings_fixture.h"

#include <cstdlib>

#include <libkelvane/cameras/camera_interface.h>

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

// Marks every source text whatever its context, so "Size" becomes "T:Size" and a test can tell
// retranslated texts from untouched ones.
QString MarkingTranslator::translate(const char* /*context*/, const char* sourceText, const char* /*disambiguation*/,
                                     int /*n*/) const {
    return QStringLiteral("T:") + QString::fromUtf8(sourceText);
}

void SettingsTest::SetUp() {
    ensureApplication();
    SimCameraTest::SetUp();
    // The manager comes from the base fixture, so its SetUp must have run by now.
    proxy = std::make_unique<libkelvane::CameraProxy>(manager);
    host = std::make_unique<QWidget>();
}

void SettingsTest::TearDown() {
    host.reset();
    SimCameraTest::TearDown();
    if (u3vConfigSet_) {
        ::unsetenv("KELVANE_SIM_U3V_CONFIG");
        u3vConfigSet_ = false;
    }
}

void SettingsTest::useU3vConfig(const char* config) {
    ::setenv("KELVANE_SIM_U3V_CONFIG", config, 1);
    // Remembered so that TearDown unsets the variable and the next test does not inherit this
    // configuration.
    u3vConfigSet_ = true;
}

void SettingsTest::closeCamera(const std::string& serial) { manager->removeCamera(keyOf(serial)); }

libkelvane::AcquisitionController* SettingsTest::controllerOf(const std::string& serial) const {
    libkelvane::CameraInterface* camera = manager->getCamera(keyOf(serial));
    // A non-fatal check, because fatal assertions need a void function; an unknown serial is
    // reported and gives null.
    EXPECT_NE(camera, nullptr) << serial;
    return camera != nullptr ? camera->getAcquisitionController() : nullptr;
}

}  // namespace camera_settings_test
