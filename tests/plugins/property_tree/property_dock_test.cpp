// The "Camera properties" dock of the property tree plugin in the real main window, with
// simulated cameras: selection and removal, search options and their settings, the shortcuts,
// copying values and the load and save actions following the support test.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QWindow>
#include <QtPlugin>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <thread>
#include <vector>

#include <libkelvane/acquisition/acquisition_controller.h>
#include <libkelvane/cameras/camera.h>
#include <libkelvane/cameras/camera_interface.h>
#include <libkelvane/cameras/camera_manager.h>
#include <libkelvane/features/feature.h>
#include <libkelvane/features/features.h>
#include <libkelvane/devices/device_manager.h>
#include <libkelvane/plugin_manager.h>
#include <shell/application.h>
#include <shell/main_window.h>
#include <shell/settings.h>
#include <torv/core/device_manager.h>
#include <torv/core/library.h>
#include <torv/core/node_map.h>
#include <torv/core/nodes.h>
#include <libkelvane/devices/device.h>
#include <libkelvane/devices/device_node_maps.h>
#include <libkelvane/devices/node_map.h>

#include "int64_spin_box.h"
#include "load_store_camera_settings_use_case.h"
#include "property_dock_widget.h"
#include "property_tree_item.h"
#include "property_tree_model.h"
#include "search_filter_proxy_model.h"
#include "settings_text.h"
#include "sim_cameras.h"
#include "sim_producer/sim_control.h"

// Drives the property dock inside a real main window against simulated cameras and checks what
// reaches the tree, the stored settings, the clipboard and the camera itself. The fixture builds
// plugins and window before each test; select() then opens a camera by serial number, and ui() and
// row() look up the widgets and rows that simulated clicks and keys are aimed at. Results come
// back along three paths: the camera's feature data, its node map read under the lock, and the
// simulator's own execution counter. Writes reach the camera with a delay, so most checks poll
// with waitFor(). A test that restarts the window has to release the window, then the plugins,
// then reset the device manager before it calls openWindow() again.
Q_IMPORT_PLUGIN(PropertyTreePlugin)

namespace property_tree_test {
namespace {

// Serves both as the dock's title and as the name of its settings group, so a changed title in the
// plugin shows up in the tests as missing settings too.
const QString kGroup = QStringLiteral("Camera properties");

// Owns one window with its plugins per test. The dock is a plain pointer into the window, so after
// window.reset() it must not be used until openWindow() has set it again.
class PropertyDockTest : public ::testing::Test {
protected:
    // Runs once, ahead of the first test, because a QApplication has to exist before any widget is
    // created.
    static void SetUpTestSuite() {
        ensureApplication();
        setApplicationInformation();
    }

    // The simulated cameras are set up before the library is initialized, and the window comes
    // last because opening it already searches for devices.
    void SetUp() override {
        setSimulatedCameras();
        torv::Library::Initialize();
        openWindow();
    }
    // The window goes first, since closing it makes the dock store its settings. The settings
    // group is removed last for the same reason: removed earlier, it would be written again and
    // the next test would start with this test's options.
    void TearDown() override {
        window.reset();
        plugins.reset();
        torv::DeviceManager::Instance().Reset(torv::DeviceManager::ResetPolicy::IgnoreOpenDevices);
        torv::Library::Close();
        Settings::instance()->remove(kGroup);
    }

    // Also called from test bodies to imitate a program restart. The ASSERT leaves only this
    // function when the dock is not found, so the manager is then not updated.
    void openWindow() {
        plugins = std::make_shared<libkelvane::PluginManager>();
        window = std::make_unique<MainWindow>(plugins, nullptr);
        window->show();
        // Makes the window the active one within Qt. Tests that depend on focus or shortcuts
        // additionally wait for the window system with qWaitForWindowActive().
        QApplication::setActiveWindow(window.get());
        dock = window->findChild<PropertyDockWidget*>("PropertyDockWidget");
        ASSERT_NE(dock, nullptr);
        // The tests aim clicks at rectangles taken from the tree, so the dock has to be visible
        // however the window came up.
        dock->show();
        manager = window->cameraManager();
        // Searches for devices now, so that keyOf() can find a simulated camera by its serial
        // number straight afterwards.
        manager->deviceManager()->forceUpdate(false, 300);
    }
    // Turns a serial number into the key the camera manager works with. An unknown serial is
    // reported as a failure, but the empty key is still returned, because the ASSERT macros cannot
    // be used in a function that returns a value.
    QString keyOf(const std::string& serial) const {
        const QString key = kelvane_test::FindKey(*manager, serial);
        EXPECT_FALSE(key.isEmpty()) << serial;
        return key;
    }
    // Opens the camera if needed and makes it the selected one. A refused addCamera() is accepted
    // when the manager already has the camera, so a test may call this for one that is open.
    // Pending events are processed before the return, so reactions queued by the selection have
    // run when the test looks at the tree.
    QString select(const std::string& serial) {
        const QString key = keyOf(serial);
        EXPECT_TRUE(manager->addCamera(key) || manager->hasCamera(key));
        manager->selectCamera(key);
        QApplication::processEvents();
        return key;
    }
    // The dock's form, by the widgets' object names.
    struct Form {
        QLineEdit* lineEdit;
        QTreeView* treeView;
        QTextEdit* descriptionTextEdit;
        QComboBox* visibilityComboBox;
    };
    // Looks the widgets up on each call instead of storing them, so the result is right after the
    // window was rebuilt as well. A missing widget fails the test, yet the form is returned with
    // its null pointer.
    Form ui() const {
        Form form{dock->findChild<QLineEdit*>("lineEdit"), dock->findChild<QTreeView*>("treeView"),
                  dock->findChild<QTextEdit*>("descriptionTextEdit"), dock->findChild<QComboBox*>("visibilityComboBox")};
        EXPECT_TRUE(form.lineEdit && form.treeView && form.descriptionTextEdit && form.visibilityComboBox);
        return form;
    }
    // Searches the proxy model, not the source model, so a row hidden by the search text gives an
    // invalid index. The result is a plain QModelIndex that does not follow model changes: fetch
    // it again after changing the filter or the camera. The value cell is its sibling in column 1.
    QModelIndex row(const QString& name) const { return PropertyTreeModel::getNodeIndex(name, dock->proxyModel()); }

