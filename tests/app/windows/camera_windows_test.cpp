// The camera window area, the camera windows and their status bars, driven by a camera manager
// whose cameras are fakes.

#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <libkelvane/cameras/camera_manager.h>
#include <libkelvane/cameras/camera_proxy.h>
#include <utilx/exception.h>
#include <utilx/log/logging_journal.h>
#include <windows/camera_sub_window.h>
#include <windows/camera_sub_window_status_bar.h>
#include <windows/camera_window_area.h>
#include <windows/image_view.h>

#include "fake_camera.h"

namespace {

using cameras_test::FakeBackend;

// Opens fake cameras on a real manager and checks what the window area, its menu, the windows and
// the status bars make of them. Adding and selecting a camera creates its window and menu entry;
// in the other direction, activating a window or choosing an entry selects a camera, which the
// tests read through the proxy. Removal takes several steps, so tests run deferred deletes and
// posted events, and where needed finish a fake's deletion, before they look at the result. The
// application is built at the first call here, and its arguments are static because it keeps using
// them.
QApplication& app() {
    static int argc = 1;
    static char name[] = "camera_windows_test";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
    return application;
}

// Fetching also takes the entries out of the journal, so calls that ignore the result are there to
// clear it before the action to be measured. The copy into a vector allows counting and indexing.
std::vector<utilx::log::JournalEntry> fetchLog() {
    auto entries = utilx::log::LoggingJournal::Instance().FetchEntries();
    return {entries.begin(), entries.end()};
}

// Counts only boxed labels that are direct children of the bar, which leaves out labels that serve
// another purpose. The texts come in the order of the children, and the tests rely on that order.
QStringList labelTexts(const CameraSubWindowStatusBar& bar) {
    QStringList texts;
    for (QLabel* label : bar.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (label->frameShape() == QFrame::Box) {
            texts << label->text();
        }
    }
    return texts;
}

// The application must exist before the fixture's widgets.
struct WithApplication : ::testing::Test {
    // A base class is built before the members of the derived one. The fixture has a QMenu as a
    // member, so calling app() in the fixture's own constructor body would be too late.
    WithApplication() { app(); }
};

// Joins manager, proxy and area as the program does, but with fake cameras and a closer that only
// notes the keys. The area gets plain pointers to the menu and the proxy, so both must outlive it.
struct Fixture : WithApplication {
    Fixture() {
        manager = backend.makeManager();
        manager->setPendingRemovalGrace(std::chrono::milliseconds(10));
        proxy = std::make_unique<libkelvane::CameraProxy>(manager);
        area = std::make_unique<CameraWindowArea>(&menu, proxy.get(), manager, nullptr);
        area->setDeviceCloser([this](const QString& key) { closedDevices << key; });
        area->resize(800, 600);
        area->show();
        // Drops what the set-up has logged, so each test starts with an empty journal.
        fetchLog();
    }
    // The area goes first because it uses the proxy, and the cameras are removed last, when no
    // window is left to react to it.
    ~Fixture() override {
        area.reset();
        proxy.reset();
        manager->removeAllCameras();
    }

    void open(const QString& key) {
        // A failed ASSERT leaves only this helper, not the calling test; the camera is then not
        // selected and the test goes on.
        ASSERT_TRUE(manager->addCamera(key));
        manager->selectCamera(key);
    }

    QStringList menuKeys() const {
        QStringList keys;
        for (QAction* action : menu.actions()) {
            // Reads the key from the action's data, as the visible text is the model name, "Model
            // a" for the key a.
            keys << action->data().toString();
        }
        return keys;
    }

