// The module tree plugin linked into the real main window, as the executable links it: the
// "Cameras" dock and the "Devices" toolbar open, start and close simulated cameras.

#include <gtest/gtest.h>

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QToolBar>
#include <QTreeView>
#include <QtPlugin>

#include <libkelvane/acquisition/acquisition_controller.h>
#include <libkelvane/cameras/camera_proxy.h>
#include <libkelvane/features/feature.h>
#include <libkelvane/plugin_manager.h>

#include "module_tree_window_fixture.h"

Q_IMPORT_PLUGIN(ModuleTreePlugin)

namespace module_tree_test {
namespace {

class ModuleTreeMainWindow : public ModuleTreeWindowTest {
protected:
    static void SetUpTestSuite() { startApplication("plugin_module_tree_window_test"); }

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ModuleTreeWindowTest::SetUp());
        toolBar = window->findChild<QToolBar*>("toolBarModuleTree");
        ASSERT_NE(toolBar, nullptr);
    }

    QAction* action(QString const& text) const { return toolBarAction(*toolBar, text); }
    void select(QModelIndex const& index) {
        view->selectionModel()->setCurrentIndex(index,
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    int cameraWindows() const {
        auto* area = window->findChild<QMdiArea*>();
        return area == nullptr ? -1 : area->subWindowList().size();
    }

    QToolBar* toolBar = nullptr;
};

TEST_F(ModuleTreeMainWindow, TheDockAndToolbarOpenStartAndCloseSimulatedCameras) {
    EXPECT_EQ(dock->parent(), window.get());
    EXPECT_EQ(window->dockWidgetArea(dock), Qt::LeftDockWidgetArea);
    EXPECT_TRUE(dock->isVisible());
    EXPECT_EQ(toolBar->parent(), window.get());
    EXPECT_EQ(window->toolBarArea(toolBar), Qt::TopToolBarArea);
    for (QAction* a : toolBar->actions()) {
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    }
    auto const manager = window->cameraManager();
    libkelvane::CameraProxy* proxy = window->cameraProxy();

    // Double click: the camera opens in a window of its own and its images flow.
    QString const gev = keyOf("40001001");
    QModelIndex row = waitForRow(gev, 1);
    view->scrollTo(row);
    QPoint const point = view->visualRect(row).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    ASSERT_TRUE(manager->hasCamera(gev));
    EXPECT_EQ(proxy->getKey(), gev);
    auto* controller = proxy->getAcquisitionController();
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(processEventsUntil([&] { return controller->isAcquisitionRunning(); }));
    EXPECT_TRUE(processEventsUntil([&] { return cameraWindows() == 1; }));

    // The toolbar opens a second camera without starting it.
    QString const u3v = keyOf("50002001");
    select(waitForRow(u3v, 1));
    ASSERT_TRUE(action("Open selected camera")->isEnabled());
    action("Open selected camera")->trigger();
    ASSERT_TRUE(manager->hasCamera(u3v));
    EXPECT_EQ(proxy->getKey(), u3v);
    EXPECT_FALSE(proxy->getAcquisitionController()->isAcquisitionRunning());
    EXPECT_TRUE(processEventsUntil([&] { return cameraWindows() == 2; }));

    // Closing the first camera from the toolbar.
    select(waitForRow(gev, 5));
    EXPECT_EQ(proxy->getKey(), gev);
    ASSERT_TRUE(action("Close selected camera")->isEnabled());
    action("Close selected camera")->trigger();
    EXPECT_TRUE(processEventsUntil([&] { return !manager->hasCamera(gev); }));
    EXPECT_TRUE(processEventsUntil([&] { return cameraWindows() == 1; }));
    // The remaining camera became the selected one, and with it the tree's row.
    EXPECT_TRUE(processEventsUntil([&] { return dock->getSelectedDevice() == model->findIndex(u3v); }));
    select(waitForRow(gev, 1));
    EXPECT_TRUE(action("Open selected camera and start acquisition")->isEnabled());

    // Open and start from the toolbar.
    action("Open selected camera and start acquisition")->trigger();
    ASSERT_TRUE(manager->hasCamera(gev));
    EXPECT_TRUE(processEventsUntil([&] { return proxy->getAcquisitionController()->isAcquisitionRunning(); }));
}

}  // namespace
}  // namespace module_tree_test
