// The main window's form as the window builds it, without plugins: the form's objects with the
// tool buttons, zoom widgets and tool tips the window adds.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolBar>
#include <QWidgetAction>
#include <iterator>

#include "main_window_test.h"
#include "libkelvane/plugin_manager.h"
#include "shell/application.h"
#include "shell/main_window.h"
#include "torv/core/device_manager.h"
#include "torv/core/library.h"

namespace {

class MainWindowFormTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kelvane_test::StartKelvaneApplication("main_window_form_test"); }

    static void TearDownTestSuite() { kelvane_test::CloseKelvaneSdk(); }

    void SetUp() override {
        window_ = std::make_unique<MainWindow>(std::make_shared<libkelvane::PluginManager>(), nullptr);
    }

    template <typename T>
    T* child(char const* name) {
        T* object = window_->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(object, nullptr) << name;
        return object;
    }

    QStringList contents(QWidget* widget) {
        QStringList names;
        for (QAction* action : widget->actions()) {
            if (action->isSeparator()) {
                names << "|";
            } else if (auto* inserted = qobject_cast<QWidgetAction*>(action)) {
                // A widget the window inserted, by its class.
                names << inserted->defaultWidget()->metaObject()->className();
            } else if (action->menu() != nullptr) {
                names << action->menu()->objectName();
            } else {
                names << action->objectName();
            }
        }
        return names;
    }

    std::unique_ptr<MainWindow> window_;
};

struct ActionRow {
    char const* name;
    char const* text;
    char const* toolTip;  // as the action reports it; an unset tool tip reads as the plain text
    char const* shortcut;
    bool icon;
    bool checkable;
    bool checked;
    bool enabled;
};

// clang-format off
ActionRow const kActions[] = {
    {"actionExit", "&Exit", "Exit", "", true, false, false, true},
    {"actionContinuous", "&Continuous", "Continuous", "", true, true, true, true},
    {"actionSingleFrame", "&Single Frame", "Single Frame", "", true, true, false, true},
    {"actionMultiFrame", "&Multi Frame", "Multi Frame", "", true, true, false, true},
    {"actionCascade", "&Cascade", "Cascade", "", true, false, false, false},
    {"actionTile", "&Tile", "Tile", "", true, false, false, false},
    // The zoom toolbar adds each shortcut to its action's tool tip.
    {"actionZoomNormalSize", "&Normal size", "Zoom to normal size (Ctrl+1)", "Ctrl+1", true, true, false, true},
    {"actionZoomIn", "Zoom in", "Zoom in (Ctrl++)", "Ctrl++", true, false, false, true},
    {"actionZoomOut", "Zoom out", "Zoom out (Ctrl+-)", "Ctrl+-", true, false, false, true},
    {"actionZoomToFit", "&Zoom to Fit", "Zoom to Fit (Ctrl+0)", "Ctrl+0", true, true, true, true},
    // The drawing button starts on the free-hand tool and the width of the shared tool state.
    {"actionDrawFreeHandLine", "Draw free hand line", "Draw free hand line", "", true, true, true, true},
    {"actionDrawLine", "Draw line", "Draw line", "", true, true, false, true},
    {"actionDrawRectangle", "Draw rectangle", "Draw rectangle", "", true, true, false, true},
    {"actionDrawCircle", "Draw circle", "Draw circle", "", true, true, false, true},
    {"actionDrawMeasurement", "Draw measurement", "Draw measurement", "", true, true, false, true},
    {"actionDrawText", "Draw text", "Draw text", "", true, true, false, true},
    {"actionShowTimestamp", "Show timestamp", "Show timestamp", "", true, true, false, true},
    {"actionTimestampPositionUpperLeft", "Upper left", "Upper left", "", false, true, false, true},
    {"actionTimestampPositionUpperRight", "Upper right", "Upper right", "", false, true, false, true},
    {"actionTimestampPositionLowerLeft", "Lower left", "Lower left", "", false, true, false, true},
    {"actionTimestampPositionLowerRight", "Lower right", "Lower right", "", false, true, false, true},
    {"actionShowCrosshair", "Show crosshair", "Show crosshair", "", true, true, false, true},
    {"actionDeleteAllAnnotations", "Delete all annotations", "Delete all annotations", "", true, false, false, true},
    {"actionSelectColor", "Select color", "Select color", "", true, false, false, true},
    {"actionSelectFont", "Select font", "Select font", "", true, false, false, true},
    {"actionSetConversionFactor", "Set measurement conversion factor", "Set measurement conversion factor", "", false, false, false, true},
    {"actionSelectLineWidth", "Select line width", "Select line width", "", true, false, false, true},
    {"actionThinLine", "Thin line", "Thin line", "", false, true, false, true},
    {"actionNormalLine", "Normal line", "Normal line", "", false, true, true, true},
    {"actionBoldLine", "Bold line", "Bold line", "", false, true, false, true},
    {"actionResetDockedWindows", "&Reset docked windows", "Reset docked windows", "", true, false, false, true},
    {"actionSaveImage", "&Save image ...", "Save the current image", "", true, false, false, false},
    {"actionSaveImageWithAnnotations", "&Save image with annotations ...", "Save the current image with annotations", "", false, false, false, false},
    {"actionSaveAnnotations", "&Save annotations ...", "Save annotations", "", false, false, false, false},
    {"actionSaveImageSequence", "&Settings for automatic image names", "Settings for automatic image names", "", false, false, false, true},
    {"actionLoadAnnotations", "&Load annotations ...", "Load annotations to the current image", "", false, false, false, false},
    {"actionNoDisplay", "No display", "No display", "", true, true, false, false},
    {"actionTab", "&Tab", "Tab", "", true, false, false, false},
    {"actionDeviceFileAccess", "Device File Access", "Device File Access", "", false, false, false, false},
};
// clang-format on