    // How often the simulated camera of serial has executed TriggerSoftware.
    uint64_t softwareTriggers(const char* serial) const {
        // The counter lives in the simulated producer and is found by its exported name, so the
        // cast has to match that function's real signature.
        const auto executionsOf = reinterpret_cast<PKelvaneSim_GetCommandExecutions>(
            kelvane_test::FindSimFunction(*manager, "GEV", "KelvaneSim_GetCommandExecutions"));
        uint64_t count = 0;
        // The null check comes first, so a function that was not found is reported and not called.
        // A return value of 0 means success; after any failure the test is marked as failed.
        EXPECT_TRUE(executionsOf != nullptr && executionsOf(serial, "TriggerSoftware", &count) == 0);
        return count;
    }

    // Handed to the window as well, so the fixture's reset drops just its own share. Reset it
    // after the window.
    std::shared_ptr<libkelvane::PluginManager> plugins;
    std::unique_ptr<MainWindow> window;
    // Belongs to the window and dangles once that is gone.
    PropertyDockWidget* dock = nullptr;
    // A shared reference that window.reset() does not clear; openWindow() replaces it with the new
    // window's manager.
    std::shared_ptr<libkelvane::CameraManager> manager;
};

// Walks through the dock's states in order: no camera, camera shown, an unrelated camera removed,
// the shown camera removed. The last state has to match the first, with the inputs off and nothing
// left in the tree or the texts.
TEST_F(PropertyDockTest, SelectionFillsTheTreeAndRemovalEmptiesItAndDisablesTheInputs) {
    EXPECT_EQ(dock->windowTitle(), kGroup);
    EXPECT_EQ(window->dockWidgetArea(dock), Qt::LeftDockWidgetArea);
    for (QWidget* input : {static_cast<QWidget*>(ui().lineEdit), static_cast<QWidget*>(ui().treeView),
                           static_cast<QWidget*>(ui().visibilityComboBox)}) {
        EXPECT_FALSE(input->isEnabled());
    }
    EXPECT_FALSE(dock->updateAction()->isEnabled());

    const QString key = select("40001001");
    // rowCount() without a parent counts top-level rows only. The same 5 is expected again after
    // the other camera has been removed.
    ASSERT_EQ(dock->proxyModel()->rowCount(), 5);
    EXPECT_TRUE(ui().lineEdit->isEnabled());
    EXPECT_TRUE(ui().treeView->isEnabled());
    EXPECT_TRUE(dock->updateAction()->isEnabled());
    EXPECT_TRUE(dock->loadAction()->isEnabled());
    EXPECT_TRUE(dock->saveAction()->isEnabled());
    EXPECT_EQ(dock->loadAction()->toolTip(), "Load camera settings");

    // Selecting a row shows its description.
    ui().treeView->selectionModel()->select(row("TestCount"), QItemSelectionModel::ClearAndSelect);
    EXPECT_TRUE(ui().descriptionTextEdit->toPlainText().startsWith("TestCount: An unsigned 32-bit count"));

    // Another camera's removal changes nothing; the shown camera's empties the dock.
    const QString other = keyOf("HO0042");
    ASSERT_TRUE(manager->addCamera(other));
    manager->removeCamera(other);
    EXPECT_EQ(dock->proxyModel()->rowCount(), 5);
    // Puts something into the search field first; with an empty field the check that removal
    // clears it would pass without proving anything.
    ui().lineEdit->setText("Gain");
    manager->removeCamera(key);
    QApplication::processEvents();
    EXPECT_EQ(dock->proxyModel()->rowCount(), 0);
    EXPECT_TRUE(ui().lineEdit->text().isEmpty());
    EXPECT_TRUE(ui().descriptionTextEdit->toPlainText().isEmpty());
    EXPECT_FALSE(ui().lineEdit->isEnabled());
    EXPECT_FALSE(ui().treeView->isEnabled());
    for (QAction* action : {dock->updateAction(), dock->loadAction(), dock->saveAction()}) {
        EXPECT_FALSE(action->isEnabled());
    }
}

// The change signals are emitted by hand, so no value on the camera changes and the test decides
// exactly which feature announces itself.
TEST_F(PropertyDockTest, TheDescriptionFollowsChangesOfTheSelectedRowOnly) {
    const QString key = select("40001001");
    ui().treeView->selectionModel()->select(row("Width"), QItemSelectionModel::ClearAndSelect);
    ASSERT_TRUE(ui().descriptionTextEdit->toPlainText().startsWith("Width: "));
    auto* camera = qobject_cast<libkelvane::Camera*>(manager->getCamera(key));
    ASSERT_NE(camera, nullptr);
    // A camera has several feature trees, and the lookup is limited to the one of the remote
    // device. Without that tree it returns null, which the callers below dereference, so Width and
    // Height have to exist there.
    auto feature = [camera](const QString& name) {
        for (auto* tree : camera->getFeatures()) {
            if (tree->displayName() == "Remote Device") return tree->getFeature(name);
        }
        // The cast gives both return statements the same type, which a lambda without a declared
        // return type requires.
        return static_cast<libkelvane::Feature*>(nullptr);
    };
    // With the text emptied by hand, a refresh becomes visible: Height must leave it empty, while
    // Width, the selected row, must fill it again.
    ui().descriptionTextEdit->clear();
    emit feature("Height")->dataChanged("Height", {libkelvane::Feature::ValueRole});
    EXPECT_TRUE(ui().descriptionTextEdit->toPlainText().isEmpty());
    emit feature("Width")->dataChanged("Width", {libkelvane::Feature::ValueRole});
    EXPECT_TRUE(ui().descriptionTextEdit->toPlainText().startsWith("Width: "));
}

// Checks the options in a running dock first, then what is stored on closing, then what a second
// window makes of the stored values.
TEST_F(PropertyDockTest, SearchOptionsExcludeEachOtherAndPersist) {
    select("40001001");
    // With the default options the text is matched literally and without regard to case, so "gain"
    // finds GainSelector and hides Width.
    ui().lineEdit->setText("gain");
    EXPECT_EQ(dock->proxyModel()->filterRegExp().patternSyntax(), QRegExp::FixedString);
    EXPECT_EQ(dock->proxyModel()->filterCaseSensitivity(), Qt::CaseInsensitive);
    EXPECT_TRUE(row("GainSelector").isValid());
    EXPECT_FALSE(row("Width").isValid());

    // The order of triggers shows the exclusion in both directions: wildcard on, regular
    // expression on (wildcard goes off), wildcard on again (regular expression goes off). It ends
    // with wildcard and case sensitivity on, which is what the stored values are compared with
    // below.
    dock->wildcardAction()->trigger();
    EXPECT_EQ(dock->proxyModel()->filterRegExp().patternSyntax(), QRegExp::Wildcard);
    dock->regExpAction()->trigger();
    EXPECT_FALSE(dock->wildcardAction()->isChecked());
    EXPECT_EQ(dock->proxyModel()->filterRegExp().patternSyntax(), QRegExp::RegExp);
    dock->wildcardAction()->trigger();
    EXPECT_FALSE(dock->regExpAction()->isChecked());
    dock->caseSensitiveAction()->trigger();
    EXPECT_EQ(dock->proxyModel()->filterCaseSensitivity(), Qt::CaseSensitive);
    ui().visibilityComboBox->setCurrentIndex(2);

    // The next start restores them and drops the old header key.
    window.reset();
    // The settings are read only after window and plugins are gone, because the dock writes them
    // while it is being closed.
    plugins.reset();
    QMap<QString, QVariant> stored = Settings::instance()->getValues(kGroup);
    EXPECT_EQ(stored.value("visibility").toInt(), 2);
    EXPECT_TRUE(stored.value("searchWildcard").toBool());
    EXPECT_FALSE(stored.value("searchRegExp").toBool());
    EXPECT_TRUE(stored.value("searchCaseSensitive").toBool());
    // The key carries the version of the running Qt, so a header state saved under another Qt
    // version has a different key and is not picked up.
    EXPECT_TRUE(stored.contains(QStringLiteral("headerStateQt%1").arg(qVersion())));
    stored.insert("headerState", QByteArray("old"));
    stored.insert("searchRegExp", true);  // both checked: the regular expression wins
    Settings::instance()->setValues(kGroup, stored);
    // Same order as in the tear-down: window, plugins, device manager. Only then is the next
    // window opened.
    torv::DeviceManager::Instance().Reset(torv::DeviceManager::ResetPolicy::IgnoreOpenDevices);
    openWindow();
    // Both marks come back as stored. The exclusion seen above happens when an action is
    // triggered; restoring does not apply it, so the dock has to settle on one syntax when both
    // are set.
    EXPECT_TRUE(dock->wildcardAction()->isChecked());
    EXPECT_TRUE(dock->regExpAction()->isChecked());
    EXPECT_EQ(ui().visibilityComboBox->currentIndex(), 2);
    EXPECT_FALSE(Settings::instance()->getValues(kGroup).contains("headerState"));
    select("40001001");
    // Tells the two syntaxes apart: as a regular expression "Gain.*Sel" matches GainSelector,
    // whereas as a wildcard the dot would be a literal character and nothing would match. The
    // capitals matter, since case sensitivity was restored as well.
    ui().lineEdit->setText("Gain.*Sel");
    EXPECT_EQ(dock->proxyModel()->filterRegExp().patternSyntax(), QRegExp::RegExp);
    EXPECT_TRUE(row("GainSelector").isValid());
}

// Each row damages one value of the group a closed dock saved (its geometry, splitter and header,
// the first visibility, the options off) beside a valid one (the regular expression option on,
// or for that option's own row the wildcard): the damaged value is skipped with one warning and
// the dock keeps what it has there; the others are restored.
TEST_F(PropertyDockTest, ADamagedSettingIsSkippedWithOneWarningAndTheOthersAreRestored) {
    // The window from the set-up is closed at once, just to obtain a complete and valid group as
    // the dock itself writes it.
    window.reset();
    plugins.reset();
    const QMap<QString, QVariant> saved = Settings::instance()->getValues(kGroup);
    const QString header = QStringLiteral("headerStateQt%1").arg(qVersion());
    // The last case damages this key, so it has to exist in the saved group.
    ASSERT_TRUE(saved.contains(header));
    // One start of the dock: the settings line put in, the key expected in the warning (empty when
    // none is expected) and the visibility index the dock should show afterwards.
    struct Case {
        QString line;  // an added or replaced value; empty: none
        QString skipped;
        int visibility;
    };
    // The first two rows are controls without damage. The visibility rows mark out the valid range
    // of 0 to 2: one value above it, one below it and a word in place of a number. The others hold
    // a value of the wrong kind for their key.
    const std::vector<Case> cases = {
        {"", "", 0},
        {"visibility=2", "", 2},
        {"visibility=3", "visibility", 0},
        {"visibility=-1", "visibility", 0},
        {"visibility=Guru", "visibility", 0},
        {"searchCaseSensitive=yes", "searchCaseSensitive", 0},
        {"searchRegExp=@Size(1 2)", "searchRegExp", 0},
        {"geometry=@ByteArray(not a geometry)", "geometry", 0},
        {"state=@ByteArray(not a splitter)", "state", 0},
        {header + "=@ByteArray(not a header)", header, 0},
    };
    for (const Case& c : cases) {
        // The window closed in the previous round has stored its own values, so the group is
        // cleared and filled again from the saved copy; otherwise one case would influence the
        // next.
        Settings::instance()->remove(kGroup);
        Settings::instance()->setValues(kGroup, saved);
        // In this row the regular expression option is itself the damaged value, so the wildcard
        // option takes over as the valid neighbour.
        const bool regExpRow = c.skipped == "searchRegExp";
        // Builds settings text in the INI form, where the blank in the group name is written as
        // %20. For "visibility=3" it reads [Camera%20properties], searchRegExp=true, visibility=3,
        // each on its own line.
        kelvane_test::PutSettingsText(("[Camera%20properties]\n" +
                                       QString(regExpRow ? "searchWildcard=true\n" : "searchRegExp=true\n") + c.line +
                                       "\n")
                                          .toUtf8());
        // The result is discarded on purpose: warnings collected so far must not count in the
        // comparison after openWindow().
        kelvane_test::SkippedSettings();
        torv::DeviceManager::Instance().Reset(torv::DeviceManager::ResetPolicy::IgnoreOpenDevices);
        openWindow();
        // Compares the whole list, so a second warning, or one for another key, fails as well. For
        // "visibility=3" the list is exactly "Camera properties/visibility".
        EXPECT_EQ(kelvane_test::SkippedSettings(),
                  c.skipped.isEmpty() ? QStringList() : QStringList{kGroup + "/" + c.skipped})
            << c.line.toStdString();
        EXPECT_EQ(ui().visibilityComboBox->currentIndex(), c.visibility) << c.line.toStdString();
        EXPECT_EQ(dock->regExpAction()->isChecked(), !regExpRow) << c.line.toStdString();
        EXPECT_EQ(dock->wildcardAction()->isChecked(), regExpRow) << c.line.toStdString();
        EXPECT_FALSE(dock->caseSensitiveAction()->isChecked()) << c.line.toStdString();
        // Has to be closed before the next round writes its settings, because closing would store
        // this dock's values over them.
        window.reset();
        plugins.reset();
    }
    openWindow();  // for the fixture's tear-down
}

// Covers Ctrl+F, Ctrl+C and copying by right click. The clipboard is cleared before each copy, so
// an old text cannot pass for a new one.
TEST_F(PropertyDockTest, ShortcutsSearchAndCopyTheCurrentValue) {
    select("40001001");
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ui().lineEdit->setText("PixelFormat");
    // Sent to the window and not to the search field, so the field can get the focus only through
    // the shortcut. Its text is expected to be selected, ready to be typed over.
    QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(ui().lineEdit->hasFocus());
    EXPECT_EQ(ui().lineEdit->selectedText(), "PixelFormat");

    QApplication::clipboard()->clear();
    const QModelIndex pixelFormat = row("PixelFormat");
    ASSERT_TRUE(pixelFormat.isValid());
    // Ctrl+C has to reach the tree; in the search field, which has the focus at this point, it
    // would copy the selected search text.
    ui().treeView->setFocus();
    ui().treeView->setCurrentIndex(pixelFormat);
    QTest::keyClick(ui().treeView, Qt::Key_C, Qt::ControlModifier);
    // An enumeration copies its entry's symbolic name, not the display name.
    EXPECT_EQ(QApplication::clipboard()->text(), "BayerRG8");

    QApplication::clipboard()->clear();
    ui().lineEdit->clear();
    ui().treeView->setCurrentIndex(row("Width"));
    // The position is a fixed corner of the viewport and is not aimed at the Width row; the
    // expected 640 is the value of the current row.
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(5, 5), ui().treeView->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(ui().treeView->viewport(), &rightClick);
    EXPECT_EQ(QApplication::clipboard()->text(), "640");
}

// Two ways to edit: through the editor of a text row and by pressing on a check box. Both are
// verified on the camera's data and not on what the tree shows.
TEST_F(PropertyDockTest, EditsInTheTreeReachTheCamera) {
    const QString key = select("40001001");
    QTreeView* view = ui().treeView;
    ui().visibilityComboBox->setCurrentIndex(1);  // the test features are Expert rows
    ui().lineEdit->setText("TestNote");
    const QModelIndex note = row("TestNote");
    ASSERT_TRUE(note.isValid());
    const QModelIndex value = note.sibling(note.row(), 1);
    view->setCurrentIndex(value);  // moving onto a value cell opens its editor
    auto* editor = qobject_cast<QLineEdit*>(view->indexWidget(value));
    ASSERT_NE(editor, nullptr);
    editor->setText("Edited");
    // setText() does not emit this signal, so it is emitted by hand in place of the Return key or
    // a loss of focus.
    emit editor->editingFinished();
    auto* camera = manager->getCamera(key);
    // The new value arrives at the camera's data later than the signal, so it is polled.
    EXPECT_TRUE(waitFor([&] { return camera->data("TestNote", libkelvane::Feature::ValueRole) == "Edited"; }));

    // A press on a Boolean's value cell toggles it.
    ui().lineEdit->setText("ReverseX");
    const QModelIndex reverse = row("ReverseX");
    ASSERT_TRUE(reverse.isValid());
    const bool before = camera->data("ReverseX", libkelvane::Feature::ValueRole).toBool();
    const QRect cell = view->visualRect(reverse.sibling(reverse.row(), 1));
    // A press without a release is enough, since the toggle happens on the press. The offset of 5
    // and 3 pixels from the cell's corner is the spot used for check boxes throughout these tests.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, cell.topLeft() + QPoint(5, 3));
    EXPECT_TRUE(waitFor([&] { return camera->data("ReverseX", libkelvane::Feature::ValueRole).toBool() != before; }));
}

// Quick clicks, as the window system delivers them: the second of a pair comes as a double-click
// in place of its press. Each click on Execute is one execution the camera counts, and each
// click on a check box one toggle.
TEST_F(PropertyDockTest, EveryQuickClickOnExecuteOrACheckBoxCounts) {
    const QString key = select("40001001");
    auto* camera = manager->getCamera(key);
    ASSERT_NE(camera, nullptr);
    QTreeView* view = ui().treeView;
    ui().visibilityComboBox->setCurrentIndex(1);
    // Ends the test here with a clear cause when the counter cannot be found; softwareTriggers()
    // itself only records a failure and would return 0.
    ASSERT_NE(kelvane_test::FindSimFunction(*manager, "GEV", "KelvaneSim_GetCommandExecutions"), nullptr);
    const auto executions = [&] { return softwareTriggers("40001001"); };
    ASSERT_TRUE(camera->setData("TriggerMode", "On", libkelvane::Feature::ValueRole));
    ASSERT_TRUE(camera->setData("TriggerSource", "Software", libkelvane::Feature::ValueRole));
    // setData() returning true does not mean that the new value is readable yet, so both settings
    // are awaited before the command is used.
    ASSERT_TRUE(waitFor([&] {
        return camera->data("TriggerMode", libkelvane::Feature::ValueRole) == "On" &&
               camera->data("TriggerSource", libkelvane::Feature::ValueRole) == "Software";
    }));
    camera->getAcquisitionController()->startAcquisition();

    // A click, then a pair: press and release, double-click and release.
    const auto clickThreeTimes = [view](const QPoint& at) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at, 100);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at, 100);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at, 100);
    };
    ui().lineEdit->setText("TriggerSoftware");
    const QModelIndex trigger = row("TriggerSoftware");
    ASSERT_TRUE(trigger.isValid());
    // Makes sure the command can be executed now; otherwise missing executions could come from a
    // locked feature and not from lost clicks.
    ASSERT_TRUE(trigger.sibling(trigger.row(), 1).data(PropertyTreeItem::WriteableRole).toBool());
    const uint64_t before = executions();
    clickThreeTimes(view->visualRect(trigger.sibling(trigger.row(), 1)).topLeft() + QPoint(5, 3));
    // Waits until at least three executions have arrived, then the pause below leaves time for a
    // surplus one before the exact count is compared. Checking for equality right away could miss
    // a fourth.
    EXPECT_TRUE(waitFor([&] { return executions() >= before + 3; })) << executions() - before << " executed";
    QTest::qWait(200);
    EXPECT_EQ(executions(), before + 3);
    camera->getAcquisitionController()->stopAcquisition();

    // Two quick clicks on a check box toggle it there and back.
    ui().lineEdit->setText("ReverseX");
    const QModelIndex reverse = row("ReverseX");
    ASSERT_TRUE(reverse.isValid());
    const bool start = camera->data("ReverseX", libkelvane::Feature::ValueRole).toBool();
    // Collects the value at each announced change. The camera may announce the same value more
    // than once, so the check does not expect an exact list: with a start of false it wants a true
    // somewhere and false at the end.
    QList<bool> shown;
    QObject::connect(camera, &libkelvane::CameraInterface::dataChanged, view, [&](const QString& name) {
        if (name == "ReverseX") {
            shown << camera->data("ReverseX", libkelvane::Feature::ValueRole).toBool();
        }
    });
    const QPoint box = view->visualRect(reverse.sibling(reverse.row(), 1)).topLeft() + QPoint(5, 3);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box, 100);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, box, 100);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, box);
    // contains() comes first and is false for an empty list, which keeps last() from being called
    // on one.
    EXPECT_TRUE(waitFor([&] { return shown.contains(!start) && shown.last() == start; }))
        << shown.size() << " changes shown";
    QTest::qWait(200);
    EXPECT_EQ(camera->data("ReverseX", libkelvane::Feature::ValueRole).toBool(), start);
}

