// The "Cameras" dock and the "Devices" toolbar of the module tree plugin, shown in a main window
// with the real camera manager, camera proxy and module updater on the simulated producers.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>

#include <atomic>
#include <map>
#include <vector>

#include <libkelvane/acquisition/acquisition_controller.h>
#include <libkelvane/cameras/camera_interface.h>
#include <libkelvane/cameras/camera_proxy.h>
#include <libkelvane/features/feature.h>

#include "module_dock_widget.h"
#include "module_tree_model.h"
#include "module_tree_plugin.h"
#include "module_tree_sim_support.h"
#include "module_updater.h"
#include "save_xml_use_case.h"
#include "settings_text.h"
#include "sim_producer/sim_control.h"
#include "torv/core/node_map.h"
#include "torv/core/nodes.h"

namespace module_tree_test {
namespace {

constexpr int kValueRole = libkelvane::Feature::ValueRole;

// Puts the plugin into a main window on top of what SimModules provides. closeWindow() followed by
// buildWindow() inside one test plays a restart of the program: the widgets are new, and the saved
// settings carry the dock's state over.
class ModuleDock : public SimModules {
protected:
    static void SetUpTestSuite() { startApplication("plugin_module_tree_dock_test"); }

    void SetUp() override {
        // The dock restores its geometry, header and auto update switch from this group while it
        // is built, so values of an earlier test must be gone before buildWindow().
        Settings::instance()->remove(QStringLiteral("Cameras"));
        SimModules::SetUp();
        buildWindow();
    }
    void TearDown() override {
        // closeWindow() still calls the manager, so it has to run before the base class's own
        // tear-down.
        closeWindow();
        SimModules::TearDown();
    }

    // As the main window does it: toolbar and dock added, then the proxy, then the manager.
    void buildWindow() {
        window = std::make_unique<QMainWindow>();
        plugin = std::make_unique<ModuleTreePlugin>();
        toolBar = plugin->getToolBar();
        window->addToolBar(toolBar);
        auto const docks = plugin->getDockWidgets();
        ASSERT_EQ(docks.size(), 1);
        dock = qobject_cast<ModuleDockWidget*>(docks.firstKey());
        ASSERT_NE(dock, nullptr);
        EXPECT_EQ(docks.first(), Qt::LeftDockWidgetArea);
        window->addDockWidget(docks.first(), dock);
        proxy = new libkelvane::CameraProxy(manager, window.get());
        if (managerFirst) {
            plugin->setCameraManager(manager);
            plugin->setCameraProxy(proxy);
        } else {
            plugin->setCameraProxy(proxy);
            plugin->setCameraManager(manager);
        }
        view = dock->findChild<QTreeView*>("moduleTreeView");
        model = qobject_cast<ModuleTreeModel*>(view->model());
        updater = dock->findChild<ModuleUpdater*>();
        ASSERT_NE(updater, nullptr);
        // A document with a "modules" key is a discovery result; one without it is counted as an
        // access-status document. The conditional yields the counter itself, so ++ raises just
        // that one.
        QObject::connect(updater, &ModuleUpdater::dataChanged, dock, [this](QJsonObject const& json) {
            ++(json.contains("modules") ? modulesDocuments : statusDocuments);
        });
        window->resize(900, 900);  // room below the rows
        window->show();
    }
    // Does nothing when there is no window, so a test may have closed it already when TearDown()
    // calls this.
    void closeWindow() {
        if (window) {
            // Cameras are removed while the dock and the proxy still exist and can react to it.
            manager->removeAllCameras();
            window.reset();  // takes the dock and the toolbar with it
            plugin.reset();
        }
    }

    // Looks the action up by its visible text, so a changed caption has to be changed here too.
    QAction* action(QString const& text) const { return toolBarAction(*toolBar, text); }
    QAction* openFreerun() const { return action("Open selected camera and start acquisition"); }
    QAction* open() const { return action("Open selected camera"); }
    QAction* close() const { return action("Close selected camera"); }

