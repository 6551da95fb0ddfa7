#pragma once
// What the tests on the simulated producers share: the process's one application, waiting while
// the event loop runs, and a fixture with the SDK started over the producers, a camera manager
// that has found their cameras, keys by serial number, opening and selecting a camera, and the
// producers' test controls.

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include <QString>

#include <libkelvane/cameras/camera.h>
#include <libkelvane/cameras/camera_manager.h>
#include <libkelvane/cameras/camera_proxy.h>
#include <torv/core/device_descriptor.h>

// Readable texts in test failures.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace kelvane_test {

// QGuiApplication where only images and icons are drawn, QApplication where widgets are made.
enum class AppKind { Gui, Widgets };

struct AppSetup {
    // LC_ALL before the application exists: value texts follow the system locale.
    const char* locale = nullptr;
    // XDG_CONFIG_HOME in a temporary folder, so no settings file of the user is read or written.
    bool ownSettingsFolder = false;
    // The feature value types registered for queued signals and variants.
    bool featureMetaTypes = false;
};

// Makes the process's application once, named name; it lives until the process ends, like the
// program's.
void EnsureApplication(const char* name, AppKind kind, const AppSetup& setup = {});

// Whether posted deferred deletions run on every round of the wait as well.
enum class DeferredDeletes { Later, EachRound };

// Runs the event loop until done() holds; false once limit has passed.
bool ProcessEventsUntil(const std::function<bool()>& done,
                        std::chrono::milliseconds limit = std::chrono::seconds(20),
                        DeferredDeletes deletes = DeferredDeletes::Later);

// The camera of that serial number among those the manager has found; null or empty when none.
std::shared_ptr<torv::core::DeviceDescriptor> FindDescriptor(const libkelvane::CameraManager& manager,
                                                             const std::string& serial);
QString FindKey(const libkelvane::CameraManager& manager, const std::string& serial);

// A test control of the producer of transport ("GEV" or "U3V") that the manager's SDK has
// loaded; null when it has none.
void* FindSimFunction(const libkelvane::CameraManager& manager, const std::string& transport, const char* name);

// The SDK started over the simulated producers and a device-backed camera manager that has
// found their cameras. The application is made before SetUp. A fixture that wants the proxy
// makes it; TearDown drops it first.
class SimCameraTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs before the SDK starts: environment changes (producer configurations) belong here.
    virtual void beforeLibraryStart() {}

    // The camera of that serial number; a failure when no producer offers it.
    std::shared_ptr<torv::core::DeviceDescriptor> descriptorOf(const std::string& serial) const;
    QString keyOf(const std::string& serial) const;
    // Adds the camera to the manager (a failure when that is refused) and returns it.
    libkelvane::Camera* open(const std::string& serial);
    // Adds the camera unless it is open already and selects it in the proxy.
    void select(const std::string& serial);

    // A test control of the producer of transport ("GEV" or "U3V"), already loaded by the SDK;
    // a failure and null when it has none.
    void* simFunction(const std::string& transport, const char* name) const;
    template <typename Function>
    Function sim(const std::string& transport, const char* name) const {
        return reinterpret_cast<Function>(simFunction(transport, name));
    }

    std::shared_ptr<libkelvane::CameraManager> manager;
    std::unique_ptr<libkelvane::CameraProxy> proxy;
};

}  // namespace kelvane_test