// Two quick clicks on a check box while the camera is slow to answer (its node map busy for
// half a second, as with a slow link or another write in progress): each click is one toggle,
// so the box ends where it started.
TEST_F(PropertyDockTest, TwoQuickClicksOnACheckBoxOfASlowCameraToggleTwice) {
    // The danger here is a second click that toggles from an outdated value. With a start of false
    // the first click asks for true; if the second still went by the camera's old false, it would
    // ask for true again and the box would end up changed.
    const QString key = select("40001001");
    auto* camera = manager->getCamera(key);
    ASSERT_NE(camera, nullptr);
    QTreeView* view = ui().treeView;
    ui().visibilityComboBox->setCurrentIndex(1);
    ui().lineEdit->setText("ReverseX");
    const QModelIndex reverse = row("ReverseX");
    ASSERT_TRUE(reverse.isValid());
    const bool start = camera->data("ReverseX", libkelvane::Feature::ValueRole).toBool();
    auto source = manager->deviceManager()->getDevice(key)->getNodeMaps()->getRemoteDeviceNodeMap()->getSource();
    // Signals that the other thread really holds the lock. Without this wait the clicks could be
    // handled before the camera is busy and the test would prove nothing.
    std::promise<void> locked;
    // Holds the node map for 600 ms, while the two clicks are sent after about 100 and 200 ms, so
    // both fall into the time in which the camera cannot answer.
    std::thread busy([source, &locked] {
        const auto lock = source->Lock();
        locked.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
    });
    locked.get_future().wait();
    const QPoint box = view->visualRect(reverse.sibling(reverse.row(), 1)).topLeft() + QPoint(5, 3);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box, 100);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, box, 100);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, box);
    busy.join();
    // Once the lock is free the outstanding writes still have to be carried out; qWait() keeps the
    // event loop running meanwhile.
    QTest::qWait(1300);
    auto remote = source;
    // Asks the camera itself, past the cache and under the lock, because the tree or the feature
    // data could show a value that was requested but never written.
    const auto lock = remote->Lock();
    const bool held = remote->FindNode<torv::core::nodes::BooleanNode>("ReverseX")->Value(
        torv::core::nodes::NodeCacheUsePolicy::BypassCache);
    // Gathered just for the failure message: the writes logged for ReverseX show which of the
    // clicks got through.
    QStringList writes;
    for (const auto& entry : takeJournal()) {
        if (QString::fromStdString(entry.message).contains("ReverseX")) writes << QString::fromStdString(entry.message);
    }
    EXPECT_EQ(held, start) << "the camera holds " << held << " after two clicks from " << start << "; journal: "
                           << writes.join(" | ").toStdString();
}