    FakeBackend backend;
    std::shared_ptr<libkelvane::CameraManager> manager;
    std::unique_ptr<libkelvane::CameraProxy> proxy;
    QMenu menu;
    std::unique_ptr<CameraWindowArea> area;
    QStringList closedDevices;
};

// Selecting camera a a second time must not add a third window. The lookup of "A" finds nothing
// because keys are case-sensitive.
TEST_F(Fixture, OneWindowAndOneCheckedMenuEntryPerCamera) {
    open("a");
    open("b");
    manager->selectCamera("a");
    ASSERT_EQ(area->subWindowList().size(), 2);
    EXPECT_EQ(menuKeys(), (QStringList{"a", "b"}));
    EXPECT_EQ(menu.actions().at(0)->text(), "Model a");
    EXPECT_EQ(area->activeSubWindow(), area->getCameraSubWindow("a"));
    EXPECT_EQ(area->getCameraSubWindow("b")->windowTitle(), "Model b");
    EXPECT_EQ(area->getCameraSubWindow("A"), nullptr);

    // The entry of the second camera was checked last; choosing the first one selects it.
    EXPECT_TRUE(menu.actions().at(1)->isChecked());
    // Camera a is already selected, so b is selected first; otherwise choosing the entry of a
    // would change nothing that the proxy could show.
    manager->selectCamera("b");
    menu.actions().at(0)->trigger();
    EXPECT_EQ(proxy->getKey(), "a");
    EXPECT_EQ(area->activeSubWindow(), area->getCameraSubWindow("a"));
    EXPECT_EQ(area->subWindowList().size(), 2);
}

TEST_F(Fixture, OpeningAndSelectingLogInOrder) {
    open("a");
    std::vector<std::string> messages;
    for (auto const& entry : fetchLog()) {
        EXPECT_EQ(entry.category, "[SN-a]");
        EXPECT_EQ(entry.level, utilx::log::Level::Info);
        messages.push_back(entry.message);
    }
    // Comparing the whole list fixes both the order and the number of entries. The fake supplies
    // no vendor, name or version texts, which is why those entries end after the colon.
    EXPECT_EQ(messages, (std::vector<std::string>{"Opened camera Model a", "TL Vendor: ", "TL Name: ", "TL Version: ",
                                                  "Device Firmware Version: ", "Selected camera Model a"}));

    open("b");
    // Handles pending events before the journal is cleared, so that late entries from opening b
    // are not counted below.
    QApplication::processEvents();
    fetchLog();
    // Activating another window selects its camera once; activating the active one logs nothing.
    area->setActiveSubWindow(area->getCameraSubWindow("a"));
    area->setActiveSubWindow(area->getCameraSubWindow("a"));
    QApplication::processEvents();
    auto const entries = fetchLog();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "Selected camera Model a");
    EXPECT_EQ(proxy->getKey(), "a");
}

TEST_F(Fixture, ClosingAWindowRemovesItsCameraOnce) {
    open("a");
    open("b");
    fetchLog();
    area->getCameraSubWindow("a")->close();
    // Closing deletes the window through a deferred delete. Outside a running event loop
    // processEvents does not reliably handle those, so they are sent explicitly.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    // The fake holds its deletion back until told to finish, which lets the test choose the moment
    // the camera is really gone.
    backend.cameras["a"]->finishDeletion();
    QApplication::processEvents();
    EXPECT_FALSE(manager->hasCamera("a"));
    EXPECT_EQ(area->getCameraSubWindow("a"), nullptr);
    EXPECT_EQ(menuKeys(), QStringList{"b"});
    // Counts the entries instead of searching for one, because closing passes through both the
    // window and the manager and must still be logged once.
    int closed = 0;
    for (auto const& entry : fetchLog()) {
        closed += entry.message == "Closed camera Model a" ? 1 : 0;
    }
    EXPECT_EQ(closed, 1);
}

TEST_F(Fixture, RemovalThroughTheManagerDropsTheEntryBeforeTheWindow) {
    open("a");
    open("b");
    std::vector<std::pair<int, int>> seen;  // menu entries and windows of "a" at each signal
    auto record = [&](const QString& key) {
        if (key == "a") {
            seen.emplace_back(menuKeys().count("a"), area->getCameraSubWindow("a") != nullptr ? 1 : 0);
        }
    };
    // Slots run in the order they were connected, and the area connected its own in the fixture,
    // so record sees the state after the area has reacted. With the area as context the connection
    // ends with it, before the fixture removes the remaining cameras and after the captured locals
    // are gone.
    QObject::connect(manager.get(), &libkelvane::CameraManager::cameraAboutToBeRemoved, area.get(), record);
    QObject::connect(manager.get(), &libkelvane::CameraManager::cameraRemoved, area.get(), record);
    manager->removeCamera("a");
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // After the area's own slots: the entry is gone first, then the window.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(0, 1));
    EXPECT_EQ(seen[1], std::make_pair(0, 0));
    EXPECT_EQ(area->subWindowList().size(), 1);
}

