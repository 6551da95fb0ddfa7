// The main window with plugins from the plugin folder beside the test executable: a stand-in
// of the module tree, a plugin with a menu, a toolbar and a dock, and a plugin that takes the
// about plugin's identifier without its interface.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QHeaderView>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTreeView>
#include <QTemporaryDir>
#include <QToolBar>
#include <QMdiArea>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <vector>

#include "main_window_test.h"
#include "libkelvane/acquisition/acquisition_controller.h"
#include "libkelvane/cameras/camera_manager.h"
#include "libkelvane/features/feature.h"
#include "libkelvane/cameras/camera_proxy.h"
#include "libkelvane/plugin_manager.h"
#include "shell/application.h"
#include "shell/main_window.h"
#include "shell/plugin_interfaces.h"
#include "shell/restored_settings.h"
#include "shell/settings.h"
#include "settings_text.h"
#include "torv/core/device_descriptor.h"
#include "torv/core/device_manager.h"
#include "torv/core/library.h"
#include "windows/camera_sub_window.h"
#include "windows/camera_window_area.h"

namespace {

// Gives each test its own plugin manager and main window, built over a settings group emptied
// beforehand. The application and the camera SDK are shared by the whole suite. Tests that look at
// saved settings call close() and open() themselves to play a second program start inside one
// test.
class MainWindowTest : public ::testing::Test {
protected:
    // Runs once, before the first window is built: widgets need the application object to exist.
    static void SetUpTestSuite() { kelvane_test::StartKelvaneApplication("main_window_test"); }

    static void TearDownTestSuite() { kelvane_test::CloseKelvaneSdk(); }

    void SetUp() override {
        // The group must go before open(), because the window reads it while it is being built.
        // Without this, the size and docks that one test saved on closing would show up in the
        // next.
        Settings::instance()->remove("mainwindow");
        open();
    }

    void TearDown() override { close(); }

    // Windows and plugin managers come and go together: the window takes over the plugins'
    // widgets, and the plugins go with their manager.
    void open() {
        // The window shares ownership of the manager, and it asks the manager for the plugins
        // while it is being constructed, so the manager has to exist first.
        manager_ = std::make_shared<libkelvane::PluginManager>();
        window_ = std::make_unique<MainWindow>(manager_, nullptr);
    }
    // Runs in the reverse order of open(): the window, which holds the plugins' widgets, goes
    // while the plugins still exist. Afterwards window_ is null, so child() must not be called
    // before the next open(). This is not QWidget::close(), which sends the close event and leaves
    // the object alive.
    void close() {
        window_.reset();
        manager_.reset();
    }

    // Searches the whole object tree below the window by object name. A missing object is recorded
    // as a failure with its name, but the test goes on and gets the null pointer, so a test that
    // needs several objects checks them with ASSERT_TRUE before using them.
    template <typename T>
    T* child(char const* name) {
        T* object = window_->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(object, nullptr) << name;
        return object;
    }

