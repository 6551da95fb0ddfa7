// The main window with plugins from the plugin folder beside the test executable: a stand-in
// of the module tree, a plugin with a menu, a toolbar and a dock, and a plugin that takes the
// about plugin's identifier without its interface.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <algorithm>
#include <functional>
#include <vector>

#include "libkelvane/cameras/camera_manager.h"
#include "libkelvane/cameras/camera_proxy.h"
#include "libkelvane/plugin_manager.h"
#include "shell/application.h"
#include "shell/main_window.h"
#include "shell/settings.h"
#include "torv/core/device_descriptor.h"
#include "torv/core/device_manager.h"
#include "torv/core/library.h"

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static QTemporaryDir configHome;
        qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
        static int argc = 1;
        static char name[] = "main_window_test";
        static char* argv[] = {name, nullptr};
        setApplicationInformation();
        static Application application(argc, argv);
        torv::Library::Initialize();  // the window's camera manager opens cameras through the SDK
    }

    static void TearDownTestSuite() {
        torv::DeviceManager::Instance().Reset(torv::DeviceManager::ResetPolicy::IgnoreOpenDevices);
        torv::Library::Close();
    }

    void SetUp() override {
        Settings::instance()->remove("mainwindow");
        open();
    }

    void TearDown() override { close(); }

    // Windows and plugin managers come and go together: the window takes over the plugins'
    // widgets, and the plugins go with their manager.
    void open() {
        manager_ = std::make_shared<libkelvane::PluginManager>();
        window_ = std::make_unique<MainWindow>(manager_, nullptr);
    }
    void close() {
        window_.reset();
        manager_.reset();
    }

    template <typename T>
    T* child(char const* name) {
        T* object = window_->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(object, nullptr) << name;
        return object;
    }

    std::shared_ptr<libkelvane::PluginManager> manager_;
    std::unique_ptr<MainWindow> window_;
};

QStringList menuTitles(QMenuBar* bar) {
    QStringList titles;
    for (QAction* action : bar->actions()) {
        titles << action->menu()->objectName();
    }
    return titles;
}

TEST_F(MainWindowTest, APluginMenuGoesBetweenCameraAndView) {
    EXPECT_EQ(menuTitles(window_->menuBar()),
              (QStringList{"menuFile", "menuCamera", "menuTools", "menuView", "menuHelp"}));
    // The about plugin's identifier is taken by a plugin without the dialog interface.
    EXPECT_TRUE(child<QMenu>("menuHelp")->actions().isEmpty());
}

TEST_F(MainWindowTest, ToolBarsFollowTheirOrderInTheTopArea) {
    window_->show();
    QApplication::processEvents();
    QStringList const expected{"moduleTreeToolBar", "mainToolBar",  "zoomToolBar",      "toolsToolBar",
                               "saveToolBar",       "crosshairTimestampToolBar", "annotationToolBar"};
    QList<QToolBar*> toolBars;
    for (QString const& name : expected) {
        QToolBar* toolBar = window_->findChild<QToolBar*>(name);
        ASSERT_NE(toolBar, nullptr) << name.toStdString();
        EXPECT_EQ(window_->toolBarArea(toolBar), Qt::TopToolBarArea) << name.toStdString();
        EXPECT_EQ(toolBar->parent(), window_.get());
        toolBars << toolBar;
    }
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
    EXPECT_EQ(child<QMenu>("menuDockedWindows")->actions(),
              (QList<QAction*>{module->toggleViewAction(), logger->toggleViewAction()}));
}

TEST_F(MainWindowTest, ResettingDockedWindowsDocksThemAgainAndShowsOnlyTheTreeDocks) {
    window_->show();
    auto* module = child<QDockWidget>("ModuleDockWidget");
    auto* logger = child<QDockWidget>("LoggerDockWidget");
    ASSERT_TRUE(module && logger);
    logger->setFloating(true);
    logger->show();
    module->hide();
    window_->addDockWidget(Qt::BottomDockWidgetArea, module);

    child<QAction>("actionResetDockedWindows")->trigger();

    EXPECT_FALSE(logger->isFloating());
    EXPECT_EQ(window_->dockWidgetArea(logger), Qt::RightDockWidgetArea);
    EXPECT_FALSE(logger->isVisible());
    EXPECT_FALSE(module->isFloating());
    EXPECT_EQ(window_->dockWidgetArea(module), Qt::LeftDockWidgetArea);
    EXPECT_TRUE(module->isVisible());
}

TEST_F(MainWindowTest, GeometryAndLayoutComeBackOnTheNextStart) {
    window_->show();
    window_->resize(1000, 700);
    child<QDockWidget>("ModuleDockWidget")->hide();
    child<QDockWidget>("LoggerDockWidget")->show();
    QApplication::processEvents();
    window_->close();
    EXPECT_TRUE(Settings::instance()->contains("geometry", "mainwindow"));
    EXPECT_TRUE(Settings::instance()->contains("state", "mainwindow"));
    close();

    open();
    window_->show();
    QApplication::processEvents();
    EXPECT_EQ(window_->size(), QSize(1000, 700));
    EXPECT_FALSE(child<QDockWidget>("ModuleDockWidget")->isVisible());
    EXPECT_TRUE(child<QDockWidget>("LoggerDockWidget")->isVisible());
}

TEST_F(MainWindowTest, WithoutSavedSettingsTheFormSizeStays) {
    EXPECT_EQ(window_->size(), QSize(800, 600));
    EXPECT_EQ(window_->windowTitle(), "VYN Kelvane -- DEPRECATED -- will be removed with the next version");
}

}  // namespace

namespace {

// Which camera-dependent actions and menus are enabled, as one comparable text.
QString CameraStates(MainWindow* window) {
    QStringList enabled;
    for (char const* name : {"actionCascade", "actionTile", "actionTab", "actionDeviceFileAccess", "actionNoDisplay",
                             "actionSaveImage", "actionSaveImageWithAnnotations", "actionSaveAnnotations",
                             "actionLoadAnnotations"}) {
        auto* action = window->findChild<QAction*>(QString::fromLatin1(name));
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
    QString const several = "actionCascade actionTile actionTab";
    struct Step {
        char const* what;
        std::function<void()> act;
        QString expected;
    };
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

    window_->close();
    EXPECT_EQ(manager->count(), 0);
    EXPECT_EQ(manager->getCamera(withoutFiles), nullptr);
}