TEST_F(MainWindowFormTest, TheThirtyNineActionsHaveTheirTextsStatesAndIcons) {
    QList<QAction*> const actions = window_->findChildren<QAction*>(QRegularExpression("^action"));
    ASSERT_EQ(std::size(kActions), 39u);
    EXPECT_EQ(actions.size(), 39);
    for (ActionRow const& row : kActions) {
        QAction* action = child<QAction>(row.name);
        if (action == nullptr) {
            continue;
        }
        SCOPED_TRACE(row.name);
        EXPECT_EQ(action->parent(), window_.get());
        EXPECT_EQ(action->text(), QString::fromUtf8(row.text));
        EXPECT_EQ(action->toolTip(), QString::fromUtf8(row.toolTip));
        EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromLatin1(row.shortcut)));
        EXPECT_EQ(action->isCheckable(), row.checkable);
        EXPECT_EQ(action->isChecked(), row.checked);
        EXPECT_EQ(action->isEnabled(), row.enabled);
        // Every named image loads from the application's resources.
        EXPECT_EQ(!action->icon().isNull(), row.icon);
        if (row.icon) {
            EXPECT_FALSE(action->icon().pixmap(32, 32).isNull());
        }
    }
    EXPECT_EQ(child<QAction>("actionExit")->menuRole(), QAction::QuitRole);
    EXPECT_FALSE(child<QAction>("actionSaveImage")->isIconVisibleInMenu());
}