    // Declared before window_, so that the window is destroyed first even when the members go
    // without close().
    std::shared_ptr<libkelvane::PluginManager> manager_;
    std::unique_ptr<MainWindow> window_;
};

// Returns object names rather than visible titles, so the result does not depend on the wording of
// the menus. Each action on the bar must carry a menu, since the menu is dereferenced unchecked.
QStringList menuTitles(QMenuBar* bar) {
    QStringList titles;
    for (QAction* action : bar->actions()) {
        titles << action->menu()->objectName();
    }
    return titles;
}

// A header's and a splitter's state as Qt saves them pass the guard whole and fail it cut short;
// a count that claims more elements than the bytes hold fails it too.
TEST_F(MainWindowTest, SavedLayoutStatesPassTheirGuardOnlyWhenEveryCountedElementIsThere) {
    QStandardItemModel model(3, 4);
    QTreeView tree;
    tree.setModel(&model);
    // Moving, hiding and resizing sections gives the saved state filled lists; a header left in
    // its default order would save some of them empty and test less of the guard.
    tree.header()->moveSection(0, 2);
    tree.header()->hideSection(1);
    tree.header()->resizeSection(3, 77);
    QSplitter splitter;
    splitter.addWidget(new QWidget);
    splitter.addWidget(new QWidget);
    splitter.setSizes({100, 200});
    QByteArray const header = tree.header()->saveState();
    QByteArray const sizes = splitter.saveState();
    EXPECT_TRUE(RestoredSettings::headerStateFits(header));
    EXPECT_TRUE(RestoredSettings::splitterStateFits(sizes));
    EXPECT_TRUE(tree.header()->restoreState(header));  // what the guard passes, Qt takes
    EXPECT_FALSE(RestoredSettings::headerStateFits(header.left(header.size() / 2)));
    // 16 bytes are a marker, a version and a count of four bytes each, then the first size. The
    // count still says two, so the second size is missing.
    EXPECT_FALSE(RestoredSettings::splitterStateFits(sizes.left(16)));  // one of the two sizes
    // The literal ends in the count, big-endian as QDataStream writes it: 0x7f000000 elements with
    // no byte behind them. The lengths 25 and 12 have to be given, because a constructor without a
    // length would stop at the first zero byte.
    QByteArray const hugeVisual("\0\0\0\xff\0\0\0\0\0\0\0\x1\0\0\0\0\0\0\0\0\0\x7f\0\0\0", 25);
    QByteArray const hugeSizes("\0\0\0\xff\0\0\0\0\x7f\0\0\0", 12);
    EXPECT_FALSE(RestoredSettings::headerStateFits(hugeVisual));
    EXPECT_FALSE(RestoredSettings::splitterStateFits(hugeSizes));
    // Only the first eight bytes are replaced and the rest is a real state, so the refusal has to
    // come from those bytes and not from a count further on.
    EXPECT_FALSE(RestoredSettings::headerStateFits(QByteArray("\0\0\0\xfe\0\0\0\0", 8) + header.mid(8)));
}

// Compares the whole bar, so a menu that is missing, doubled or in another place fails the test.
// The plugin's own menu is menuTools.
TEST_F(MainWindowTest, APluginMenuGoesBetweenCameraAndView) {
    EXPECT_EQ(menuTitles(window_->menuBar()),
              (QStringList{"menuFile", "menuCamera", "menuTools", "menuView", "menuHelp"}));
    // The about plugin's identifier is taken by a plugin without the dialog interface.
    EXPECT_TRUE(child<QMenu>("menuHelp")->actions().isEmpty());
}

TEST_F(MainWindowTest, ToolBarsFollowTheirOrderInTheTopArea) {
    // Tool bars get their final positions only when the shown window is laid out, and the
    // comparison below goes by those positions.
    window_->show();
    QApplication::processEvents();
    QStringList const expected{"moduleTreeToolBar", "mainToolBar",  "zoomToolBar",      "toolsToolBar",
                               "saveToolBar",       "crosshairTimestampToolBar", "annotationToolBar"};
    QList<QToolBar*> toolBars;
    for (QString const& name : expected) {
        QToolBar* toolBar = window_->findChild<QToolBar*>(name);
        // Stops the test here, since the following lines use the pointer.
        ASSERT_NE(toolBar, nullptr) << name.toStdString();
        EXPECT_EQ(window_->toolBarArea(toolBar), Qt::TopToolBarArea) << name.toStdString();
        // A tool bar that comes from a plugin must have been handed over to the window, which then
        // owns it like its own.
        EXPECT_EQ(toolBar->parent(), window_.get());
        toolBars << toolBar;
    }
    // Sorts by the left edge to get the order seen on screen. The sort is stable, so bars with the
    // same x stay in the order in which they were collected.
    std::stable_sort(toolBars.begin(), toolBars.end(),
                     [](QToolBar* a, QToolBar* b) { return a->geometry().x() < b->geometry().x(); });
    QStringList actual;
    for (QToolBar* toolBar : toolBars) {
        actual << toolBar->objectName();
    }
    EXPECT_EQ(actual, expected);
}

TEST_F(MainWindowTest, DocksJoinTheirAreasAndTheDockedWindowsMenuInIdentifierOrder) {
    auto* module = child<QDockWidget>("ModuleDockWidget");
    auto* logger = child<QDockWidget>("LoggerDockWidget");
    ASSERT_TRUE(module && logger);
    EXPECT_EQ(window_->dockWidgetArea(module), Qt::LeftDockWidgetArea);
    EXPECT_EQ(window_->dockWidgetArea(logger), Qt::RightDockWidgetArea);
    // The menu must hold the docks' own toggle actions, not copies: Qt keeps the check mark of
    // these in step with the dock's visibility. The comparison is by pointer and covers the order
    // as well.
    EXPECT_EQ(child<QMenu>("menuDockedWindows")->actions(),
              (QList<QAction*>{module->toggleViewAction(), logger->toggleViewAction()}));
}

TEST_F(MainWindowTest, ResettingDockedWindowsDocksThemAgainAndShowsOnlyTheTreeDocks) {
    // The window has to be shown, because isVisible() is false for any child of a hidden window,
    // and the checks for visible docks below would then fail.
    window_->show();
    auto* module = child<QDockWidget>("ModuleDockWidget");
    auto* logger = child<QDockWidget>("LoggerDockWidget");
    ASSERT_TRUE(module && logger);
    // Brings both docks out of place in different ways: the logger floats and is visible, the
    // module dock is hidden and has moved to the bottom area. The reset has to undo the floating,
    // the area and the visibility.
    logger->setFloating(true);
    logger->show();
    module->hide();
    window_->addDockWidget(Qt::BottomDockWidgetArea, module);

    child<QAction>("actionResetDockedWindows")->trigger();

    EXPECT_FALSE(logger->isFloating());
    EXPECT_EQ(window_->dockWidgetArea(logger), Qt::RightDockWidgetArea);
    // Docked again but hidden: the reset puts the logger back into its area without showing it.
    // Only the module dock, which holds a tree, is shown.
    EXPECT_FALSE(logger->isVisible());
    EXPECT_FALSE(module->isFloating());
    EXPECT_EQ(window_->dockWidgetArea(module), Qt::LeftDockWidgetArea);
    EXPECT_TRUE(module->isVisible());
}

TEST_F(MainWindowTest, GeometryAndLayoutComeBackOnTheNextStart) {
    window_->show();
    window_->resize(1000, 700);
    // A hidden module dock and a visible logger are the reverse of what the reset action gives, so
    // the checks after the restart do not simply repeat that arrangement.
    child<QDockWidget>("ModuleDockWidget")->hide();
    child<QDockWidget>("LoggerDockWidget")->show();
    QApplication::processEvents();
    // This sends the window its close event, and that is when geometry and state are written. The
    // fixture's close() below only destroys the objects, so it must come second.
    window_->close();
    EXPECT_TRUE(Settings::instance()->contains("geometry", "mainwindow"));
    EXPECT_TRUE(Settings::instance()->contains("state", "mainwindow"));
    close();

    open();
    window_->show();
    QApplication::processEvents();
    // The form's own size is 800 by 600, so 1000 by 700 can only come from the saved geometry.
    EXPECT_EQ(window_->size(), QSize(1000, 700));
    EXPECT_FALSE(child<QDockWidget>("ModuleDockWidget")->isVisible());
    EXPECT_TRUE(child<QDockWidget>("LoggerDockWidget")->isVisible());
}

// Each row damages one of the two values a closed window saved (a size of 1000 by 700, the module
// dock shown the other way round from the form): the damaged value is skipped with one warning,
// Qt leaves that part as the form has it, and the other value is restored.
TEST_F(MainWindowTest, ADamagedGeometryOrLayoutIsSkippedWithOneWarningAndTheOtherIsRestored) {
    window_->show();
    QApplication::processEvents();
    // Read while the settings group is still empty, so this is the form's own choice. The saved
    // layout is then given the opposite, which makes a restored layout tell itself apart from a
    // skipped one whatever the form says.
    bool const formShowsModules = child<QDockWidget>("ModuleDockWidget")->isVisible();
    window_->resize(1000, 700);
    child<QDockWidget>("ModuleDockWidget")->setVisible(!formShowsModules);
    QApplication::processEvents();
    window_->close();
    close();
    // An intact copy of both values, from which each row starts again.
    QMap<QString, QVariant> const saved = Settings::instance()->getValues("mainwindow");
    struct Case {
        char const* line;  // replaces the key's value; empty: none
        // The one key that must be reported as skipped, with its group; an empty string means that
        // nothing may be skipped.
        char const* skipped;
        QSize size;
        bool layoutRestored;
    };
    // The first row damages nothing and shows that the intact values are restored. The others
    // cover bytes that are no geometry or layout, a value of another type (a QSize where a byte
    // array is expected) and an empty value.
    std::vector<Case> const cases = {
        {"", "", QSize(1000, 700), true},
        {"geometry=@ByteArray(not a geometry)", "mainwindow/geometry", QSize(800, 600), true},
        {"geometry=@Size(1000 700)", "mainwindow/geometry", QSize(800, 600), true},
        {"state=@ByteArray(not a layout)", "mainwindow/state", QSize(1000, 700), false},
        {"state=", "mainwindow/state", QSize(1000, 700), false},
    };
    for (Case const& row : cases) {
        // The order matters: the group is emptied, the intact pair is written, and only then is
        // one key overwritten, so that no damage is left over from the row before.
        Settings::instance()->remove("mainwindow");
        Settings::instance()->setValues("mainwindow", saved);
        // The line goes in as settings text, so that the @ByteArray and @Size notation is parsed
        // as it would be from the file. In the first row the section has only a blank line and
        // changes nothing.
        kelvane_test::PutSettingsText(QByteArray("[mainwindow]\n") + row.line + "\n");
        // The result is dropped on purpose: the call clears away earlier reports, so that the one
        // after open() gives just what this start skipped.
        kelvane_test::SkippedSettings();
        open();
        EXPECT_EQ(kelvane_test::SkippedSettings(), *row.skipped == '\0' ? QStringList() : QStringList{row.skipped})
            << row.line;
        window_->show();
        QApplication::processEvents();
        EXPECT_EQ(window_->size(), row.size) << row.line;
        // The dock was saved as the opposite of the form. If the form shows it, a restored layout
        // expects true != true, hence hidden, and a skipped one expects false != true, hence
        // visible. If the form hides it, both results turn round.
        EXPECT_EQ(child<QDockWidget>("ModuleDockWidget")->isVisible(), row.layoutRestored != formShowsModules)
            << row.line;
        close();
    }
    open();  // for the fixture's tear-down
}

// A window's layout and geometry as Qt saves them pass their guards: docks side by side, tabbed,
// floating and hidden, tool bars in two areas. Damage Qt's reader would trust fails them: an area
// number past Qt's four (Qt indexes its areas with it), a count of tool bar lines the bytes do not
// hold, a cut state, a cut geometry or one with corners out of any screen's reach.
TEST_F(MainWindowTest, LayoutsAndGeometriesPassTheirGuardOnlyWhole) {
    QMainWindow window;
    window.setCentralWidget(new QWidget);
    std::vector<QDockWidget*> docks;
    for (char const* name : {"left", "tabbed", "floating", "hidden", "bottom"}) {
        docks.push_back(new QDockWidget(QString::fromLatin1(name), &window));
        // Qt finds docks and tool bars in a saved state by their object names, so each one needs a
        // name of its own.
        docks.back()->setObjectName(QString::fromLatin1(name));
        docks.back()->setWidget(new QWidget);
        // The size is taken after the push, so it runs from 1 to 5 and only the fifth dock,
        // "bottom", goes to the bottom area. The first four share the left one.
        window.addDockWidget(docks.size() == 5 ? Qt::BottomDockWidgetArea : Qt::LeftDockWidgetArea, docks.back());
    }
    window.tabifyDockWidget(docks[0], docks[1]);
    docks[2]->setFloating(true);
    docks[3]->hide();
    QToolBar* const top = window.addToolBar(QStringLiteral("top"));
    top->setObjectName(QStringLiteral("top"));
    // The break makes the next bar added to the top area start a second line there, so the state
    // holds more than one line for that area.
    window.addToolBarBreak();
    QToolBar* const second = new QToolBar(QStringLiteral("second line"), &window);
    second->setObjectName(QStringLiteral("second line"));
    window.addToolBar(Qt::TopToolBarArea, second);
    QToolBar* const left = new QToolBar(QStringLiteral("left bar"), &window);
    left->setObjectName(QStringLiteral("left bar"));
    window.addToolBar(Qt::LeftToolBarArea, left);
    window.resize(900, 700);
    window.show();
    QApplication::processEvents();
    QByteArray const state = window.saveState();
    QByteArray const geometry = window.saveGeometry();
    EXPECT_TRUE(RestoredSettings::mainWindowStateFits(state));
    EXPECT_TRUE(RestoredSettings::geometryFits(geometry));
    EXPECT_TRUE(window.restoreState(state));  // what the guard passes, Qt takes
    EXPECT_TRUE(window.restoreGeometry(geometry));

    // Checks the layout of the bytes before offsets are used on it: eight bytes of marker and
    // version come first, so byte 8 is the marker of the dock areas. The cast is needed because a
    // plain char may be signed, and 0xfd would then compare as -3.
    ASSERT_EQ(static_cast<quint8>(state[8]), 0xfd);  // the dock areas come first
    QByteArray farArea = state;
    // After the marker at byte 8, bytes 9 to 12 hold the count of areas and bytes 13 to 16 the
    // number of the first one. It becomes 0x10000000, while Qt has the areas 0 to 3.
    farArea.replace(13, 4, QByteArray("\x10\0\0\0", 4));
    // Eight bytes of marker and version, one byte that announces the tool bars, then a line count
    // of 0x7fffffff, or 2147483647, with nothing behind it.
    QByteArray const manyLines("\0\0\0\xff\0\0\0\0\xfe\x7f\xff\xff\xff", 13);
    for (QByteArray const& damaged : {state.left(state.size() - 1), state.left(40), farArea, manyLines}) {
        EXPECT_FALSE(RestoredSettings::mainWindowStateFits(damaged)) << damaged.toHex().toStdString();
    }
    QByteArray farCorner = geometry;
    // The first eight bytes are marker and version. The frame's left edge is at 8 to 11, its top
    // at 12 to 15 and its right edge at 16 to 19, which becomes 2147483647.
    farCorner.replace(16, 4, QByteArray("\x7f\xff\xff\xff", 4));  // the frame's right edge
    // One byte too many is refused just like one too few: the length has to match exactly.
    for (QByteArray const& damaged : {geometry.left(geometry.size() - 1), geometry + '\0', farCorner}) {
        EXPECT_FALSE(RestoredSettings::geometryFits(damaged)) << damaged.toHex().toStdString();
    }
}

// A damaged layout or geometry in the store is checked before Qt reads it: skipped with one
// warning, the window as the form has it. Qt would index its dock areas with the far area number.
TEST_F(MainWindowTest, ALayoutOrGeometryQtWouldTrustIsCheckedBeforeItIsRead) {
    window_->show();
    window_->resize(1000, 700);
    QApplication::processEvents();
    window_->close();
    close();
    QMap<QString, QVariant> const saved = Settings::instance()->getValues("mainwindow");
    QByteArray farArea = saved.value("state").toByteArray();
    // The replacement below covers bytes 13 to 16, so the state must have more than 17 bytes for
    // these to lie inside it with something after them.
    ASSERT_GT(farArea.size(), 17);
    ASSERT_EQ(static_cast<quint8>(farArea[8]), 0xfd);
    farArea.replace(13, 4, QByteArray("\x10\0\0\0", 4));
    QByteArray farCorner = saved.value("geometry").toByteArray();
    // The offset of the right edge holds for this length only. Another length would mean that Qt
    // writes the geometry differently, and the test should then stop instead of damaging some
    // other field.
    ASSERT_EQ(farCorner.size(), 66);
    farCorner.replace(16, 4, QByteArray("\x7f\xff\xff\xff", 4));
    struct Case {
        char const* key;
        QByteArray value;
        QSize size;
    };
    // The expected size tells which value was dropped. With a bad layout the geometry still gives
    // 1000 by 700; with a bad geometry the form's 800 by 600 stays.
    for (Case const& row : {Case{"state", farArea, QSize(1000, 700)}, Case{"geometry", farCorner, QSize(800, 600)}}) {
        Settings::instance()->remove("mainwindow");
        Settings::instance()->setValues("mainwindow", saved);
        // Overwrites one key after the intact pair was written, so the other key stays good in
        // each round.
        Settings::instance()->setValue("mainwindow", row.key, row.value);
        kelvane_test::SkippedSettings();
        open();
        EXPECT_EQ(kelvane_test::SkippedSettings(), QStringList{QString("mainwindow/") + row.key});
        window_->show();
        QApplication::processEvents();
        EXPECT_EQ(window_->size(), row.size) << row.key;
        close();
    }
    open();  // for the fixture's tear-down
}

// A window of many docks (all four areas, split both ways, tabbed, floating, hidden) and tool bars
// (all four areas, two lines): its layout passes the guard. Every layout one byte away from it,
// and every cut of it, either fails the guard or is read by Qt without harm.
TEST_F(MainWindowTest, EveryLayoutNearARealOneFailsTheGuardOrIsReadSafely) {
    // Used for two windows that must match: restoreState() finds docks and tool bars by name, so
    // the target needs the same names as the window that was saved.
    auto const build = [](QMainWindow& window) {
        window.setCentralWidget(new QWidget);
        std::vector<QDockWidget*> docks;
        Qt::DockWidgetArea const areas[] = {Qt::LeftDockWidgetArea, Qt::RightDockWidgetArea, Qt::TopDockWidgetArea,
                                            Qt::BottomDockWidgetArea};
        for (int i = 0; i < 12; ++i) {
            docks.push_back(new QDockWidget(QString("dock%1").arg(i), &window));
            docks.back()->setObjectName(QString("dock%1").arg(i));
            docks.back()->setWidget(new QWidget);
            // Twelve docks over four areas make three in each: 0, 4 and 8 left, 1, 5 and 9 right,
            // 2, 6 and 10 at the top, 3, 7 and 11 at the bottom. The splits below therefore stay
            // in the left area and the tabs in the right one.
            window.addDockWidget(areas[i % 4], docks.back());
        }
        window.splitDockWidget(docks[0], docks[4], Qt::Vertical);
        window.splitDockWidget(docks[4], docks[8], Qt::Horizontal);
        window.tabifyDockWidget(docks[1], docks[5]);
        window.tabifyDockWidget(docks[1], docks[9]);
        docks[2]->setFloating(true);
        docks[6]->hide();
        Qt::ToolBarArea const barAreas[] = {Qt::TopToolBarArea, Qt::LeftToolBarArea, Qt::RightToolBarArea,
                                            Qt::BottomToolBarArea};
        for (int i = 0; i < 8; ++i) {
            // Bars 0 and 4 both belong to the top area. The break comes just before bar 4 is
            // added, so that bar opens the second line.
            if (i == 4) {
                window.addToolBarBreak(Qt::TopToolBarArea);
            }
            QToolBar* const bar = new QToolBar(QString("bar%1").arg(i), &window);
            bar->setObjectName(QString("bar%1").arg(i));
            window.addToolBar(barAreas[i % 4], bar);
        }
    };
    QMainWindow window;
    build(window);
    window.resize(1200, 900);
    window.show();
    QApplication::processEvents();
    QByteArray const state = window.saveState();
    ASSERT_TRUE(RestoredSettings::mainWindowStateFits(state)) << state.toHex().toStdString();
    // Damaged layouts are read into a window of their own, so the one that gave the state is left
    // alone.
    QMainWindow target;
    build(target);
    target.show();
    int passed = 0;
    std::vector<QByteArray> variants;
    // The cuts run from the empty array up to one byte short; the whole state is not among them.
    for (int cut = 0; cut < state.size(); ++cut) {
        variants.push_back(state.left(cut));
    }
    for (int at = 0; at < state.size(); ++at) {
        // Each byte is set to four values in turn. 0x7f or 0xff in the high byte of a count makes
        // it huge or negative. A value that the byte already has gives no variant, so a zero byte
        // adds three instead of four.
        for (int value : {0x00, 0x7f, 0xfc, 0xff}) {
            QByteArray changed = state;
            changed[at] = static_cast<char>(value);
            if (changed != state) {
                variants.push_back(changed);
            }
        }
    }
    for (QByteArray const& variant : variants) {
        // Only what the guard accepts is handed to Qt. A variant that is refused counts as
        // handled, so the test asks for no particular verdict on any single one.
        if (RestoredSettings::mainWindowStateFits(variant)) {
            ++passed;
            target.restoreState(variant);  // must not crash
        }
    }
    // Going back to the real layout and running the event loop lets work that the damaged restores
    // left behind happen inside this test rather than later.
    target.restoreState(state);
    QApplication::processEvents();
    // For the reader of the log only. No expectation rests on the number, which may change with
    // the Qt version.
    std::printf("%d of %zu near layouts passed the guard and were read\n", passed, variants.size());
}

// A window the user maximised, or made full screen, comes back so on the next start. Qt saves
// the window state's own bits in the geometry (2 for maximised, 4 for full screen), not 0 or 1:
// the geometry must pass its guard, with no warning.
TEST_F(MainWindowTest, AMaximisedOrFullScreenWindowComesBackSo) {
    struct Case {
        char const* what;
        // Puts the window into the state; isSo asks for the same state later, on the window and on
        // its successor.
        std::function<void(QWidget&)> show;
        std::function<bool(QWidget const&)> isSo;
    };
    std::vector<Case> const cases = {
        {"maximised", [](QWidget& w) { w.showMaximized(); }, [](QWidget const& w) { return w.isMaximized(); }},
        {"full screen", [](QWidget& w) { w.showFullScreen(); }, [](QWidget const& w) { return w.isFullScreen(); }},
    };
    for (Case const& row : cases) {
        window_->show();
        QApplication::processEvents();
        row.show(*window_);
        // The change of state may be answered by the window system only later, so the events have
        // to run before it is checked.
        QApplication::processEvents();
        ASSERT_TRUE(row.isSo(*window_)) << row.what;
        QByteArray const geometry = window_->saveGeometry();
        EXPECT_TRUE(RestoredSettings::geometryFits(geometry)) << row.what << ": " << geometry.toHex().toStdString();
        window_->close();  // saves the window's settings, as the user's closing does
        close();
        kelvane_test::SkippedSettings();
        open();
        // Joined into one string, so that a failure prints the text of the reports.
        EXPECT_EQ(kelvane_test::SkippedSettings().join(" | ").toStdString(), "") << row.what;
        window_->show();
        QApplication::processEvents();
        EXPECT_TRUE(row.isSo(*window_)) << row.what;
        close();
        // The saved state of this row has to go before open(), or the next row would start with a
        // window that is already maximised.
        Settings::instance()->remove("mainwindow");
        open();
    }
}

// The base for the tests above: with an empty settings group the size is the form's 800 by 600,
// which is also what a skipped geometry falls back to.
TEST_F(MainWindowTest, WithoutSavedSettingsTheFormSizeStays) {
    EXPECT_EQ(window_->size(), QSize(800, 600));
    EXPECT_EQ(window_->windowTitle(), "VYN Kelvane -- DEPRECATED -- will be removed with the next version");
}

}  // namespace