// A click whose write the camera refuses leaves nothing behind: the row shows the camera's value
// again, and the next click toggles from that one.
TEST_F(PropertyDockTest, AClickAfterARefusedToggleTogglesFromTheCamerasValue) {
    // Makes a single write fail on purpose and checks three things: the camera keeps its value,
    // the row returns to it, and the next click starts from it.
    const QString key = select("40001001");
    auto* camera = manager->getCamera(key);
    ASSERT_NE(camera, nullptr);
    QTreeView* view = ui().treeView;
    ui().visibilityComboBox->setCurrentIndex(1);
    ui().lineEdit->setText("ReverseX");
    const QModelIndex reverse = row("ReverseX");
    ASSERT_TRUE(reverse.isValid());
    const QModelIndex value = reverse.sibling(reverse.row(), 1);
    const bool start = value.data(PropertyTreeItem::ValueRole).toBool();
    auto source = manager->deviceManager()->getDevice(key)->getNodeMaps()->getRemoteDeviceNodeMap()->getSource();
    // Reads the value from the camera under the lock and past the cache, independently of what the
    // tree shows.
    const auto held = [&source] {
        const auto lock = source->Lock();
        return source->FindNode<torv::core::nodes::BooleanNode>("ReverseX")->Value(
            torv::core::nodes::NodeCacheUsePolicy::BypassCache);
    };
    const auto failNextCall = reinterpret_cast<PKelvaneSim_FailNextCall>(
        kelvane_test::FindSimFunction(*manager, "GEV", "KelvaneSim_FailNextCall"));
    ASSERT_NE(failNextCall, nullptr);
    int shown = 0;
    // Counts the change signals whose range covers the value's row under the same parent; each
    // signal adds 1 or 0. It shows that the row was really refreshed after the refusal and did not
    // just happen to look right.
    QObject::connect(view->model(), &QAbstractItemModel::dataChanged, view,
                     [&](const QModelIndex& first, const QModelIndex& last) {
                         shown += first.row() <= value.row() && value.row() <= last.row() &&
                                  first.parent() == value.parent();
                     });
    const QPoint box = view->visualRect(value).topLeft() + QPoint(5, 3);
    // The injected failure strikes the camera's next write, whoever makes it: the polling of
    // selected features writes their selectors, so it is stopped, and one under way is let end.
    camera->setPollingDisabled(true);
    { const auto lock = source->Lock(); }
    // Empties the journal before the failure is armed, so an earlier message cannot be taken for
    // the refusal.
    takeJournal();
    ASSERT_EQ(failNextCall("GCWritePort", -1010 /* GC_ERR_IO */), 0);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box);
    bool refused = false;
    std::string logged;
    // takeJournal() hands out each entry once, so the findings are carried over from one poll to
    // the next. Both the logged refusal and a refresh of the row are needed, and they may turn up
    // in different polls.
    ASSERT_TRUE(waitFor([&] {
        for (const auto& entry : takeJournal()) {
            logged += entry.message + " | ";
            refused = refused || QString::fromStdString(entry.message).contains("Couldn't set value");
        }
        return refused && shown > 0;
    })) << "the write was not refused, or its row did not show the camera's value; shown " << shown << ", camera "
        << held() << ", logged: " << logged;
    EXPECT_EQ(held(), start);
    EXPECT_EQ(value.data(PropertyTreeItem::ValueRole).toBool(), start);

    // If the refused toggle had been remembered, this click would ask for the start value again
    // and the camera would not change. Seeing the opposite value proves that it started from the
    // camera's own.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box);
    EXPECT_TRUE(waitFor([&] { return held() != start; }));
    EXPECT_TRUE(waitFor([&] { return value.data(PropertyTreeItem::ValueRole).toBool() != start; }));
}