// A camera window's system menu (a right click on its tab, or on its title bar) runs an event
// loop of its own; the camera removed meanwhile closes the window and the menu with it.
TEST_F(Fixture, AWindowsMenuOpenWhileItsCameraGoesLeavesNothingBehind) {
    // Each pass uses its own pair of keys, so the second does not depend on how far the removal of
    // the first pair has come.
    for (bool const tabbed : {true, false}) {
        SCOPED_TRACE(tabbed ? "tab" : "title bar");
        const QString key = tabbed ? "a" : "c";
        const QString other = tabbed ? "b" : "d";
        open(key);
        open(other);
        if (tabbed) {
            area->tabCameraSubWindows();
        } else {
            area->tileCameraSubWindows();
        }
        QApplication::processEvents();
        // Becomes null by itself when the window is destroyed, so the test can wait for that
        // without touching a deleted object.
        QPointer<CameraSubWindow> window = area->getCameraSubWindow(key);
        ASSERT_FALSE(window.isNull());
        QWidget* target = window;
        // The middle of the title bar, 5 pixels below the window's top edge; it is replaced by the
        // tab's centre in the tabbed pass.
        QPoint at(window->width() / 2, 5);
        if (tabbed) {
            auto* tabs = area->findChild<QTabBar*>();
            ASSERT_NE(tabs, nullptr);
            // A tab has the same position as its window in subWindowList. An index that stays -1
            // stops the test before tabRect is asked for a tab that does not exist.
            int index = -1;
            for (int i = 0; i < tabs->count(); ++i) {
                if (area->subWindowList().value(i) == window) {
                    index = i;
                }
            }
            ASSERT_GE(index, 0);
            target = tabs;
            at = tabs->tabRect(index).center();
        }
        bool removed = false;
        // Must be set before the right click is sent: sendEvent does not return while the menu's
        // own loop runs, and it is this loop that fires the timer. The check for a popup proves
        // that the menu was open when the camera went.
        QTimer::singleShot(0, [&] {
            EXPECT_NE(QApplication::activePopupWidget(), nullptr);
            manager->removeCamera(key);
            removed = true;
        });
        QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &rightClick);
        // Ends as soon as the camera is removed and the window is gone. The limit of 100 rounds
        // turns a window that stays into a failed check and not into an endless loop.
        for (int round = 0; round < 100 && !(removed && window.isNull()); ++round) {
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        EXPECT_TRUE(removed);
        EXPECT_TRUE(window.isNull());
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_EQ(area->getCameraSubWindow(key), nullptr);
        manager->removeCamera(other);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        // Finishes those fakes that the manager still hands out but no longer counts as present.
        // toStdMap makes a copy, so the loop is not disturbed if finishing a deletion changes the
        // backend's map.
        for (auto const& [key, camera] : backend.cameras.toStdMap()) {
            if (manager->getCamera(key) == camera && !manager->hasCamera(key)) {
                camera->finishDeletion();
            }
        }
    }
}

// The steps build on each other and cannot be reordered. Maximising a tiled window leads back to
// tabs. Of three cascaded windows, closing one leaves two and the mode stays; closing the next
// leaves a single window, which is shown as a tab.
TEST_F(Fixture, ViewModeTransitions) {
    open("a");
    open("b");
    open("c");
    struct Step {
        const char* what;
        std::function<void()> action;
        QMdiArea::ViewMode expected;
    };
    std::vector<Step> const steps{
        {"start", [] {}, QMdiArea::TabbedView},
        {"cascade", [&] { area->cascadeCameraSubWindows(); }, QMdiArea::SubWindowView},
        {"tab", [&] { area->tabCameraSubWindows(); }, QMdiArea::TabbedView},
        {"tab again", [&] { area->tabCameraSubWindows(); }, QMdiArea::TabbedView},
        {"tile", [&] { area->tileCameraSubWindows(); }, QMdiArea::SubWindowView},
        {"maximise", [&] { area->getCameraSubWindow("b")->showMaximized(); }, QMdiArea::TabbedView},
        {"cascade", [&] { area->cascadeCameraSubWindows(); }, QMdiArea::SubWindowView},
        {"close one of three", [&] { area->getCameraSubWindow("a")->close(); }, QMdiArea::SubWindowView},
        {"close the last but one", [&] { area->getCameraSubWindow("b")->close(); }, QMdiArea::TabbedView},
    };
    for (auto const& step : steps) {
        step.action();
        // Closing takes effect only after the deferred deletes have run, so the mode is compared
        // after that and after the fakes have finished their deletion.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        for (auto const& [key, camera] : backend.cameras.toStdMap()) {
            if (manager->getCamera(key) == camera && !manager->hasCamera(key)) {
                camera->finishDeletion();
            }
        }
        QApplication::processEvents();
        EXPECT_EQ(area->viewMode(), step.expected) << step.what;
    }
}