namespace {

// Which camera-dependent actions and menus are enabled, as one comparable text.
QString CameraStates(MainWindow* window) {
    // Names are added in the fixed order of the two lists, actions before menus, so an expected
    // text must keep that order too. Two names give "actionCascade actionTile", never the other
    // way round.
    QStringList enabled;
    for (char const* name : {"actionCascade", "actionTile", "actionTab", "actionDeviceFileAccess", "actionNoDisplay",
                             "actionSaveImage", "actionSaveImageWithAnnotations", "actionSaveAnnotations",
                             "actionLoadAnnotations"}) {
        auto* action = window->findChild<QAction*>(QString::fromLatin1(name));
        // A missing action is left out just like a disabled one, so it shows up as a difference in
        // the compared text.
        if (action != nullptr && action->isEnabled()) {
            enabled << QString::fromLatin1(name);
        }
    }
    for (char const* name : {"menuCameraWindows", "menuAcquisitionMode"}) {
        auto* menu = window->findChild<QMenu*>(QString::fromLatin1(name));
        if (menu != nullptr && menu->isEnabled()) {
            enabled << QString::fromLatin1(name);
        }
    }
    return enabled.join(' ');
}

// Searches the currently visible devices, so the device list has to be updated first. An unknown
// serial number records a failure and returns an empty key; the caller is not stopped.
QString KeyOf(libkelvane::CameraManager& manager, std::string const& serial) {
    for (auto const& descriptor : manager.deviceManager()->getVisibleModules().deviceDescriptors) {
        if (descriptor->SerialNumber() == serial) {
            return QString::fromStdString(descriptor->Key());
        }
    }
    ADD_FAILURE() << "no simulated camera " << serial;
    return {};
}

}  // namespace

