/*
 * Runs the property tree's tests against simulated cameras. SetUp() makes the application first,
 * then starts the base fixture, whose beforeLibraryStart() hook points the simulators at their
 * configurations through environment variables; TearDown() removes those variables after the base
 * has finished.
 */
#include "sim_cameras.h"

#include <cstdlib>

namespace property_tree_test {

void ensureApplication() {
    kelvane_test::AppSetup setup;
    setup.locale = "en_US.UTF-8";  // value texts follow the system locale; the tests fix it
    setup.ownSettingsFolder = true;
    setup.featureMetaTypes = true;
    kelvane_test::EnsureApplication("plugin_property_tree_test", kelvane_test::AppKind::Widgets, setup);
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return kelvane_test::ProcessEventsUntil(done, limit, kelvane_test::DeferredDeletes::EachRound);
}

std::list<utilx::log::JournalEntry> takeJournal() { return utilx::log::LoggingJournal::Instance().FetchEntries(); }

void setSimulatedCameras() {
    ::setenv("KELVANE_SIM_GEV_CONFIG", KELVANE_PROPERTY_TREE_GEV_CONFIG, 1);
    ::setenv("KELVANE_SIM_U3V_CONFIG", KELVANE_PROPERTY_TREE_U3V_CONFIG, 1);
}

void unsetSimulatedCameras() {
    ::unsetenv("KELVANE_SIM_GEV_CONFIG");
    ::unsetenv("KELVANE_SIM_U3V_CONFIG");
}

void SimCameraTest::SetUp() {
    ensureApplication();
    kelvane_test::SimCameraTest::SetUp();
    // Fetched and dropped, so that a test's first takeJournal() returns only what was logged after
    // the set-up.
    takeJournal();
}

void SimCameraTest::TearDown() {
    kelvane_test::SimCameraTest::TearDown();
    unsetSimulatedCameras();
}

// The first tree with that display name decides: a later one of the same name is not searched.
libkelvane::Feature* SimCameraTest::feature(libkelvane::Camera* camera, const QString& tree, const QString& name) {
    for (auto* features : camera->getFeatures()) {
        if (features->displayName() == tree) {
            return features->getFeature(name);
        }
    }
    return nullptr;
}

}  // namespace property_tree_test
