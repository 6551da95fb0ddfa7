// The network configuration dialog in the real main window: the "Cameras" dock opens it from
// its context menu and by double click, and closing the window during an operation lets the
// operation end before the dock's updater goes.

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QtPlugin>

#include <libkelvane/cameras/camera_manager.h>
#include <libkelvane/plugin_manager.h>

#include "module_dock_widget.h"
#include "module_tree_model.h"
#include "module_tree_sim_support.h"
#include "network_config_dialog.h"
#include "shell/main_window.h"
#include "sim_producer/sim_control.h"

Q_IMPORT_PLUGIN(ModuleTreePlugin)

namespace module_tree_test {
namespace {

const QString kNetworkEntry = QStringLiteral("Open device network configuration");

class NetworkDialogMainWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { startApplication("plugin_module_tree_network_window_test"); }

    void SetUp() override {
        Settings::instance()->remove(QStringLiteral("Cameras"));
        Settings::instance()->remove(QStringLiteral("mainwindow"));
        NetworkConfigDialog::setMessageBox(
            [this](QWidget*, QMessageBox::Icon, QString const&, QString const& text) { messages << text; });
        torv::Library::Initialize();  // the window's camera manager registers with the SDK
        plugins = std::make_shared<libkelvane::PluginManager>();
        window = std::make_unique<MainWindow>(plugins, nullptr);
        window->resize(1200, 900);
        window->show();
        dock = window->findChild<ModuleDockWidget*>("ModuleDockWidget");
        ASSERT_NE(dock, nullptr);
        view = dock->findChild<QTreeView*>("moduleTreeView");
        model = qobject_cast<ModuleTreeModel*>(view->model());
        dialog = dock->findChild<NetworkConfigDialog*>();
        ASSERT_NE(dialog, nullptr);
    }
    void TearDown() override {
        window.reset();
        plugins.reset();
        NetworkConfigDialog::setMessageBox({});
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
    // The context menu's entries on the row; with choose, that entry is triggered.
    QStringList contextMenu(QModelIndex const& row, QString const& choose = {}) {
        QStringList entries;
        dock->setMenuRunner([&](QMenu& menu, QPoint const&) -> QAction* {
            QAction* chosen = nullptr;
            for (QAction* action : menu.actions()) {
                entries << action->text();
                if (action->text() == kNetworkEntry) {
                    EXPECT_EQ(action->statusTip(), "Open the network configuration dialog for this device");
                }
                if (action->text() == choose) {
                    chosen = action;
                }
            }
            if (chosen != nullptr) {
                chosen->trigger();
            }
            return chosen;
        });
        view->scrollTo(row);
        emit view->customContextMenuRequested(view->visualRect(row).center());
        dock->setMenuRunner({});
        return entries;
    }
    QString shownSerial() const { return dialog->findChild<QLineEdit*>("lineEditInfoSerial")->text(); }
    void simControl(char const* name, char const* serial, int value) {
        auto const system = window->cameraManager()->deviceManager()->getVisibleModules().systems;
        for (auto const& s : system) {
            if (s->TLType() == "GEV") {
                void* producer = ::dlopen(s->CTIFullPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
                ASSERT_NE(producer, nullptr);
                auto control = reinterpret_cast<PKelvaneSim_IgnoreForceIP>(::dlsym(producer, name));
                ::dlclose(producer);
                ASSERT_NE(control, nullptr);
                ASSERT_EQ(control(serial, value), 0);
            }
        }
    }

    std::shared_ptr<libkelvane::PluginManager> plugins;
    std::unique_ptr<MainWindow> window;
    ModuleDockWidget* dock = nullptr;
    QTreeView* view = nullptr;
    ModuleTreeModel* model = nullptr;
    NetworkConfigDialog* dialog = nullptr;
    QStringList messages;
};

TEST_F(NetworkDialogMainWindow, TheDockOpensTheDialogFromItsMenuAndByDoubleClick) {
    // A camera outside its interface's network: a double click opens the dialog for it.
    QString const foreign = keyOf("40001003");
    QModelIndex row = waitForRow(foreign, 3);
    ASSERT_TRUE(row.data(ModuleTreeModel::IpInvalidRole).toBool());
    view->scrollTo(row);
    QPoint const point = view->visualRect(row).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(shownSerial(), "40001003");
    EXPECT_FALSE(window->cameraManager()->hasCamera(foreign));
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());

    // The menu of a GigE Vision camera offers the entry, with status 1 and with status 3.
    QString const gev = keyOf("40001001");
    row = waitForRow(gev, 1);
    QStringList const entries = contextMenu(row, kNetworkEntry);
    EXPECT_EQ(entries, QStringList({kNetworkEntry, "Save remote XML", "Save XML"}));
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(shownSerial(), "40001001");
    dialog->reject();
    EXPECT_EQ(contextMenu(waitForRow(foreign, 3)), QStringList({kNetworkEntry}));

    // Not for a USB3 Vision camera, nor for an open one.
    EXPECT_FALSE(contextMenu(waitForRow(keyOf("50002001"), 1)).contains(kNetworkEntry));
    ASSERT_TRUE(dock->openDevice(waitForRow(gev, 1)));
    EXPECT_FALSE(contextMenu(waitForRow(gev, 5)).contains(kNetworkEntry));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(NetworkDialogMainWindow, ClosingTheWindowDuringAnOperationWaitsForItsEnd) {
    QString const foreign = keyOf("40001003");
    QModelIndex const row = waitForRow(foreign, 3);
    // The camera never takes the address, so the operation polls for its whole second.
    simControl("KelvaneSim_IgnoreForceIP", "40001003", 1);
    dock->openNetworkDialog(row);
    ASSERT_TRUE(dialog->isVisible());
    dialog->findChild<QLineEdit*>("lineEditDeviceSetupIp")->setText("192.168.0.77");
    auto* force = dialog->findChild<QPushButton*>("pushButtonDeviceForceTemporary");
    ASSERT_TRUE(force->isEnabled());
    QTest::mousePress(force, Qt::LeftButton);
    ASSERT_TRUE(dialog->isOperationRunning());
    window.reset();
    dialog = nullptr;
    EXPECT_TRUE(messages.isEmpty()) << "the end of an operation is not reported during shut-down";
}

}  // namespace
}  // namespace module_tree_test