TEST_F(MainWindowTest, CameraActionsFollowTheCountTheSelectionAndFileAccess) {
    auto manager = window_->cameraManager();
    libkelvane::CameraProxy* proxy = window_->cameraProxy();
    manager->deviceManager()->forceUpdate(false, 300);
    QString const withFiles = KeyOf(*manager, "40001001");
    QString const withoutFiles = KeyOf(*manager, "HO0042");  // no FileAccessControl

    QString const selected = "actionDeviceFileAccess actionNoDisplay menuAcquisitionMode";
    QString const selectedNoFiles = "actionNoDisplay menuAcquisitionMode";
    // These three turn on with the second open camera, whichever one is selected, and so does
    // menuCameraWindows, which follows later in the text.
    QString const several = "actionCascade actionTile actionTab";
    struct Step {
        char const* what;
        std::function<void()> act;
        QString expected;
    };
    // The steps build on each other: each starts from the cameras and the selection that the one
    // before left, so they cannot be reordered or run alone. An ASSERT inside a step ends only
    // that step's lambda, after which the comparison still runs. No camera acquires here, so the
    // save and annotation actions stay off throughout.
    std::vector<Step> const steps = {
        {"no camera", [] {}, ""},
        {"one camera open", [&] { ASSERT_TRUE(manager->addCamera(withFiles)); }, ""},
        {"it is selected", [&] { proxy->selectCamera(withFiles); }, selected},
        {"a second camera open", [&] { ASSERT_TRUE(manager->addCamera(withoutFiles)); },
         several + " actionDeviceFileAccess actionNoDisplay menuCameraWindows menuAcquisitionMode"},
        {"the second selected", [&] { proxy->selectCamera(withoutFiles); },
         several + " actionNoDisplay menuCameraWindows menuAcquisitionMode"},
        {"the first selected again", [&] { proxy->selectCamera(withFiles); },
         several + " actionDeviceFileAccess actionNoDisplay menuCameraWindows menuAcquisitionMode"},
        {"the unselected one removed", [&] { manager->removeCamera(withoutFiles); }, selected},
        {"the selected one removed", [&] { manager->removeCamera(withFiles); }, ""},
        {"the second alone and selected", [&] {
             ASSERT_TRUE(manager->addCamera(withoutFiles));
             proxy->selectCamera(withoutFiles);
         }, selectedNoFiles},
    };
    for (Step const& step : steps) {
        step.act();
        EXPECT_EQ(CameraStates(window_.get()), step.expected) << step.what;
    }

    // The camera from the last step is still open. Closing the window must remove it from the
    // manager, although the window object and the manager live on.
    window_->close();
    EXPECT_EQ(manager->count(), 0);
    EXPECT_EQ(manager->getCamera(withoutFiles), nullptr);
}