// The window factory throws in place of building a window. The area must turn the exception into
// one error entry, have the device closed and leave neither menu entry nor window.
TEST_F(Fixture, CreationFailureLogsOneErrorAndClosesTheDevice) {
    struct Case {
        std::function<void()> raise;
        std::string message;
    };
    // The "%2" in the second text looks like a placeholder of QString::arg and must reach the log
    // unchanged.
    std::vector<Case> const cases{
        {[] { throw std::runtime_error("no stream"); }, "Couldn't open device Model x: no stream"},
        {[] { throw utilx::CustomModuleException(utilx::StatusCode::Success, 7, "here", "bad %2 node"); },
         "Couldn't open device Model x: bad %2 node"},
    };
    for (auto const& c : cases) {
        // The return is not reached, since both rows throw; it only gives the lambda its result.
        area->setWindowFactory([&c](const QString&, CameraWindowArea*) -> CameraSubWindow* {
            c.raise();
            return nullptr;
        });
        // The closer appends to this list, so the key of the previous row must be cleared first.
        closedDevices.clear();
        open("x");
        auto const entries = fetchLog();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].message, c.message);
        EXPECT_EQ(entries[0].category, "[SN-x]");
        EXPECT_EQ(entries[0].level, utilx::log::Level::Error);
        EXPECT_EQ(closedDevices, QStringList{"x"});
        EXPECT_TRUE(menu.actions().isEmpty());
        EXPECT_EQ(area->getCameraSubWindow("x"), nullptr);
        // The camera stays in the manager even though it has no window. It is removed so that the
        // next row can add the same key again.
        manager->removeCamera("x");
    }
}

TEST_F(Fixture, TheWindowsContentIsTheViewInAMarginlessLayoutAboveAStatusBarWithoutGrip) {
    open("a");
    CameraSubWindowContent* content = area->getCameraSubWindow("a")->getContent();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->objectName(), "CameraSubWindowContent");
    EXPECT_EQ(content->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    EXPECT_EQ(content->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);

    QWidget* central = content->centralWidget();
    ASSERT_NE(central, nullptr);
    EXPECT_EQ(central->objectName(), "centralwidget");
    auto* layout = qobject_cast<QVBoxLayout*>(central->layout());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->objectName(), "verticalLayout");
    // Without margins the image reaches the edges of the window.
    EXPECT_EQ(layout->contentsMargins(), QMargins(0, 0, 0, 0));
    ASSERT_EQ(layout->count(), 1);
    EXPECT_EQ(layout->itemAt(0)->widget(), content->getImageView());
    EXPECT_EQ(content->getImageView()->objectName(), "imageView");
    EXPECT_EQ(layout->stretch(0), 0);

    CameraSubWindowStatusBar* bar = content->getStatusBar();
    // QMainWindow::statusBar() creates a new bar if none is set, so the test compares the pointers
    // instead of checking for null.
    EXPECT_EQ(content->statusBar(), bar);
    EXPECT_EQ(bar->objectName(), "statusbar");
    EXPECT_FALSE(bar->isSizeGripEnabled());
    EXPECT_EQ(bar->sizePolicy().horizontalPolicy(), QSizePolicy::MinimumExpanding);
    EXPECT_EQ(bar->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);

    // The form's initial size, before any window area lays the content out.
    CameraSubWindowContent fresh(proxy.get(), nullptr);
    EXPECT_EQ(fresh.size(), QSize(256, 214));
}