    // Waits until the tree lists the camera with that access status.
    QModelIndex waitForRow(std::string const& serial, int status = 1) { return waitForKey(keyOf(serial), status); }
    // The tests wait for status 1 on a camera that is not open, 4 after the simulator marked it
    // busy and 5 after this process opened it. The index is looked up again on each pass, because
    // documents arriving meanwhile can add or remove rows. After a timeout the returned index may
    // be invalid.
    QModelIndex waitForKey(QString const& key, int status = 1) {
        QModelIndex index;
        EXPECT_TRUE(processEventsUntil([&] {
            index = model->findIndex(key);
            return index.isValid() && index.data(ModuleTreeModel::AccessStatusRole).toInt() == status;
        })) << key.toStdString() << " never showed status " << status;
        return index;
    }
    // The next document of the kind counted, after all the ones requested so far.
    void waitForDocuments(int const& counter, int more = 1) {
        // The target is fixed at the call while counter, a reference, goes on rising: with counter
        // at 3 and more at 2 the wait ends at 5.
        int const wanted = counter + more;
        EXPECT_TRUE(processEventsUntil([&] { return counter >= wanted; }));
    }
    void select(QModelIndex const& index) {
        // Makes the row current and selects its full width in one step, dropping the previous
        // selection.
        view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                           QItemSelectionModel::Rows);
    }
    void doubleClick(QModelIndex const& index) {
        // The rectangle of a row that is scrolled out of sight lies outside the viewport, and a
        // click there would miss it.
        view->scrollTo(index);
        QPoint const point = view->visualRect(index).center();
        // A double click is a press and release followed by the double-click press.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    }
    // Searches the top-level rows, where the transport layers are. A missing one is recorded as a
    // failure and gives an invalid index, but the test goes on.
    QModelIndex tlRow(QString const& transport) const {
        for (int row = 0; row < model->rowCount(); ++row) {
            QModelIndex const index = model->index(row, 0);
            if (index.data(ModuleTreeModel::TransportLayerTypeRole).toString() == transport) {
                return index;
            }
        }
        ADD_FAILURE() << transport.toStdString();
        return {};
    }
    // The entries of the context menu of the row (or of the point) and, when given, the entry
    // chosen from it.
    QStringList contextMenu(QModelIndex const& index, QString const& choose = {}, bool* checked = nullptr) {
        // An invalid index stands for the empty area: the point is near the bottom left corner,
        // below the rows as long as the window is tall enough.
        QPoint const point = index.isValid() ? view->visualRect(index).center()
                                             : QPoint(5, view->viewport()->height() - 2);
        // Confirms that the point hits the intended row, or no row, before the menu is judged by
        // it.
        EXPECT_EQ(view->indexAt(point), index);
        return contextMenuAt(point, choose, checked);
    }
    QStringList contextMenuAt(QPoint const& point, QString const& choose = {}, bool* checked = nullptr) {
        QStringList entries;
        // The runner takes the place of the menu's blocking exec, so the entries can be read and
        // one triggered without user input.
        dock->setMenuRunner([&](QMenu& menu, QPoint const&) -> QAction* {
            QAction* chosen = nullptr;
            for (QAction* a : menu.actions()) {
                entries << a->text();
                // Apart from the network configuration entry, the status tip repeats the entry's
                // text.
                EXPECT_EQ(a->statusTip(), a->text() == "Open device network configuration"
                                              ? "Open the network configuration dialog for this device"
                                              : a->text());
                if (a->text() == choose) {
                    chosen = a;
                    // Read before trigger(), which flips a checkable entry, so the caller gets the
                    // state the menu was showing.
                    if (checked != nullptr) {
                        *checked = a->isChecked();
                    }
                }
            }
            if (chosen != nullptr) {
                chosen->trigger();  // what QMenu::exec does with the chosen entry
            }
            return chosen;
        });
        // The signal is emitted directly instead of sending a right click; the slot runs within
        // this call, so entries is filled when it returns.
        emit view->customContextMenuRequested(point);
        // The runner holds references to locals and parameters of this call, so it must be taken
        // out before they go.
        dock->setMenuRunner({});
        return entries;
    }

    std::unique_ptr<QMainWindow> window;
    std::unique_ptr<ModuleTreePlugin> plugin;
    // The raw pointers from here to updater belong to the present window or plugin. buildWindow()
    // sets them anew, and a pointer fetched before closeWindow() must not be used after it.
    QToolBar* toolBar = nullptr;
    ModuleDockWidget* dock = nullptr;
    libkelvane::CameraProxy* proxy = nullptr;
    QTreeView* view = nullptr;
    ModuleTreeModel* model = nullptr;
    ModuleUpdater* updater = nullptr;
    // Neither counter is reset by buildWindow(), so a wait has to compare with a value read
    // earlier, not with a fixed number.
    int modulesDocuments = 0;
    int statusDocuments = 0;
    // Chooses the order of the two setters in buildWindow(), so it must be set before SetUp() of
    // this class runs.
    bool managerFirst = false;
};

TEST_F(ModuleDock, ThePluginBuildsTheDockAndTheDevicesToolbar) {
    EXPECT_EQ(dock->windowTitle(), "Cameras");
    EXPECT_EQ(dock->objectName(), "ModuleDockWidget");
    EXPECT_EQ(window->dockWidgetArea(dock), Qt::LeftDockWidgetArea);
    EXPECT_EQ(toolBar->windowTitle(), "Devices");
    EXPECT_EQ(toolBar->objectName(), "toolBarModuleTree");
    EXPECT_FALSE(toolBar->isMovable());
    EXPECT_EQ(toolBar->iconSize(), QSize(32, 32));
    EXPECT_TRUE(toolBar->isEnabled());
    QStringList texts;
    for (QAction* a : toolBar->actions()) {
        texts << a->text();
        // No row is selected yet, so there is nothing to open or close.
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
        EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
        EXPECT_FALSE(a->isCheckable());
        EXPECT_TRUE(a->shortcut().isEmpty());
    }
    EXPECT_EQ(texts, QStringList({"Open selected camera and start acquisition", "Open selected camera",
                                  "Close selected camera"}));
    // The dock's two signals drive the actions: both open actions together, close apart.
    emit dock->disableOpenButtons(false);
    // The signals carry the disabled state, so false switches the actions on.
    EXPECT_TRUE(openFreerun()->isEnabled());
    EXPECT_TRUE(open()->isEnabled());
    EXPECT_FALSE(close()->isEnabled());
    emit dock->disableCloseButton(false);
    emit dock->disableOpenButtons(true);
    EXPECT_FALSE(openFreerun()->isEnabled());
    EXPECT_FALSE(open()->isEnabled());
    EXPECT_TRUE(close()->isEnabled());
}

TEST_F(ModuleDock, AutoUpdateRunsOnlyWhileShownAndItsSwitchIsKept) {
    auto* autoUpdate = dock->findChild<QCheckBox*>("checkBoxAutoUpdate");
    auto* update = dock->findChild<QPushButton*>("pushButtonForceUpdate");
    auto* timer = updater->findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    // Fresh profile.
    EXPECT_TRUE(autoUpdate->isChecked());
    EXPECT_FALSE(update->isEnabled());
    EXPECT_TRUE(dock->isVisible());
    EXPECT_TRUE(timer->isActive());
    // More than one document shows that the timer keeps asking, not just that the dock did so once
    // at the start.
    waitForDocuments(modulesDocuments, 2);  // the first discovery, then the timer's

    dock->hide();
    EXPECT_FALSE(timer->isActive());
    dock->show();
    EXPECT_TRUE(timer->isActive());

    QTest::mouseClick(autoUpdate, Qt::LeftButton);
    EXPECT_FALSE(autoUpdate->isChecked());
    EXPECT_TRUE(update->isEnabled());
    EXPECT_FALSE(timer->isActive());
    dock->hide();
    dock->show();
    EXPECT_FALSE(timer->isActive());  // showing follows the switch

    // The next start of the program restores the switch.
    closeWindow();
    buildWindow();
    // The earlier pointers died with the old dock, so the widgets are looked up again under the
    // new one.
    autoUpdate = dock->findChild<QCheckBox*>("checkBoxAutoUpdate");
    update = dock->findChild<QPushButton*>("pushButtonForceUpdate");
    EXPECT_FALSE(autoUpdate->isChecked());
    EXPECT_TRUE(update->isEnabled());
    EXPECT_FALSE(updater->findChild<QTimer*>()->isActive());
}

// Each row damages one value of the group a closed dock saved (its geometry, a header with the
// second column hidden, auto update off): the damaged value is skipped with one warning and the
// dock keeps what it has there; the others are restored.
TEST_F(ModuleDock, ADamagedSettingIsSkippedWithOneWarningAndTheOthersAreRestored) {
    ASSERT_GT(view->header()->count(), 1);
    // A hidden column differs from the default header, so it later tells whether the header state
    // was restored.
    view->header()->hideSection(1);
    closeWindow();
    // Closing the window wrote the group; these sound values are the starting point of each case
    // below.
    QMap<QString, QVariant> const saved = Settings::instance()->getValues(QStringLiteral("Cameras"));
    ASSERT_EQ(saved.value("headerState").userType(), QMetaType::QByteArray);
    struct Case {
        char const* line;  // replaces the key's value; empty: none
        char const* skipped;
        bool headerRestored;
        bool autoUpdate;
    };
    // The first row is the undamaged control. Geometry and header are each tried with the right
    // type but useless bytes, and with a wrong type. A damaged switch falls back to its default,
    // on, which is why the last row expects true.
    std::vector<Case> const cases = {
        {"", "", true, false},
        {"geometry=@ByteArray(not a geometry)", "Cameras/geometry", true, false},
        {"geometry=12", "Cameras/geometry", true, false},
        {"headerState=@ByteArray(not a header)", "Cameras/headerState", false, false},
        {"headerState=@Size(1 2)", "Cameras/headerState", false, false},
        {"autoUpdate=maybe", "Cameras/autoUpdate", true, true},
    };
    for (Case const& row : cases) {
        // closeWindow() at the end of a round saves the group again, so the next round has to
        // start from an empty one.
        Settings::instance()->remove(QStringLiteral("Cameras"));
        Settings::instance()->setValues(QStringLiteral("Cameras"), {{"geometry", saved.value("geometry")},
                                                                    {"headerState", saved.value("headerState")}});
        // Writes autoUpdate exactly once. The row "geometry=12" gives the lines [Cameras],
        // autoUpdate=false and geometry=12; the row "autoUpdate=maybe" gives [Cameras] and that
        // line alone; the empty row gives [Cameras] and autoUpdate=false.
        kelvane_test::PutSettingsText(QByteArray("[Cameras]\n") +
                                      (*row.line == '\0' || QByteArray(row.line).startsWith("autoUpdate=")
                                           ? QByteArray(*row.line == '\0' ? "autoUpdate=false" : row.line)
                                           : QByteArray("autoUpdate=false\n") + row.line) +
                                      "\n");
        // Called for its effect: warnings from earlier steps are taken out, so that the call after
        // buildWindow() reports those of this dock.
        kelvane_test::SkippedSettings();
        buildWindow();
        EXPECT_EQ(kelvane_test::SkippedSettings(), *row.skipped == '\0' ? QStringList() : QStringList{row.skipped})
            << row.line;
        EXPECT_EQ(view->header()->isSectionHidden(1), row.headerRestored) << row.line;
        EXPECT_EQ(dock->findChild<QCheckBox*>("checkBoxAutoUpdate")->isChecked(), row.autoUpdate) << row.line;
        // The Update button is enabled exactly when automatic updates are off, so it must follow
        // the restored switch.
        EXPECT_EQ(dock->findChild<QPushButton*>("pushButtonForceUpdate")->isEnabled(), !row.autoUpdate) << row.line;
        closeWindow();
    }
    buildWindow();  // for the fixture's tear-down
}

TEST_F(ModuleDock, UpdateAndF5AskForADiscovery) {
    auto* autoUpdate = dock->findChild<QCheckBox*>("checkBoxAutoUpdate");
    // With the timer running, a discovery could not be put down to the key or the button.
    QTest::mouseClick(autoUpdate, Qt::LeftButton);
    ASSERT_FALSE(autoUpdate->isChecked());
    waitForRow("40001002");
    auto const unplug = sim<PKelvaneSim_UnplugDevice>("GEV", "KelvaneSim_UnplugDevice");
    auto const plug = sim<PKelvaneSim_PlugDevice>("GEV", "KelvaneSim_PlugDevice");
    QString const key = keyOf("40001002");

    // F5 on the tree; nothing else updates the tree while automatic updates are off.
    ASSERT_EQ(unplug("40001002"), 0);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_F5);
    EXPECT_TRUE(processEventsUntil([&] { return !model->findIndex(key).isValid(); }));