// A triple click: press and release, double-click and release, press and release. Three
// toggles; and three executions on a busy camera.
TEST_F(PropertyDockTest, ATripleClickTogglesThreeTimesAndExecutesThreeTimesOnABusyCamera) {
    const QString key = select("40001001");
    auto* camera = manager->getCamera(key);
    ASSERT_NE(camera, nullptr);
    QTreeView* view = ui().treeView;
    ui().visibilityComboBox->setCurrentIndex(1);
    auto source = manager->deviceManager()->getDevice(key)->getNodeMaps()->getRemoteDeviceNodeMap()->getSource();
    // Three clicks as the window system reports them, the middle one being the double-click with
    // its own release.
    const auto triple = [view](const QPoint& at) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at, 100);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at, 100);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at, 100);
    };
    ui().lineEdit->setText("ReverseX");
    QModelIndex reverse = row("ReverseX");
    ASSERT_TRUE(reverse.isValid());
    const bool start = camera->data("ReverseX", libkelvane::Feature::ValueRole).toBool();
    // With a start of false the three toggles give true, false, true, so the box ends opposite to
    // the start. One lost click would bring it back to the start.
    triple(view->visualRect(reverse.sibling(reverse.row(), 1)).topLeft() + QPoint(5, 3));
    QTest::qWait(800);
    {
        // The braces around this block end the lock here. Kept longer, it would block the writes
        // and the second thread that follow.
        const auto lock = source->Lock();
        EXPECT_EQ(source->FindNode<torv::core::nodes::BooleanNode>("ReverseX")->Value(
                      torv::core::nodes::NodeCacheUsePolicy::BypassCache),
                  !start);
    }

    ASSERT_NE(kelvane_test::FindSimFunction(*manager, "GEV", "KelvaneSim_GetCommandExecutions"), nullptr);
    const auto executions = [&] { return softwareTriggers("40001001"); };
    // Software triggering has to be selected before the command is clicked.
    ASSERT_TRUE(camera->setData("TriggerMode", "On", libkelvane::Feature::ValueRole));
    ASSERT_TRUE(camera->setData("TriggerSource", "Software", libkelvane::Feature::ValueRole));
    ui().lineEdit->setText("TriggerSoftware");
    const QModelIndex trigger = row("TriggerSoftware");
    ASSERT_TRUE(trigger.isValid());
    const uint64_t before = executions();
    std::promise<void> locked;
    // Keeps the camera busy for 600 ms, longer than the roughly 300 ms the three clicks take, so
    // all of them are sent while nothing can be executed.
    std::thread busy([source, &locked] {
        const auto lock = source->Lock();
        locked.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
    });
    locked.get_future().wait();
    triple(view->visualRect(trigger.sibling(trigger.row(), 1)).topLeft() + QPoint(5, 3));
    busy.join();
    // As for the quick clicks: first at least three, then a pause, then exactly three, so that
    // both lost and doubled executions are noticed.
    EXPECT_TRUE(waitFor([&] { return executions() >= before + 3; }));
    QTest::qWait(300);
    EXPECT_EQ(executions(), before + 3);
}