TEST_F(MainWindowFormTest, MenusHoldTheirEntriesInOrder) {
    EXPECT_EQ(contents(window_->menuBar()), (QStringList{"menuFile", "menuCamera", "menuView", "menuHelp"}));
    struct MenuRow {
        char const* name;
        char const* title;
        bool enabled;
        QStringList entries;
    };
    MenuRow const menus[] = {
        {"menuFile", "Fi&le", true,
         {"actionSaveImage", "actionSaveImageSequence", "actionSaveImageWithAnnotations", "actionSaveAnnotations",
          "actionLoadAnnotations", "|", "actionExit"}},
        {"menuCamera", "&Camera", true, {"menuAcquisitionMode", "menuZoom", "|", "actionDeviceFileAccess"}},
        {"menuAcquisitionMode", "&Acquisition mode", false,
         {"actionContinuous", "|", "actionSingleFrame", "actionMultiFrame"}},
        {"menuZoom", "&Zoom", false, {"actionZoomToFit", "actionZoomNormalSize"}},
        {"menuView", "&View", true,
         {"actionResetDockedWindows", "menuDockedWindows", "|", "actionCascade", "actionTab", "actionTile", "|",
          "menuCameraWindows"}},
        {"menuDockedWindows", "&Docked windows", true, {}},
        {"menuCameraWindows", "Camera &windows", false, {}},
        {"menuHelp", "Help", true, {}},
    };
    for (MenuRow const& row : menus) {
        QMenu* menu = child<QMenu>(row.name);
        if (menu == nullptr) {
            continue;
        }
        SCOPED_TRACE(row.name);
        EXPECT_EQ(menu->title(), QString::fromUtf8(row.title));
        EXPECT_EQ(menu->isEnabled(), row.enabled);
        EXPECT_EQ(contents(menu), row.entries);
    }
    EXPECT_EQ(child<QMenu>("menuDockedWindows")->toolTip(), "Docked windows");
    EXPECT_FALSE(child<QMenu>("menuDockedWindows")->icon().isNull());
    EXPECT_FALSE(child<QMenu>("menuCameraWindows")->icon().isNull());
}

TEST_F(MainWindowFormTest, ToolBarsAreFixedWithLargeIconsAndAllButTheMainOneStartDisabled) {
    struct ToolBarRow {
        char const* name;
        char const* title;
        bool enabled;
        QStringList entries;
    };
    ToolBarRow const toolBars[] = {
        {"mainToolBar", "Main controls", true, {"AcquisitionToolButton", "actionNoDisplay"}},
        {"zoomToolBar", "Zoom controls", false,
         {"actionZoomToFit", "actionZoomNormalSize", "actionZoomOut", "QSlider", "actionZoomIn", "QSpinBox"}},
        {"saveToolBar", "Save actions", false, {"actionSaveImage"}},
        {"crosshairTimestampToolBar", "Crosshair and timestamp controls", false,
         {"AnnotationTimestampToolButton", "actionShowCrosshair"}},
        {"annotationToolBar", "Annotation controls", false,
         {"AnnotationToolButton", "AnnotationTextToolButton", "AnnotationMeasurementToolButton", "actionSelectColor",
          "actionDeleteAllAnnotations"}},
    };
    for (ToolBarRow const& row : toolBars) {
        QToolBar* toolBar = child<QToolBar>(row.name);
        if (toolBar == nullptr) {
            continue;
        }
        SCOPED_TRACE(row.name);
        EXPECT_EQ(toolBar->windowTitle(), QString::fromUtf8(row.title));
        EXPECT_EQ(toolBar->isEnabled(), row.enabled);
        EXPECT_FALSE(toolBar->isMovable());
        EXPECT_EQ(toolBar->iconSize(), QSize(32, 32));
        EXPECT_EQ(window_->toolBarArea(toolBar), Qt::TopToolBarArea);
        EXPECT_EQ(contents(toolBar), row.entries);
    }
    EXPECT_NE(child<QStatusBar>("statusBar"), nullptr);
}

TEST_F(MainWindowFormTest, TheWindowCarriesTheTitleAndSizeOfAFirstStart) {
    EXPECT_EQ(window_->windowTitle(), "VYN Kelvane -- DEPRECATED -- will be removed with the next version");
    EXPECT_EQ(window_->size(), QSize(800, 600));
    EXPECT_EQ(window_->objectName(), "MainWindow");
}

TEST_F(MainWindowFormTest, ExitClosesTheWindow) {
    window_->show();
    ASSERT_TRUE(window_->isVisible());
    child<QAction>("actionExit")->trigger();
    EXPECT_FALSE(window_->isVisible());
}

TEST_F(MainWindowFormTest, ALanguageChangeKeepsTheWindowTitle) {
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(window_.get(), &change);
    EXPECT_EQ(window_->windowTitle(), "VYN Kelvane -- DEPRECATED -- will be removed with the next version");
    EXPECT_EQ(child<QAction>("actionZoomIn")->shortcut(), QKeySequence("Ctrl++"));
}

}  // namespace
