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

#include "module_tree_window_fixture.h"
#include "network_config_dialog.h"
#include "sim_producer/sim_control.h"

Q_IMPORT_PLUGIN(ModuleTreePlugin)

namespace module_tree_test {
namespace {

const QString kNetworkEntry = QStringLiteral("Open device network configuration");

class NetworkDialogMainWindow : public ModuleTreeWindowTest {
protected:
    static void SetUpTestSuite() { startApplication("plugin_module_tree_network_window_test"); }

    void SetUp() override {
        NetworkConfigDialog::setMessageBox(
            [this](QWidget*, QMessageBox::Icon, QString const&, QString const& text) { messages << text; });
        ASSERT_NO_FATAL_FAILURE(ModuleTreeWindowTest::SetUp());
        dialog = dock->findChild<NetworkConfigDialog*>();
        ASSERT_NE(dialog, nullptr);
    }
    void TearDown() override {
        ModuleTreeWindowTest::TearDown();
        NetworkConfigDialog::setMessageBox({});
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
        auto const control = reinterpret_cast<PKelvaneSim_IgnoreForceIP>(
            kelvane_test::FindSimFunction(*window->cameraManager(), "GEV", name));
        ASSERT_NE(control, nullptr);
        ASSERT_EQ(control(serial, value), 0);
    }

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