// What a double-click did elsewhere it still does: on a float's value it opens the editor, on a
// category's name it folds the category.
TEST_F(PropertyDockTest, ADoubleClickStillEditsAValueAndFoldsACategory) {
    // Guards the ordinary double-click behaviour next to the special handling of check boxes and
    // commands.
    select("40001001");
    QTreeView* view = ui().treeView;
    ui().visibilityComboBox->setCurrentIndex(1);
    // An unfolded tree gives the value row a rectangle to click on, and it is also the starting
    // state for the folding check further down.
    view->expandAll();
    QApplication::processEvents();
    const QModelIndex gain = row("ExposureTime");
    ASSERT_TRUE(gain.isValid());
    const QModelIndex value = gain.sibling(gain.row(), 1);
    // Scrolls before the rectangle is read: for a row outside the visible part the click would
    // miss the viewport.
    view->scrollTo(value);
    const QPoint at = view->visualRect(value).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at, 100);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at, 100);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
    QApplication::processEvents();
    EXPECT_NE(view->indexWidget(value), nullptr) << "no editor opened";
    // Clears away the editor, so that the clicks that follow meet the tree in its normal state.
    view->closePersistentEditor(value);
    QTest::keyClick(view, Qt::Key_Escape);
    QApplication::processEvents();

    const QModelIndex category = gain.parent();
    ASSERT_TRUE(category.isValid());
    view->scrollTo(category);
    // The category has to be open now, or the final check would pass without any folding. One fold
    // for the whole click and double-click is expected; if both toggled it, it would be open
    // again.
    ASSERT_TRUE(view->isExpanded(category));
    const QPoint name = view->visualRect(category).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, name, 100);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, name, 100);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, name);
    QApplication::processEvents();
    EXPECT_FALSE(view->isExpanded(category));
}