TEST(CameraSubWindowStatusBar, ShowsTheMessagesOfItsController) {
    app();
    struct Case {
        const char* what;
        QJsonObject message;
        QStringList texts;
    };
    // The rates are shown with two decimals: 29.996 is rounded to 30.00, while 29.97 stays as it
    // is.
    QJsonObject const stats{{"acquiredFrames", 12}, {"underrunFrames", 3}, {"incompleteFrames", 1},
                            {"acquiredFps", 29.996}, {"deliveredFps", 29.97}};
    std::vector<Case> const cases{
        {"statistics",
         {{"statistics", stats}},
         {"Frames: 12", "Underrun: 3", "Incomplete: 1", "FPS: 30.00 acquired / 29.97 displayed", "Width: 0",
          "Height: 0", "PixelFormat: "}},
        {"empty statistics",
         {{"statistics", QJsonObject{}}},
         {"Frames: 0", "Underrun: 0", "Incomplete: 0", "FPS: 0.00 acquired / 0.00 displayed", "Width: 0", "Height: 0",
          "PixelFormat: "}},
        {"missing and wrong members",
         {{"statistics", QJsonObject{{"acquiredFrames", "many"}, {"acquiredFps", 30}}}},
         {"Frames: 0", "Underrun: 0", "Incomplete: 0", "FPS: 30.00 acquired / 0.00 displayed", "Width: 0",
          "Height: 0", "PixelFormat: "}},
        {"image info only",
         {{"imageInfo", QJsonObject{{"width", 640}, {"height", 480}, {"pixelFormat", "RGB8"}}}},
         {"Frames: 0", "Underrun: 0", "Incomplete: 0", "FPS: 0.00 acquired / 0.00 displayed", "Width: 640",
          "Height: 480", "PixelFormat: RGB8"}},
        {"other messages", {{"collectHorizontalLineData", true}}, {"Frames: 0", "Underrun: 0", "Incomplete: 0",
          "FPS: 0.00 acquired / 0.00 displayed", "Width: 0", "Height: 0", "PixelFormat: "}},
    };
    for (auto const& c : cases) {
        // A new bar for each row, so that parts missing from a message show their initial values
        // and not those of the row before. A member of the wrong type, such as "many" for a count,
        // is shown as 0.
        CameraSubWindowStatusBar bar;
        bar.onStatisticsChanged(c.message);
        EXPECT_EQ(labelTexts(bar), c.texts) << c.what;
    }
}

// Clearing after 7 underruns makes 7 the offset, and a second clear without news keeps it at 7 and
// does not double it. A report of 0 then shows 0 and not -7, and a report of 9 shows 9 - 7 = 2.
TEST(CameraSubWindowStatusBar, ClearingKeepsAnUnderrunOffset) {
    app();
    QWidget window;
    auto* view = new QWidget(&window);
    // The key is sent to this widget and not to the bar, so the test also shows that the bar
    // reacts to C while its neighbour has the focus.
    view->setFocusPolicy(Qt::StrongFocus);
    auto* bar = new CameraSubWindowStatusBar(&window);
    window.show();
    QApplication::setActiveWindow(&window);
    // Focus and shortcuts need an active window; the rest of the test would mean nothing without
    // one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    view->setFocus();
    QSignalSpy sent(bar, &CameraSubWindowStatusBar::dataChanged);
    auto report = [&](int underruns) {
        bar->onStatisticsChanged({{"statistics", QJsonObject{{"acquiredFrames", 50}, {"underrunFrames", underruns}}},
                                  {"imageInfo", QJsonObject{{"width", 64}, {"height", 48}}}});
    };
    report(7);
    QTest::keyClick(view, Qt::Key_C);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.at(0).at(0).value<QJsonObject>(), (QJsonObject{{"clearStatistics", ""}}));
    // The first six texts leave out the pixel format. Width and height keep their values, since
    // clearing resets the statistics but not the image information.
    EXPECT_EQ(labelTexts(*bar).mid(0, 6),
              (QStringList{"Frames: 0", "Underrun: 0", "Incomplete: 0", "FPS: 0.00 acquired / 0.00 displayed",
                           "Width: 64", "Height: 48"}));
    // A second clear with nothing new adds nothing; a report below the offset shows none.
    QTest::keyClick(view, Qt::Key_C);
    report(0);
    EXPECT_EQ(labelTexts(*bar).at(1), "Underrun: 0");
    report(9);
    EXPECT_EQ(labelTexts(*bar).at(1), "Underrun: 2");
    // One message for each key press, the second included although there was nothing new to clear;
    // the reports themselves send none.
    EXPECT_EQ(sent.size(), 2);
}

}  // namespace