    // The Update button.
    ASSERT_EQ(plug("40001002"), 0);
    QTest::mouseClick(dock->findChild<QPushButton*>("pushButtonForceUpdate"), Qt::LeftButton);
    waitForKey(key);

    // With automatic updates on, F5 still asks for one.
    QTest::mouseClick(autoUpdate, Qt::LeftButton);
    int const before = modulesDocuments;
    // Stops the timer in the updater while the check box stays on, so the key press is still
    // handled in the automatic mode.
    updater->startAutoUpdate(false);  // only the key's request is left to answer
    QTest::keyClick(view, Qt::Key_F5);
    EXPECT_TRUE(processEventsUntil([&] { return modulesDocuments > before; }));
}

TEST_F(ModuleDock, TheRowsFollowTheCamerasPluggedAndUnplugged) {
    QModelIndex const row = waitForRow("50002001");
    // The tree has three levels: transport layer, interface and device.
    EXPECT_EQ(row.parent().data(ModuleTreeModel::TypeRole).toString(), "interface");
    EXPECT_EQ(row.parent().parent().data(ModuleTreeModel::TypeRole).toString(), "tl");
    EXPECT_TRUE(view->isExpanded(row.parent()));
    // The key outlives the row, whereas the index is of no use once the camera is unplugged.
    QString const key = keyOf("50002001");
    auto const unplug = sim<PKelvaneSim_UnplugDevice>("U3V", "KelvaneSim_UnplugDevice");
    auto const plug = sim<PKelvaneSim_PlugDevice>("U3V", "KelvaneSim_PlugDevice");
    ASSERT_EQ(unplug("50002001"), 0);
    EXPECT_TRUE(processEventsUntil([&] { return !model->findIndex(key).isValid(); }));
    // A branch the user collapsed opens again with the next document.
    view->collapse(model->findIndex(keyOf("HO0042")).parent());
    ASSERT_EQ(plug("50002001"), 0);
    QModelIndex const back = waitForKey(key);
    EXPECT_TRUE(view->isExpanded(back.parent()));
}

TEST_F(ModuleDock, RowsDecideTheToolbarAndAnOpenCamerasRowSelectsItEverywhere) {
    QModelIndex const device = waitForRow("40001001");
    select(device);
    EXPECT_TRUE(openFreerun()->isEnabled());
    EXPECT_TRUE(open()->isEnabled());
    EXPECT_FALSE(close()->isEnabled());

    // Transport layers and interfaces cannot be opened, so selecting one must also switch off the
    // open actions that the device row had enabled.
    for (QModelIndex const& row : {tlRow("GEV"), device.parent()}) {
        select(row);
        EXPECT_FALSE(openFreerun()->isEnabled());
        EXPECT_FALSE(open()->isEnabled());
        EXPECT_FALSE(close()->isEnabled());
    }

    // Two cameras open through the toolbar; the tree's open row selects its camera.
    select(device);
    open()->trigger();
    QString const first = keyOf("40001001");
    ASSERT_TRUE(manager->hasCamera(first));
    EXPECT_EQ(proxy->getKey(), first);
    QModelIndex const other = waitForRow("50002001");
    select(other);
    open()->trigger();
    QString const second = keyOf("50002001");
    ASSERT_TRUE(manager->hasCamera(second));
    // The proxy moves on to the camera opened last, while the first one stays open in the manager.
    EXPECT_EQ(proxy->getKey(), second);

    // The toolbar goes by the row's access status, and that turns to 5 only with a later document,
    // not at the moment of opening.
    QModelIndex const firstRow = waitForRow("40001001", 5);
    select(firstRow);
    EXPECT_FALSE(openFreerun()->isEnabled());
    EXPECT_FALSE(open()->isEnabled());
    EXPECT_TRUE(close()->isEnabled());
    // Selecting the row of an open camera brings the proxy back from the second camera to the
    // first without opening anything.
    EXPECT_EQ(proxy->getKey(), first);
    EXPECT_EQ(manager->getSelectedCamera(), manager->getCamera(first));

    // A camera selected elsewhere becomes the tree's current row.
    manager->selectCamera(second);
    // Both the dock's selected device and the view's current row have to follow, as they can
    // differ from each other.
    EXPECT_EQ(dock->getSelectedDevice().data(ModuleTreeModel::KeyRole).toString(), second);
    EXPECT_EQ(view->currentIndex().data(ModuleTreeModel::KeyRole).toString(), second);
}

TEST_F(ModuleDock, ADoubleClickOpensAndStartsTheCamera) {
    QModelIndex const row = waitForRow("50002001");
    QString const key = keyOf("50002001");
    doubleClick(row);
    ASSERT_TRUE(manager->hasCamera(key));
    EXPECT_EQ(proxy->getKey(), key);
    EXPECT_EQ(proxy->data("AcquisitionMode", kValueRole).toString(), "Continuous");
    auto* controller = proxy->getAcquisitionController();
    ASSERT_NE(controller, nullptr);
    int frames = 0;
    QObject::connect(controller, &libkelvane::AcquisitionController::imageReady, dock,
                     [&frames](QImage const&) { ++frames; });
    // Waits for several frames, since a single one would not show that the acquisition keeps
    // running.
    EXPECT_TRUE(processEventsUntil([&] { return frames >= 3; }));
    EXPECT_TRUE(controller->isAcquisitionRunning());
    // The next access-status document shows it open here.
    waitForRow("50002001", 5);
    EXPECT_TRUE(model->findIndex(key).data(ModuleTreeModel::OpenedByThisProcessRole).toBool());

    // Double clicks on a transport layer or an interface do nothing, not even expand or collapse.
    QModelIndex const tl = tlRow("U3V");
    // By default QTreeView toggles a branch on a double click, so a row still expanded afterwards
    // shows that this is switched off.
    doubleClick(tl);
    EXPECT_TRUE(view->isExpanded(tl));
    EXPECT_EQ(manager->count(), 1);
}

TEST_F(ModuleDock, AFailedOpenStartsNothingOnTheCameraThatWasOpen) {
    QModelIndex const first = waitForRow("40001002");
    select(first);
    open()->trigger();
    QString const firstKey = keyOf("40001002");
    ASSERT_TRUE(manager->hasCamera(firstKey));
    ASSERT_EQ(proxy->getKey(), firstKey);
    // SingleFrame serves as a trace: starting a camera by double click leaves the mode at
    // Continuous, so a start that wrongly reached this camera would overwrite it.
    ASSERT_TRUE(proxy->setData("AcquisitionMode", "SingleFrame", kValueRole));
    // The written value is read back through the proxy with some delay, so the test waits for it
    // before going on.
    ASSERT_TRUE(processEventsUntil([&] { return proxy->data("AcquisitionMode", kValueRole) == "SingleFrame"; }));

    QModelIndex const second = waitForRow("40001001");
    auto const failNextCall = sim<PKelvaneSim_FailNextCall>("GEV", "KelvaneSim_FailNextCall");
    // Makes one coming IFOpenDevice call fail and is then used up, which is why it is armed again
    // for the toolbar.
    ASSERT_EQ(failNextCall("IFOpenDevice", -1005 /* GC_ERR_ACCESS_DENIED */), 0);
    doubleClick(second);
    EXPECT_FALSE(manager->hasCamera(keyOf("40001001")));
    // The failed open must leave the proxy on the first camera; otherwise the next step, the
    // start, would have gone to a different one.
    EXPECT_EQ(proxy->getKey(), firstKey);
    EXPECT_EQ(proxy->data("AcquisitionMode", kValueRole).toString(), "SingleFrame");
    EXPECT_FALSE(proxy->getAcquisitionController()->isAcquisitionRunning());
    // The same through the toolbar.
    ASSERT_EQ(failNextCall("IFOpenDevice", -1005), 0);
    select(second);
    openFreerun()->trigger();
    EXPECT_EQ(proxy->data("AcquisitionMode", kValueRole).toString(), "SingleFrame");
    EXPECT_FALSE(proxy->getAcquisitionController()->isAcquisitionRunning());
}

TEST_F(ModuleDock, CloseRemovesTheCameraAndTheNextStatusEnablesOpenAgain) {
    QModelIndex row = waitForRow("HO0042");
    QString const key = keyOf("HO0042");
    select(row);
    openFreerun()->trigger();
    ASSERT_TRUE(manager->hasCamera(key));
    row = waitForRow("HO0042", 5);
    // Selected again once the row shows the camera as open, so that the toolbar reflects that
    // state and Close can be triggered.
    select(row);
    ASSERT_TRUE(close()->isEnabled());
    close()->trigger();
    // The camera need not be gone when trigger() returns, so its removal is awaited.
    EXPECT_TRUE(processEventsUntil([&] { return !manager->hasCamera(key); }));
    waitForRow("HO0042", 1);
    // No row is selected again here: the toolbar has to react to the new status of the row that is
    // already selected.
    EXPECT_TRUE(processEventsUntil([&] { return open()->isEnabled() && !close()->isEnabled(); }));
    EXPECT_TRUE(openFreerun()->isEnabled());
}

TEST_F(ModuleDock, TheContextMenuOffersWhatWorksForTheRightClickedRow) {
    QModelIndex const gev = waitForRow("40001001");
    QModelIndex const busy = waitForRow("40001002");
    QModelIndex const u3v = waitForRow("50002001");
    QString const openKey = keyOf("50002001");
    // Opened through the manager and not the toolbar, so the menu has to recognise an open camera
    // however it was opened.
    ASSERT_TRUE(manager->addCamera(openKey));
    auto const setBusy = sim<PKelvaneSim_SetDeviceBusy>("GEV", "KelvaneSim_SetDeviceBusy");
    ASSERT_EQ(setBusy("40001002", 1), 0);
    // Both status changes must have reached the tree before the table below is checked. The
    // indexes taken above are used afterwards, which relies on the model keeping its rows when
    // only a status changes.
    waitForRow("40001002", 4);
    waitForRow("50002001", 5);

    QStringList const saves{"Save remote XML", "Save XML"};
    struct Case {
        char const* row;
        QModelIndex index;
        QStringList entries;
    };
    // Saving the XML is offered on any row, saving the remote XML on devices only. The network
    // entry needs a GigE Vision device that is not in use, so the busy one lacks it, and the
    // polling entry needs a camera opened here.
    Case const cases[] = {
        {"transport layer", tlRow("GEV"), {"Save XML"}},
        {"interface", gev.parent(), {"Save XML"}},
        {"GigE Vision device", gev, QStringList{"Open device network configuration"} + saves},
        {"device open here", u3v, QStringList{"Disable polling"} + saves},
        {"busy device (disabled row)", busy, saves},
        {"no row", QModelIndex(), {}},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(contextMenu(c.index), c.entries) << c.row;
    }

    // The entry works on the clicked row even though the view could not select it.
    select(gev);
    SaveXmlUseCase* useCase = dock->findChild<SaveXmlUseCase*>();
    ASSERT_NE(useCase, nullptr);
    QTemporaryDir target;
    QString proposal;
    // Replaces the modal file dialog: it records the proposed name and answers with a path in the
    // temporary folder.
    useCase->setFileDialog([&](QWidget*, QString const&, QString const& proposed, QString const&) {
        proposal = proposed;
        return target.filePath("busy.zip");
    });
    contextMenu(busy, "Save remote XML");
    EXPECT_TRUE(proposal.endsWith("VG-1280M.zip")) << proposal.toStdString();
    // A ZIP archive begins with the bytes "PK", so this also shows that a file was written at the
    // chosen path.
    EXPECT_TRUE(readAll(target.filePath("busy.zip")).startsWith("PK"));

    // "Disable polling" shows and flips the camera's polling.
    libkelvane::CameraInterface* camera = manager->getCamera(openKey);
    // Starts as the opposite of the expected state, so the first check fails if the entry was not
    // found and the variable not written.
    bool checked = true;
    contextMenu(u3v, "Disable polling", &checked);
    EXPECT_FALSE(checked);
    EXPECT_TRUE(camera->pollingDisabled());
    // The second run shows the check mark set by the first and turns polling on again.
    contextMenu(u3v, "Disable polling", &checked);
    EXPECT_TRUE(checked);
    EXPECT_FALSE(camera->pollingDisabled());
}

TEST_F(ModuleDock, SavingRemoteDescriptionsFromTheMenu) {
    SaveXmlUseCase* useCase = dock->findChild<SaveXmlUseCase*>();
    ASSERT_NE(useCase, nullptr);
    QTemporaryDir target;
    QString answer;
    // Captures answer by reference, so one dialog serves both rounds with the path set in each.
    useCase->setFileDialog([&](QWidget*, QString const&, QString const&, QString const&) { return answer; });
    struct Case {
        std::string serial;
        QByteArray magic;
    };
    // The two cameras cover both forms a description can have: a ZIP archive, written with its
    // length of 4 bytes, and plain XML text. The content decides here, as the chosen file name has
    // no extension.
    for (auto const& c : {Case{"40001001", QByteArray("PK\x03\x04", 4)}, Case{"50002001", QByteArray("<?xml")}}) {
        QModelIndex const row = waitForRow(c.serial);
        answer = target.filePath(QString::fromStdString(c.serial));
        contextMenu(row, "Save remote XML");
        EXPECT_TRUE(readAll(answer).startsWith(c.magic)) << c.serial;
        // Not open here: back at status 1 with the next document.
        EXPECT_FALSE(manager->deviceManager()->isDeviceOpened(keyOf(c.serial)));
        dock->triggerUpdate();
        waitForRow(c.serial, 1);
    }
}

TEST_F(ModuleDock, LossAndReturnOfAnOpenCameraChangeItsIcon) {
    QString const key = keyOf("40001001");
    std::shared_ptr<torv::core::nodes::BooleanNode> reconnect;
    // The reconnect switch is a node of the transport layer, so it is looked up in the first node
    // map of the GEV system and not in the camera's.
    for (auto const& system : manager->deviceManager()->getVisibleModules().systems) {
        if (system->TLType() == "GEV") {
            reconnect = system->NodeMaps().at(0)->FindNode<torv::core::nodes::BooleanNode>("customReconnectEnable");
        }
    }
    ASSERT_NE(reconnect, nullptr);
    // Switched on before the camera is opened, because the test expects it to recover without
    // being opened again.
    reconnect->SetValue(true);
    select(waitForRow("40001001"));
    open()->trigger();
    ASSERT_TRUE(manager->hasCamera(key));
    waitForRow("40001001", 5);

    auto const setLost = sim<PKelvaneSim_SetDeviceLost>("GEV", "KelvaneSim_SetDeviceLost");
    // QIcon has no comparison operator, so both icons are rendered at 16 pixels and their images
    // compared. The row is looked up on each call, and a missing one counts as no match.
    auto const iconIs = [&](char const* path) {
        QModelIndex const index = model->findIndex(key);
        return index.isValid() &&
               qvariant_cast<QIcon>(index.data(Qt::DecorationRole)).pixmap(16).toImage() ==
                   QIcon(path).pixmap(16).toImage();
    };
    ASSERT_EQ(setLost("40001001", 1), 0);
    EXPECT_TRUE(processEventsUntil([&] { return iconIs(":img/networkConnectionLost.png"); }));
    ASSERT_EQ(setLost("40001001", 0), 0);
    // The return has an icon of its own, so the test can tell a recovered camera from one that was
    // not lost.
    EXPECT_TRUE(processEventsUntil([&] { return iconIs(":img/networkConnectionRecovered.png"); }));
    // Puts the node back to off, so the setting does not stay behind for whatever uses this system
    // next.
    reconnect->SetValue(false);
}

// The main window hands over the manager and the proxy in either order.
class ManagerFirstDock : public ModuleDock {
protected:
    void SetUp() override {
        // Must precede the base call, which builds the window and reads the flag there.
        managerFirst = true;
        ModuleDock::SetUp();
    }
};

TEST_F(ManagerFirstDock, OpeningAndStartingWorkAsWithTheProxyFirst) {
    QModelIndex const row = waitForRow("50002001");
    QString const key = keyOf("50002001");
    doubleClick(row);
    ASSERT_TRUE(manager->hasCamera(key));
    EXPECT_EQ(proxy->getKey(), key);
    // Starting needs the manager to open the camera and the proxy to run it, so it fails if the
    // dock handles just one order of the setters.
    EXPECT_TRUE(processEventsUntil([&] { return proxy->getAcquisitionController()->isAcquisitionRunning(); }));
}

// Only one camera on the system: it is selected as soon as the tree lists it.
class OneCameraDock : public ModuleDock {
protected:
    // Runs before the library starts, because the producer path and the simulator's configuration
    // have to be in the environment by the time producers are loaded.
    void beforeLibraryStart() override {
        ASSERT_TRUE(producers.isValid());
        QString const source = qEnvironmentVariable("GENICAM_GENTL64_PATH");
        // The folder holds a link to this one producer, so the cameras of the other simulated
        // producers do not appear.
        ASSERT_TRUE(QFile::link(source + "/kelvane_sim_u3v.cti", producers.filePath("kelvane_sim_u3v.cti")));
        // The environment belongs to the whole process, so the path is kept for TearDown() to put
        // back for later tests.
        savedPath = qgetenv("GENICAM_GENTL64_PATH");
        qputenv("GENICAM_GENTL64_PATH", producers.path().toLocal8Bit());
        ASSERT_TRUE(config.open());
        config.write("[interface]\nname = usb0\n\n[camera]\nvendor = Vyn\nmodel = VU-ONE\nserial = 60006001\n"
                     "width = 640\nheight = 480\npixel_format = Mono8\n");
        // Closing flushes the text to disk for the producer to read; the file itself stays until
        // the QTemporaryFile is destroyed.
        config.close();
        qputenv("KELVANE_SIM_U3V_CONFIG", config.fileName().toLocal8Bit());
    }
    void TearDown() override {
        // The base class finishes with the library first; after that the environment is changed
        // back.
        ModuleDock::TearDown();
        qputenv("GENICAM_GENTL64_PATH", savedPath);
        qunsetenv("KELVANE_SIM_U3V_CONFIG");
    }
    // Kept as members so that folder and file exist for as long as the library may use them.
    QTemporaryDir producers;
    QTemporaryFile config;
    QByteArray savedPath;
};

TEST_F(OneCameraDock, TheOnlyCameraIsSelectedAndCanBeOpened) {
    QModelIndex const row = waitForRow("60006001");
    // Nothing in the test clicks or selects, so the selection can only come from the dock itself.
    EXPECT_TRUE(processEventsUntil([&] { return dock->getSelectedDevice() == row; }));
    EXPECT_NE(view->currentIndex(), row);  // selected, not made current
    EXPECT_TRUE(processEventsUntil([&] { return open()->isEnabled(); }));
    EXPECT_TRUE(openFreerun()->isEnabled());
    EXPECT_FALSE(close()->isEnabled());
    // Opening has to go by the selected device, since the view's current index is a different one
    // here.
    open()->trigger();
    EXPECT_TRUE(manager->hasCamera(keyOf("60006001")));
}


// A camera whose close the producer refused comes back as free in the list, and a double
// click opens it again.
TEST_F(ModuleDock, ACameraWhoseCloseWasRefusedOpensAgain) {
    QString const key = keyOf("40001001");
    select(waitForRow("40001001"));
    open()->trigger();
    ASSERT_TRUE(manager->hasCamera(key));
    // Close is enabled only for a row shown as open, so the test waits for status 5 and selects
    // the row again.
    select(waitForRow("40001001", 5));
    auto const failNextCall = sim<PKelvaneSim_FailNextCall>("GEV", "KelvaneSim_FailNextCall");
    ASSERT_EQ(failNextCall("DevClose", -1010 /* GC_ERR_IO */), 0);
    // Keeps what the refused close writes to stderr out of the test's output; the text is fetched
    // and dropped, not checked.
    testing::internal::CaptureStderr();
    close()->trigger();
    // The manager gives the camera up even though the producer reported an error, otherwise its
    // entry would block a new opening.
    ASSERT_TRUE(processEventsUntil([&] { return !manager->hasCamera(key); }));
    testing::internal::GetCapturedStderr();
    // The list must show the camera as free again before the double click, because the row's
    // status decides whether it can be opened.
    QModelIndex const row = waitForRow("40001001", 1);
    ASSERT_TRUE(row.isValid());
    doubleClick(row);
    EXPECT_TRUE(processEventsUntil([&] { return manager->hasCamera(key); }));
}

}  // namespace
}  // namespace module_tree_test