// A hexadecimal row is copied as shown, and its editor reads a pasted value as the row shows one:
// with its own "0x", blanks or a sign over the selected digits. Text it cannot read is refused.
TEST_F(PropertyDockTest, AHexValueCopiedOrPastedIsTheValueTheCameraGets) {
    // First copies the row's value, then pastes that copy and other spellings into the editor and
    // compares what the camera receives.
    const QString key = select("40001001");
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto* camera = manager->getCamera(key);
    // Reads the number from the camera's data, not the text in the tree.
    const auto hexValue = [&] { return camera->data("TestHexNumber", libkelvane::Feature::ValueRole).toLongLong(); };
    QTreeView* view = ui().treeView;
    ui().visibilityComboBox->setCurrentIndex(1);  // the test features are Expert rows
    ui().lineEdit->setText("TestHexNumber");
    const QModelIndex hex = row("TestHexNumber");
    ASSERT_TRUE(hex.isValid());
    ASSERT_EQ(hexValue(), 0xFF);
    view->setFocus();
    view->setCurrentIndex(hex);
    QApplication::clipboard()->clear();
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "0xFF");
    const QString copied = QApplication::clipboard()->text();

    // A pasted text and the number the camera should hold afterwards. An expected 0x10 means
    // refused, because each round starts from that value.
    struct Case {
        QString pasted;
        qlonglong written;
    };
    // The first six are readable, whether with a prefix in either case, a leading blank, a plus
    // sign or small letters. The last three are not: G is no hexadecimal digit, the prefix appears
    // twice, and a blank splits the digits.
    const Case cases[] = {{copied, 0xFF}, {"0x1A", 0x1A}, {"0X1B", 0x1B}, {" 1C", 0x1C}, {"+1D", 0x1D},
                          {"1e", 0x1E},   {"0x1G", 0x10}, {"0x0x1F", 0x10}, {"1 F", 0x10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pasted.toStdString());
        // Starting from 0x10 makes both outcomes distinguishable: an accepted text changes the
        // value, a refused one leaves it. None of the accepted texts stands for 0x10.
        ASSERT_TRUE(camera->setData("TestHexNumber", qlonglong(0x10), libkelvane::Feature::ValueRole));
        const QModelIndex value = row("TestHexNumber").sibling(row("TestHexNumber").row(), 1);
        ASSERT_TRUE(waitFor([&] { return value.data().toString() == "0x10"; }));
        // Goes to the name cell first. After the previous round the value cell may still be
        // current, and setting it again would be no move and open no editor.
        view->setCurrentIndex(row("TestHexNumber"));
        view->setCurrentIndex(value);  // moving onto a value cell opens its editor
        auto* box = qobject_cast<HexSpinBox*>(view->indexWidget(value));
        ASSERT_NE(box, nullptr);
        box->setFocus();
        // Only the digits are selected and the prefix is not, so the pasted text lands behind the
        // "0x" that is already there.
        ASSERT_EQ(box->findChild<QLineEdit*>()->selectedText(), "10");
        QApplication::clipboard()->setText(c.pasted);
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Return);
        // An accepted value can be waited for. A refused one gives nothing to wait for, so the
        // test pauses briefly and checks that the value is unchanged.
        if (c.written != 0x10) {
            EXPECT_TRUE(waitFor([&] { return hexValue() == c.written; }));
        } else {
            QTest::qWait(100);
            EXPECT_EQ(hexValue(), 0x10);
        }
        const QModelIndex shown = row("TestHexNumber").sibling(row("TestHexNumber").row(), 1);
        // Only the digits are put in capitals, the prefix stays small: for the pasted "1e" the row
        // has to show "0x1E".
        EXPECT_TRUE(waitFor([&] { return shown.data().toString() == "0x" + QString::number(c.written, 16).toUpper(); }));
    }
}

TEST_F(PropertyDockTest, LoadAndSaveFollowTheSupportTestAlsoWhenTheCachesFillLate) {
    // This camera stands for a firmware that is too old: both actions are off although a camera is
    // selected, and the tool tips say why.
    const QString oldFirmware = select("40001002");
    EXPECT_FALSE(dock->loadAction()->isEnabled());
    EXPECT_FALSE(dock->saveAction()->isEnabled());
    // Appended to each action's usual tool tip, so both texts are expected to end the same way.
    const QString reason =
        "\n\nOnly available for firmware version 2.7 or above.\nPlease upgrade your camera firmware to use this feature.";
    EXPECT_EQ(dock->loadAction()->toolTip(), "Load camera settings" + reason);
    EXPECT_EQ(dock->saveAction()->toolTip(), "Save current camera settings" + reason);

    // Judged before the vendor and firmware were known, the camera looked supported; when the
    // features announce their values, it is judged again.
    dock->loadAction()->setEnabled(true);
    dock->saveAction()->setEnabled(true);
    dock->loadAction()->setToolTip("Load camera settings");
    // Makes the feature announce itself anew, which is the event that has to lead to a second
    // judgement.
    manager->getCamera(oldFirmware)->invalidateData("DeviceVendorName", false);
    // Only the load action is polled; the save action and the tool tip are read straight
    // afterwards and so have to be updated in the same step.
    EXPECT_TRUE(waitFor([&] { return !dock->loadAction()->isEnabled(); }));
    EXPECT_FALSE(dock->saveAction()->isEnabled());
    EXPECT_EQ(dock->loadAction()->toolTip(), "Load camera settings" + reason);
}

// An editor's right-click menu may run an event loop of its own; the camera removed meanwhile
// takes the editor and its menu with the rows, and nothing reaches for them afterwards.
TEST_F(PropertyDockTest, AnEditorsMenuOpenWhileTheCameraGoesLeavesNothingBehind) {
    // The clicks below are sent to the native window, which has to be on screen for that.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Goes through rows of different kinds, so that more than one sort of editor is covered. Each
    // round opens the camera again, since the previous one removed it.
    for (const char* name : {"TestOffset", "TestHexNumber", "TestScientific", "TestNote", "GevDeviceForceIPAddress"}) {
        SCOPED_TRACE(name);
        const QString key = select("40001001");
        ui().visibilityComboBox->setCurrentIndex(2);  // Guru: every row
        ui().lineEdit->setText(name);
        const QModelIndex found = row(name);
        ASSERT_TRUE(found.isValid());
        const QModelIndex value = found.sibling(found.row(), 1);
        QTreeView* view = ui().treeView;
        view->scrollTo(value);
        view->setCurrentIndex(value);  // moving onto a value cell opens its editor
        // The QPointer turns null when the editor is deleted, which is how the test learns that it
        // went away with its row.
        QPointer<QWidget> editor = view->indexWidget(value);
        ASSERT_FALSE(editor.isNull());
        bool removed = false;
        // Queued before the press, because the press may not return while the menu runs its own
        // event loop. The timer then fires inside that loop, with the menu open.
        QTimer::singleShot(0, [&] {
            // The menu is open, then the camera goes, as when it is unplugged or closed elsewhere.
            EXPECT_NE(QApplication::activePopupWidget(), nullptr);
            manager->removeCamera(key);
            removed = true;
        });
        // The press goes to the window and not to the editor, so the position is converted to
        // window coordinates and Qt delivers it like real input, context menu included.
        const QPoint at = editor->mapTo(window.get(), editor->rect().center());
        QTest::mousePress(window->windowHandle(), Qt::RightButton, {}, at);
        ASSERT_TRUE(waitFor([&] { return removed && editor.isNull(); }));
        // Balances the press, so that the next round does not begin with the right button held
        // down.
        QTest::mouseRelease(window->windowHandle(), Qt::RightButton, {}, at);
        QApplication::processEvents();
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_EQ(dock->proxyModel()->rowCount(), 0);
        EXPECT_FALSE(manager->hasCamera(key));
    }
}

