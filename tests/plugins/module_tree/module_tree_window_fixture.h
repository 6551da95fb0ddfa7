#pragma once
// The module tree plugin in the real main window, as the executable links it, over the
// simulated producers: the window, its "Cameras" dock with the tree's view and model, keys once
// the window's camera manager lists a camera, and rows once the tree shows them.

#include <gtest/gtest.h>

#include <QModelIndex>
#include <QString>
#include <QTreeView>

#include <memory>
#include <string>

#include <libkelvane/plugin_manager.h>

#include "module_dock_widget.h"
#include "module_tree_model.h"
#include "module_tree_sim_support.h"
#include "shell/main_window.h"

namespace module_tree_test {

// The application is started by the suite (startApplication) before the first window.
class ModuleTreeWindowTest : public ::testing::Test {
protected:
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
        view = dock->findChild<QTreeView*>("moduleTreeView");
        model = qobject_cast<ModuleTreeModel*>(view->model());
    }
    void TearDown() override {
        window.reset();
        plugins.reset();
        torv::DeviceManager::Instance().Reset(torv::DeviceManager::ResetPolicy::IgnoreOpenDevices);
        torv::Library::Close();
    }

    QString keyOf(std::string const& serial) { return discoveredKey(*window->cameraManager(), serial); }
    QModelIndex waitForRow(QString const& key, int status) {
        QModelIndex index;
        EXPECT_TRUE(processEventsUntil([&] {
            index = model->findIndex(key);
            return index.isValid() && index.data(ModuleTreeModel::AccessStatusRole).toInt() == status;
        })) << key.toStdString();
        return index;
    }

    std::shared_ptr<libkelvane::PluginManager> plugins;
    std::unique_ptr<MainWindow> window;
    ModuleDockWidget* dock = nullptr;
    QTreeView* view = nullptr;
    ModuleTreeModel* model = nullptr;
};

}  // namespace module_tree_test
