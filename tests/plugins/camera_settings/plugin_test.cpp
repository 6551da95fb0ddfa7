// The camera settings plugin on the real proxy with simulated cameras: its toolbar, enabled
// exactly while a camera is selected, and its one modeless dialog opened at a page.

#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QStackedWidget>
#include <QToolBar>

#include "camera_settings_dialog.h"
#include "camera_settings_dialog_plugin.h"
#include "settings_fixture.h"

namespace camera_settings_test {
namespace {

// Fixture that puts the plugin on the simulated-camera proxy of the base fixture. The toolbar and
// dialog are plain pointers looked up from the plugin, so they are meant for use between SetUp and
// TearDown.
class Plugin : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        plugin = std::make_unique<CameraSettingsDialogPlugin>();
        toolBar = plugin->getToolBar();
        // Fatal assertions stop SetUp here, because the lines after each one dereference or hand
        // on the pointer just checked.
        ASSERT_NE(toolBar, nullptr);
        plugin->setCameraProxy(proxy.get());
        // The dialog is reached as a child of the toolbar, which needs no accessor on the plugin.
        dialog = toolBar->findChild<CameraSettingsDialog*>();
        ASSERT_NE(dialog, nullptr);
    }
    void TearDown() override {
        // The plugin was given a raw proxy pointer, so it goes first, while the proxy and the
        // simulated cameras still exist.
        plugin.reset();
        SettingsTest::TearDown();
    }
    // Finds an action by its exact text. A miss is recorded as a test failure carrying the text
    // and yields null.
    QAction* action(const QString& text) const {
        for (QAction* a : toolBar->actions()) {
            if (a->text() == text) {
                return a;
            }
        }
        ADD_FAILURE() << text.toStdString();
        return nullptr;
    }
    // The stack is looked up by object name, so this depends on the name "stackedWidget" in the
    // dialog.
    int currentPage() const { return dialog->findChild<QStackedWidget*>("stackedWidget")->currentIndex(); }

    std::unique_ptr<CameraSettingsDialogPlugin> plugin;
    QToolBar* toolBar = nullptr;
    CameraSettingsDialog* dialog = nullptr;
};

TEST_F(Plugin, TheToolbarHasFiveActionsAndStaysDisabledUntilACameraIsSelected) {
    EXPECT_EQ(toolBar->windowTitle(), "Camera settings");
    EXPECT_EQ(toolBar->objectName(), "toolBarCameraSettings");
    EXPECT_EQ(toolBar->parent(), nullptr);
    EXPECT_FALSE(toolBar->isMovable());
    EXPECT_EQ(toolBar->iconSize(), QSize(32, 32));
    EXPECT_FALSE(toolBar->isEnabled());
    const QStringList texts = {"Speed & Brightness settings", "Size settings", "Color settings", "Display settings",
                               "Trigger settings"};
    // A size mismatch ends the test here, since the loop indexes both lists with the same i.
    ASSERT_EQ(toolBar->actions().size(), texts.size());
    for (int i = 0; i < texts.size(); ++i) {
        QAction* a = toolBar->actions().at(i);
        EXPECT_EQ(a->text(), texts.at(i));
        EXPECT_EQ(a->toolTip(), texts.at(i));
        EXPECT_EQ(a->parent(), plugin.get());
        // An icon without any pixmap reports no sizes, so this catches an action left without an
        // image; i tells which one.
        EXPECT_FALSE(a->icon().availableSizes().isEmpty()) << i;
    }
    EXPECT_FALSE(dialog->isVisible());

    select("40001001");
    EXPECT_TRUE(toolBar->isEnabled());
}

TEST_F(Plugin, ClosingTheSelectedCameraDisablesTheToolbarAndTheOpenDialog) {
    select("40001001");
    action("Color settings")->trigger();
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->isEnabled());

    closeCamera("40001001");
    // Events are processed until the proxy's key is empty, so the checks below see the state after
    // the deselection.
    ASSERT_TRUE(waitFor([&] { return proxy->getKey().isEmpty(); }));
    EXPECT_FALSE(toolBar->isEnabled());
    EXPECT_FALSE(dialog->isEnabled());
    // Losing the camera greys the dialog out but does not close it.
    EXPECT_TRUE(dialog->isVisible());

    // Selecting another camera enables both again, with no action triggered in between.
    select("50002001");
    EXPECT_TRUE(toolBar->isEnabled());
    EXPECT_TRUE(dialog->isEnabled());
}

TEST_F(Plugin, EachActionOpensTheOneDialogAtItsPage) {
    select("40001001");
    // The pages follow the toolbar order, 0 to 4, but are visited as 1, 3, 0, 4, 2. Neighbouring
    // cases differ, so a trigger that failed to switch the page would leave the previous index and
    // be caught.
    const std::vector<std::pair<const char*, int>> cases = {{"Size settings", 1},
                                                            {"Display settings", 3},
                                                            {"Speed & Brightness settings", 0},
                                                            {"Trigger settings", 4},
                                                            {"Color settings", 2}};
    for (const auto& c : cases) {
        action(c.first)->trigger();
        EXPECT_TRUE(dialog->isVisible()) << c.first;
        EXPECT_EQ(currentPage(), c.second) << c.first;
        EXPECT_FALSE(dialog->isModal());
    }
    // The open dialog only switches its page: still one dialog, still shown.
    action("Display settings")->trigger();
    // The loop ended on page 2, so index 3 shows that this trigger switched the page.
    EXPECT_EQ(currentPage(), 3);
    EXPECT_EQ(toolBar->findChildren<CameraSettingsDialog*>().size(), 1);
    // Although a child of the toolbar, the dialog is a window of its own and is listed once among
    // the top-level widgets.
    EXPECT_EQ(QApplication::topLevelWidgets().count(dialog), 1);
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(Plugin, ALanguageChangeLeavesTheActionTexts) {
    MarkingTranslator translator;
    QCoreApplication::installTranslator(&translator);
    // Qt posts language change events to the widgets, so they must be processed before the texts
    // are compared.
    QApplication::processEvents();
    EXPECT_EQ(toolBar->windowTitle(), "Camera settings");
    EXPECT_EQ(toolBar->actions().at(0)->text(), "Speed & Brightness settings");
    // The prefix proves that the translator was active and the dialog retranslated itself, which
    // gives the unchanged toolbar texts their meaning.
    EXPECT_EQ(dialog->windowTitle(), "T:Camera settings");
    // The translator is a local object, so it is removed and the resulting events are handled
    // before it goes out of scope.
    QCoreApplication::removeTranslator(&translator);
    QApplication::processEvents();
}

}  // namespace
}  // namespace camera_settings_test