namespace {

// Runs the event loop until the condition holds, and returns false after 30 seconds, so callers
// check the result. The condition is asked first, so nothing is processed when it already holds.
// The steady clock keeps the limit independent of changes to the system time.
bool ProcessEventsUntil(std::function<bool()> const& done) {
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Closed windows delete themselves later; outside an event loop only this deletes them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Each entry of the menu carries its camera's key as the action's data. The list keeps the order
// of the menu.
QStringList EntryKeys(QMenu* menu) {
    QStringList keys;
    for (QAction* action : menu->actions()) {
        keys << action->data().toString();
    }
    return keys;
}

}  // namespace

TEST_F(MainWindowTest, CameraWindowsLiveInTheCentralAreaAndTheArrangementActionsReachIt) {
    auto manager = window_->cameraManager();
    libkelvane::CameraProxy* proxy = window_->cameraProxy();
    CameraWindowArea* area = window_->cameraWindowArea();
    ASSERT_EQ(window_->centralWidget(), area);
    manager->deviceManager()->forceUpdate(false, 300);
    QString const first = KeyOf(*manager, "40001001");
    QString const second = KeyOf(*manager, "40001002");
    ASSERT_TRUE(manager->addCamera(first));
    proxy->selectCamera(first);
    ASSERT_TRUE(manager->addCamera(second));
    proxy->selectCamera(second);

    auto* menu = child<QMenu>("menuCameraWindows");
    EXPECT_EQ(EntryKeys(menu), (QStringList{first, second}));
    ASSERT_NE(area->getCameraSubWindow(first), nullptr);
    // The camera selected last has the active window.
    EXPECT_EQ(area->activeSubWindow(), area->getCameraSubWindow(second));

    child<QAction>("actionTile")->trigger();
    EXPECT_EQ(area->viewMode(), QMdiArea::SubWindowView);
    child<QAction>("actionTab")->trigger();
    EXPECT_EQ(area->viewMode(), QMdiArea::TabbedView);
    // Triggered after the tabbed view, so that cascading has to switch back to separate windows by
    // itself.
    child<QAction>("actionCascade")->trigger();
    EXPECT_EQ(area->viewMode(), QMdiArea::SubWindowView);

    // The first camera's menu entry selects it again.
    menu->actions().first()->trigger();
    EXPECT_EQ(proxy->getKey(), first);
    EXPECT_EQ(area->activeSubWindow(), area->getCameraSubWindow(first));

    // Closing a window closes its camera.
    area->getCameraSubWindow(first)->close();
    // The camera goes some time after the window was asked to close, so the test has to wait for
    // it.
    EXPECT_TRUE(ProcessEventsUntil([&] { return !manager->hasCamera(first); }));
    EXPECT_EQ(EntryKeys(menu), QStringList{second});
    // One camera is left, and there is nothing to arrange with fewer than two.
    EXPECT_FALSE(child<QAction>("actionTile")->isEnabled());
}

TEST_F(MainWindowTest, TheImageActionsFollowTheSelectedWindowsImage) {
    auto manager = window_->cameraManager();
    libkelvane::CameraProxy* proxy = window_->cameraProxy();
    CameraWindowArea* area = window_->cameraWindowArea();
    manager->deviceManager()->forceUpdate(false, 300);
    QString const streaming = KeyOf(*manager, "40001002");
    QString const idle = KeyOf(*manager, "HO0042");
    QStringList const imageActions = {"actionSaveImage", "actionSaveImageWithAnnotations", "actionSaveAnnotations",
                                      "actionLoadAnnotations"};
    // Counts how many of the four image actions are enabled, so 0 and 4 mean that they switch
    // together and anything between is an error.
    auto enabledImageActions = [&] {
        int enabled = 0;
        for (QString const& name : imageActions) {
            enabled += child<QAction>(name.toLatin1().constData())->isEnabled() ? 1 : 0;
        }
        return enabled;
    };

    ASSERT_TRUE(manager->addCamera(streaming));
    proxy->selectCamera(streaming);
    EXPECT_EQ(enabledImageActions(), 0) << "selected before its first image";

    // The proxy stands for the selected camera, so the controller is fetched after the selection.
    // The pointer is kept, because it still has to stop this camera at the end.
    libkelvane::AcquisitionController* controller = proxy->getAcquisitionController();
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(proxy->setData("AcquisitionMode", "Continuous", libkelvane::Feature::ValueRole));
    controller->startAcquisition();
    EXPECT_TRUE(ProcessEventsUntil([&] { return enabledImageActions() == 4; }));
    EXPECT_FALSE(area->getCameraSubWindow(streaming)->isImageEmpty());

    // The other camera has shown nothing; the first one's images, still coming, no longer count.
    ASSERT_TRUE(manager->addCamera(idle));
    proxy->selectCamera(idle);
    EXPECT_EQ(enabledImageActions(), 0);
    // That something does not happen cannot be waited for with a condition, so the loop gives
    // images from the first camera 20 chances to arrive and wrongly turn the actions on.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(enabledImageActions(), 0);

    proxy->selectCamera(streaming);
    EXPECT_EQ(enabledImageActions(), 4);
    controller->stopAcquisition();

    // Without a selected camera nothing can be saved.
    manager->removeCamera(streaming);
    manager->removeCamera(idle);
    EXPECT_EQ(enabledImageActions(), 0);
}

TEST_F(MainWindowTest, PluginsGetTheProxyAndManagerAndThePerformanceMonitorTheProxysMessages) {
    auto* monitor = manager_->getInterface<JsonInterface*>(QStringLiteral(KELVANE_PERFORMANCE_MONITOR_PLUGIN_IID));
    ASSERT_NE(monitor, nullptr);
    // The plugin gives the pointers it received as numbers in properties. Equal addresses show
    // that it got the window's own proxy and manager and not other objects of the same type.
    EXPECT_EQ(monitor->property("proxyAddress").value<quintptr>(),
              reinterpret_cast<quintptr>(window_->cameraProxy()));
    EXPECT_EQ(monitor->property("managerAddress").value<quintptr>(),
              reinterpret_cast<quintptr>(window_->cameraManager().get()));

    // A streaming camera's statistics reach the monitor through the proxy.
    auto cameras = window_->cameraManager();
    libkelvane::CameraProxy* proxy = window_->cameraProxy();
    cameras->deviceManager()->forceUpdate(false, 300);
    QString const key = KeyOf(*cameras, "40001002");
    ASSERT_TRUE(cameras->addCamera(key));
    proxy->selectCamera(key);
    ASSERT_TRUE(proxy->setData("AcquisitionMode", "Continuous", libkelvane::Feature::ValueRole));
    proxy->getAcquisitionController()->startAcquisition();
    EXPECT_TRUE(ProcessEventsUntil([&] { return monitor->property("messages").toStringList().contains("statistics"); }));
    proxy->getAcquisitionController()->stopAcquisition();
}

TEST_F(MainWindowTest, ACameraWindowThatCannotBeBuiltLeavesItsDeviceClosed) {
    auto cameras = window_->cameraManager();
    cameras->deviceManager()->forceUpdate(false, 300);
    QString const key = KeyOf(*cameras, "40001002");
    // Replaces the way camera windows are made with one that throws, before any camera is open.
    // The exception must not leave selectCamera() below, since nothing here catches it.
    window_->cameraWindowArea()->setWindowFactory(
        [](QString const&, CameraWindowArea*) -> CameraSubWindow* { throw std::runtime_error("no window"); });
    ASSERT_TRUE(cameras->addCamera(key));
    ASSERT_TRUE(cameras->deviceManager()->isDeviceOpened(key));
    // The device is open before this call and closed after it, so it is the failed window that
    // gives the device back.
    window_->cameraProxy()->selectCamera(key);
    EXPECT_EQ(window_->cameraWindowArea()->getCameraSubWindow(key), nullptr);
    EXPECT_FALSE(cameras->deviceManager()->isDeviceOpened(key));
}
