// The camera settings plugin linked into the real main window, as the executable links it, with
// simulated cameras opened through the window's camera manager.

#include <chrono>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QSpinBox>
#include <QListWidget>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtPlugin>

#include "main_window_test.h"
#include "camera_settings_dialog.h"
#include "libkelvane/cameras/camera_manager.h"
#include "libkelvane/cameras/camera_proxy.h"
#include "libkelvane/devices/device_manager.h"
#include "libkelvane/plugin_manager.h"
#include "shell/application.h"
#include "shell/main_window.h"
#include "shell/plugin_interfaces.h"
#include "shell/settings.h"
#include "torv/core/device_descriptor.h"
#include "torv/core/device_manager.h"
#include "torv/core/library.h"

// Drives the toolbar, its dialog and the camera proxy together to check that they stay in step.
// The import makes the static plugin available to the plugin manager that the fixture hands to a
// fresh window for each test. A test opens a camera by serial number, which also selects it on the
// window's proxy, then reads the result from widgets found by object name. Effects that may arrive
// later are awaited by running the event loop.
Q_IMPORT_PLUGIN(CameraSettingsDialogPlugin)

namespace {

// The condition is tested before the clock, so one that already holds returns true without
// handling any event. Otherwise events run in slices of at most 10 ms until it holds or 20 seconds
// have passed, which gives false.
bool processEventsUntil(std::function<bool()> const& done) {
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class CameraSettingsWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kelvane_test::StartKelvaneApplication("camera_settings_window_test"); }

    static void TearDownTestSuite() { kelvane_test::CloseKelvaneSdk(); }

    void SetUp() override {
        // Must come before the window is built, so that nothing an earlier run stored under this
        // key can affect the checks of the toolbar's area and visibility.
        Settings::instance()->remove("mainwindow");
        plugins = std::make_shared<libkelvane::PluginManager>();
        window = std::make_unique<MainWindow>(plugins, nullptr);
        window->show();
        manager = window->cameraManager();
        proxy = window->cameraProxy();
        // open() finds cameras in the device manager's list, so the list is refreshed before the
        // test body starts.
        manager->deviceManager()->forceUpdate(false, 300);
    }

    void TearDown() override {
        // The window goes first, while the fixture still holds the plugin manager it was built
        // with.
        window.reset();
        plugins.reset();
    }

    // Turns a serial number into the key that the manager and proxy work with. An unknown serial
    // leaves the key empty; the failed expectation then names the serial, but the test continues.
    QString open(std::string const& serial) {
        QString key;
        for (auto const& descriptor : manager->deviceManager()->getVisibleModules().deviceDescriptors) {
            if (descriptor->SerialNumber() == serial) {
                key = QString::fromStdString(descriptor->Key());
            }
        }
        EXPECT_TRUE(manager->addCamera(key)) << serial;
        proxy->selectCamera(key);
        return key;
    }

    std::shared_ptr<libkelvane::PluginManager> plugins;
    std::unique_ptr<MainWindow> window;
    std::shared_ptr<libkelvane::CameraManager> manager;
    // Taken from the window in SetUp and not cleared in TearDown, so use it only while the window
    // exists.
    libkelvane::CameraProxy* proxy = nullptr;
};

TEST_F(CameraSettingsWindow, TheToolbarOpensEachPageForTheSelectedCameraAndFollowsTheSelection) {
    ASSERT_NE(plugins->getInterface<ToolBarInterface*>(QStringLiteral(KELVANE_CAMERA_SETTINGS_DIALOG_PLUGIN_IID)),
              nullptr);
    auto* toolBar = window->findChild<QToolBar*>("toolBarCameraSettings");
    ASSERT_NE(toolBar, nullptr);
    EXPECT_EQ(toolBar->parent(), window.get());
    EXPECT_EQ(window->toolBarArea(toolBar), Qt::TopToolBarArea);
    EXPECT_TRUE(toolBar->isVisible());
    EXPECT_FALSE(toolBar->isEnabled());
    auto* dialog = toolBar->findChild<CameraSettingsDialog*>();
    ASSERT_NE(dialog, nullptr);
    auto* stack = dialog->findChild<QStackedWidget*>("stackedWidget");

    QString const first = open("40001001");
    ASSERT_EQ(proxy->getKey(), first);
    EXPECT_TRUE(toolBar->isEnabled());

    struct PageCase {
        char const* action;
        char const* page;
    };
    std::vector<PageCase> const pages = {{"Speed & Brightness settings", "SpeedBrightnessPage"},
                                         {"Size settings", "SizePage"},
                                         {"Color settings", "ColorPage"},
                                         {"Display settings", "DisplayPage"},
                                         {"Trigger settings", "TriggerPage"}};
    QList<QAction*> const actions = toolBar->actions();
    // Fatal on a mismatch, because the loop pairs actions and pages by index.
    ASSERT_EQ(actions.size(), int(pages.size()));
    for (std::size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(actions.at(int(i))->text(), pages[i].action);
        // No events are processed before the checks below, so the page has to change within the
        // trigger call itself.
        actions.at(int(i))->trigger();
        EXPECT_TRUE(dialog->isVisible()) << pages[i].action;
        EXPECT_TRUE(dialog->isEnabled());
        EXPECT_EQ(stack->currentWidget()->objectName(), pages[i].page);
    }
    // The pages show the camera: its display formats, its width.
    auto* formats = dialog->findChild<QComboBox*>("comboBoxOutputPixelFormats");
    ASSERT_NE(formats, nullptr);
    EXPECT_GT(formats->count(), 0);
    EXPECT_NE(formats->currentText(), "[Not supported]");
    auto* width = dialog->findChild<QSpinBox*>("spinBoxWidth");
    ASSERT_NE(width, nullptr);
    // The width may reach the box only through later events, so it is awaited instead of read
    // once.
    EXPECT_TRUE(processEventsUntil([&] { return width->value() == 1936; })) << width->value();

    // A second camera, then back to none: the toolbar and the open dialog follow.
    QString const second = open("50002001");
    ASSERT_EQ(proxy->getKey(), second);
    EXPECT_TRUE(toolBar->isEnabled());
    // The selected camera is removed first, then the remaining one, so the proxy's key can become
    // empty only after both are gone.
    manager->removeCamera(second);
    manager->removeCamera(first);
    ASSERT_TRUE(processEventsUntil([&] { return proxy->getKey().isEmpty(); }));
    EXPECT_FALSE(toolBar->isEnabled());
    EXPECT_FALSE(dialog->isEnabled());
    // The dialog was never closed, so selecting a camera again must enable it without another
    // toolbar action.
    open("HO0042");
    EXPECT_TRUE(toolBar->isEnabled());
    EXPECT_TRUE(dialog->isEnabled());
}

}  // namespace
