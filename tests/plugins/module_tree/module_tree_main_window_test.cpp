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

#include "module_dock_widget.h"
#include "module_tree_model.h"
#include "module_tree_sim_support.h"
#include "shell/main_window.h"

Q_IMPORT_PLUGIN(ModuleTreePlugin)

namespace module_tree_test {
namespace {

class ModuleTreeMainWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { startApplication("plugin_module_tree_window_test"); }

    void SetUp() override {
        Settings::instance()->remove(QStringLiteral("Cameras"));
        Settings::instance()->remove(QStringLiteral("mainwindow"));
        torv::Library::Initialize();  // the window's camera manager registers with the SDK
        plugins = std::make_shared<libkelvane::PluginManager>();
        window = std::make_unique<MainWindow>(plugins, nullptr);
        window->resize(1200, 900);
        window->show();
        dock = window->findChild<ModuleDockWidget*>("ModuleDockWidget");
        ASSERT_NE(dock, nullptr);
        toolBar = window->findChild<QToolBar*>("toolBarModuleTree");
        ASSERT_NE(toolBar, nullptr);
        view = dock->findChild<QTreeView*>("moduleTreeView");
        model = qobject_cast<ModuleTreeModel*>(view->model());
    }
    void TearDown() override {
        window.reset();
        plugins.reset();
        torv::DeviceManager::Instance().Reset(torv::DeviceManager::ResetPolicy::IgnoreOpenDevices);
        torv::Library::Close();
    }

    QString keyOf(std::string const& serial) {
        QString key;
        EXPECT_TRUE(processEventsUntil([&] {
            for (auto const& descriptor :
                 window->cameraManager()->deviceManager()->getVisibleModules().deviceDescriptors) {
                if (descriptor->SerialNumber() == serial) {
                    key = QString::fromStdString(descriptor->Key());
                }
            }
            return !key.isEmpty();
        })) << serial;
        return key;
    }
    QModelIndex waitForRow(QString const& key, int status) {
        QModelIndex index;
        EXPECT_TRUE(processEventsUntil([&] {
            index = model->findIndex(key);
            return index.isValid() && index.data(ModuleTreeModel::AccessStatusRole).toInt() == status;
        })) << key.toStdString();
        return index;
    }
    QAction* action(QString const& text) const {
        for (QAction* a : toolBar->actions()) {
            if (a->text() == text) {
                return a;
            }
        }
        ADD_FAILURE() << text.toStdString();
        return nullptr;
    }
    void select(QModelIndex const& index) {
        view->selectionModel()->setCurrentIndex(index,
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    int cameraWindows() const {
        auto* area = window->findChild<QMdiArea*>();
        return area == nullptr ? -1 : area->subWindowList().size();
    }

    std::shared_ptr<libkelvane::PluginManager> plugins;
    std::unique_ptr<MainWindow> window;
    ModuleDockWidget* dock = nullptr;
    QToolBar* toolBar = nullptr;
    QTreeView* view = nullptr;
    ModuleTreeModel* model = nullptr;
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