// After a camera settings file is saved or loaded the keyboard works as before: the window
// system hands keys to the active window, which must be the main window again with the search
// field focused, and the menu bar's mnemonics work.
TEST_F(PropertyDockTest, TheKeyboardComesBackAfterSavingAndLoadingCameraSettings) {
    // Keys are sent to whichever window has the focus, not to a chosen widget. A focus that stays
    // with a closed dialog therefore makes the test fail.
    const QString key = select("40001001");
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTemporaryDir folder;
    const QString file = folder.filePath("keys.cset");
    // Stands in for the file dialogs of both loading and saving and returns the same path, so no
    // dialog waits for a user and loading finds the file that saving wrote.
    const auto chosen = [&](QWidget*, const QString&, const QString&, const QString&, QString*) { return file; };
    dock->loadStoreUseCase()->setFileDialogs(chosen, chosen, [](QWidget*, const QString&) { return true; });
    QLineEdit* search = ui().lineEdit;
    auto* fileMenu = window->findChild<QMenu*>("menuFile");
    ASSERT_NE(fileMenu, nullptr);
    // The order is save, load, save, load. Saving comes first to create the file, and the second
    // round saves over an existing one.
    for (int round = 0; round < 2; ++round) {
        for (QAction* action : {dock->saveAction(), dock->loadAction()}) {
            SCOPED_TRACE(action->text().toStdString() + ", round " + std::to_string(round));
            ASSERT_TRUE(action->isEnabled());
            search->clear();
            // A real click gives the field the focus, which the action then has to bring back.
            QTest::mouseClick(search, Qt::LeftButton);
            ASSERT_TRUE(search->hasFocus());
            // Empties the journal, so that the "Finished" entry checked below can only come from
            // this action.
            takeJournal();
            action->trigger();
            // The action returns while the task is still running; the focus can be judged only
            // once it has ended.
            ASSERT_TRUE(waitFor([&] { return !dock->loadStoreUseCase()->isBusy(); }));
            const auto entries = takeJournal();
            EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const utilx::log::JournalEntry& entry) {
                // rfind() with position 0 tests whether the message begins with the word, without
                // searching the rest of it.
                return entry.message.rfind("Finished", 0) == 0;
            }));
            EXPECT_TRUE(QFileInfo::exists(file));

            EXPECT_TRUE(waitFor([&] { return QGuiApplication::focusWindow() == window->windowHandle(); },
                                std::chrono::seconds(2)));
            EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);
            EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
            EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
            QWindow* keys = QGuiApplication::focusWindow();
            ASSERT_NE(keys, nullptr);
            // The letter reaches the search field only if both the window and the field have the
            // focus again.
            QTest::keyClick(keys, Qt::Key_G);
            EXPECT_EQ(search->text(), "g");
            QTest::keyClick(keys, Qt::Key_L, Qt::AltModifier);
            EXPECT_TRUE(
                waitFor([&] { return QApplication::activePopupWidget() == fileMenu; }, std::chrono::seconds(2)));
            // An open menu would take the keys and clicks of the next round, so it is closed here,
            // also when it is not the expected one.
            if (QWidget* popup = QApplication::activePopupWidget()) {
                popup->close();
            }
            QApplication::processEvents();
        }
    }
    EXPECT_TRUE(manager->hasCamera(key));
}

// While a settings task runs, Load and Save are off: the progress dialog leaves the main window
// usable, and a second task would only be refused. The task is held on the camera's node map,
// which it locks.
TEST_F(PropertyDockTest, LoadAndSaveAreOffWhileASettingsTaskRuns) {
    const QString key = select("40001001");
    auto* camera = qobject_cast<libkelvane::Camera*>(manager->getCamera(key));
    ASSERT_NE(camera, nullptr);
    QTemporaryDir folder;
    const QString file = folder.filePath("busy.cset");
    // Counts the requests for a file name. It shows whether a further click or call got as far as
    // the dialog.
    int dialogs = 0;
    const auto chosen = [&](QWidget*, const QString&, const QString&, const QString&, QString*) {
        ++dialogs;
        return file;
    };
    dock->loadStoreUseCase()->setFileDialogs(chosen, chosen, [](QWidget*, const QString&) { return true; });
    // Finds the tool button that shows the given action, so that the test can click it as a user
    // would and see its enabled state. Returns null when there is none.
    auto buttonOf = [&](QAction* action) -> QToolButton* {
        for (auto* button : dock->findChildren<QToolButton*>()) {
            if (button->defaultAction() == action) {
                return button;
            }
        }
        return nullptr;
    };
    QToolButton* load = buttonOf(dock->loadAction());
    QToolButton* save = buttonOf(dock->saveAction());
    ASSERT_TRUE(load != nullptr && save != nullptr);
    ASSERT_TRUE(save->isEnabled() && load->isEnabled());

    // While this thread holds the node map, the task started by the click below cannot finish.
    // That keeps the busy state in place for as long as the checks need it.
    auto held = camera->getDevice()->getNodeMaps()->getRemoteDeviceNodeMap()->getSource()->Lock();
    takeJournal();
    QTest::mouseClick(save, Qt::LeftButton);
    // The file name was asked for during the click itself, and the task is under way when the
    // click returns.
    ASSERT_EQ(dialogs, 1);
    ASSERT_TRUE(dock->loadStoreUseCase()->isBusy());
    EXPECT_FALSE(load->isEnabled());
    EXPECT_FALSE(save->isEnabled());
    for (QToolButton* button : {load, save}) {
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Nor do the use case's own entries open one.
    dock->loadStoreUseCase()->loadCameraSettings();
    dock->loadStoreUseCase()->saveCameraSettings();
    EXPECT_EQ(dialogs, 1);

    // Releases the node map and lets the task run to its end. Without it the wait below could not
    // succeed.
    held.reset();
    ASSERT_TRUE(waitFor([&] { return !dock->loadStoreUseCase()->isBusy(); }));
    EXPECT_TRUE(load->isEnabled());
    EXPECT_TRUE(save->isEnabled());
    const auto entries = takeJournal();
    // Exactly one entry is expected: the single task that finished. Messages with "in parallel"
    // are counted too, so a second task that was started and then turned down would raise the
    // number to 2.
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const utilx::log::JournalEntry& entry) {
                                return entry.message.rfind("Finished", 0) == 0 ||
                                       entry.message.find("in parallel") != std::string::npos;
                            }),
              1);
    // Proves that the button works again and is not merely shown as enabled: the file is asked for
    // a second time.
    QTest::mouseClick(load, Qt::LeftButton);
    EXPECT_EQ(dialogs, 2);
    // Waits for the load to end, because the task must not outlive the temporary folder and the
    // window.
    ASSERT_TRUE(waitFor([&] { return !dock->loadStoreUseCase()->isBusy(); }));
}

}  // namespace
}  // namespace property_tree_test
