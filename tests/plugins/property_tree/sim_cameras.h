#pragma once
// Simulated cameras opened through the real camera manager for the property tree's tests:
// 40001001 with the documented feature set on the GigE Vision producer, the built-in cameras
// of the USB3 producer; a Qt application under a fixed English locale, an event loop and the
// log journal.

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <libkelvane/cameras/camera.h>
#include <libkelvane/cameras/camera_manager.h>
#include <libkelvane/features/feature.h>
#include <libkelvane/features/features.h>
#include <utilx/log/logging_journal.h>

#include "sim_camera_test.h"

namespace property_tree_test {

// The process's one QApplication, made on first use under LC_ALL=en_US.UTF-8, with a settings
// folder of its own.
void ensureApplication();

// The simulated cameras of these tests: 40001001 (documented) and 40001002 on the GigE Vision
// producer, the USB3 producer's variants (50002001, HO0042, 50003001 with firmware 2.6.1,
// 50004001 with nothing streamable).
void setSimulatedCameras();
void unsetSimulatedCameras();

// Runs the event loop until done() holds or the limit passes; returns whether it held.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

// Journal entries logged since the last call.
std::list<utilx::log::JournalEntry> takeJournal();

// Makes the application before a fixture's widgets.
struct WithApplication {
    WithApplication() { ensureApplication(); }
};

class SimCameraTest : public kelvane_test::SimCameraTest, protected WithApplication {
protected:
    void SetUp() override;
    void TearDown() override;
    void beforeLibraryStart() override { setSimulatedCameras(); }

    // The feature of that node name in the camera's tree of that display name.
    static libkelvane::Feature* feature(libkelvane::Camera* camera, const QString& tree, const QString& name);
};

}  // namespace property_tree_test
