// The annotation toolbars and tool buttons over camera windows of simulated cameras, built in
// the main window's order: the four buttons, then the crosshair and timestamp toolbar, then the
// annotation toolbar.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QElapsedTimer>
#include <QFontDialog>
#include <QInputDialog>
#include <QMainWindow>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <annotations/annotation_items.h>
#include <annotations/annotation_overlay.h>
#include <annotations/annotation_overlay_controller.h>
#include <annotations/annotation_tool_bars.h>
#include <annotations/annotation_tool_buttons.h>
#include <annotations/crosshair.h>
#include <annotations/timestamp.h>
#include <libkelvane/cameras/camera_manager.h>
#include <libkelvane/cameras/camera_proxy.h>
#include <libkelvane/devices/device_manager.h>
#include <shell/application.h>
#include <torv/core/device_descriptor.h>
#include <torv/core/device_manager.h>
#include <torv/core/library.h>
#include <windows/camera_sub_window.h>
#include <windows/camera_window_area.h>
#include <windows/image_view.h>

namespace {

// Answers the next modal dialog: `answer` runs on it once it is shown.
void answerNextDialog(std::function<void(QWidget*)> answer) {
    // Call this before triggering whatever opens the dialog: the trigger blocks until the dialog
    // ends, and the timer then fires inside the dialog's own event loop.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            // Stopped before the answer runs, so a call serves exactly one dialog even if the
            // answer lets further events through.
            timer->stop();
            timer->deleteLater();
            answer(dialog);
        }
    });
    timer->start();
}

// Every call builds a new pixmap and so an icon with its own cacheKey(). The tests compare these
// keys to see whose icon a button has taken over.
QIcon colouredIcon(QColor const& colour) {
    QPixmap pixmap(8, 8);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// Builds a small main window: actions, the four tool buttons, both toolbars and an area for camera
// windows, all tied to the shared overlay controller. A test opens simulated cameras with open(),
// switches between them with activate(), presses actions or buttons, and then compares the button
// marks with the controller's state, mostly through the string from tools(). The order in SetUp()
// and TearDown() matters, because the parts react to the same signals and depend on the camera
// manager.
class Toolbars : public ::testing::Test {
protected:
    // Runs once, ahead of every SetUp(), so the environment variables are in place before the
    // library is initialised. The statics have to last as long as the application, which refers to
    // argc and argv.
    static void SetUpTestSuite() {
        static QTemporaryDir configHome;
        qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
        // The USB3 producer's variants hold a camera without a data stream.
        setenv("KELVANE_SIM_U3V_CONFIG", KELVANE_VARIANTS_CONFIG, 1);
        static int argc = 1;
        static char name[] = "app_annotations_tool_bars_test";
        static char* argv[] = {name, nullptr};
        setApplicationInformation();
        static QApplication application(argc, argv);
        initApplicationResources();
    }

    // The controller outlives each test, so its state is reset first, before any button or toolbar
    // is built that could read it.
    void SetUp() override {
        controller = AnnotationOverlayController::instance();
        controller->setAnnotationType(AnnotationType::None);
        controller->setDrawingEnabled(false);
        controller->setLineWidth(AnnotationLineWidth::Normal);
        controller->setColor(Qt::red);
        controller->setMeasurementConversionFactor(1.0);
        controller->setCrosshairActive(false);
        controller->setTimestampActive(false);
        controller->setTimestampPosition(TimestampPosition::UpperLeft);

        // The library has to be up before the manager is created. TearDown() closes it last, after
        // the manager is gone.
        torv::Library::Initialize();
        manager = std::make_shared<libkelvane::CameraManager>();
        // Fills the device list. open() searches this list by serial number and does not refresh
        // it.
        manager->deviceManager()->forceUpdate(false, 300);

        // Parent of the proxy, the area, the actions and the toolbars, so deleting this one object
        // deletes them all.
        window = std::make_unique<QMainWindow>();
        proxy = new libkelvane::CameraProxy(manager, window.get());
        area = new CameraWindowArea(&windowsMenu, proxy, manager, window.get());
        window->setCentralWidget(area);
        annotationBar = window->addToolBar("annotations");
        crosshairBar = window->addToolBar("crosshair");

        // Hues run in steps of 15. The twenty actions use 0 to 285, which stays below the 360 that
        // QColor::fromHsv() allows.
        int hue = 0;
        auto action = [&](const char* name, bool checkable) {
            auto* made = new QAction(name, window.get());
            made->setCheckable(checkable);
            made->setIcon(colouredIcon(QColor::fromHsv(hue, 255, 255)));
            hue += 15;
            return made;
        };
        freeHand = action("freeHand", true);
        line = action("line", true);
        rectangle = action("rectangle", true);
        circle = action("circle", true);
        measurement = action("measurement", true);
        text = action("text", true);
        showTimestamp = action("showTimestamp", true);
        upperLeft = action("upperLeft", true);
        upperRight = action("upperRight", true);
        lowerLeft = action("lowerLeft", true);
        lowerRight = action("lowerRight", true);
        showCrosshair = action("showCrosshair", true);
        // Not checkable: these start an operation, open a dialog or carry a menu, and have no on
        // or off state to show.
        deleteAll = action("deleteAll", false);
        selectColor = action("selectColor", false);
        selectFont = action("selectFont", false);
        conversionFactor = action("conversionFactor", false);
        lineWidth = action("lineWidth", false);
        thin = action("thin", true);
        normal = action("normal", true);
        bold = action("bold", true);
        // These actions go in first because they serve as anchors: insertWidget() places each
        // button in front of the action it is given.
        crosshairBar->addAction(showCrosshair);
        annotationBar->addAction(selectColor);
        annotationBar->addAction(deleteAll);

        // The main window's order, which decides the order of the activation handlers.
        drawing = new AnnotationToolButton(
            AnnotationActions{freeHand, line, rectangle, circle, lineWidth, thin, normal, bold, area}, proxy);
        // Three inserts in front of the same anchor keep their order, so the bar reads drawing,
        // text, measurement, colour, delete all.
        annotationBar->insertWidget(selectColor, drawing);
        textButton = new AnnotationTextToolButton(AnnotationTextActions{text, selectFont, area}, proxy);
        annotationBar->insertWidget(selectColor, textButton);
        measurementButton =
            new AnnotationMeasurementToolButton(AnnotationMeasurementActions{measurement, conversionFactor, area}, proxy);
        annotationBar->insertWidget(selectColor, measurementButton);
        timestampButton = new AnnotationTimestampToolButton(
            AnnotationTimestampActions{showTimestamp, upperLeft, upperRight, lowerLeft, lowerRight, area}, proxy);
        crosshairBar->insertWidget(showCrosshair, timestampButton);
        // Both toolbars are given finished buttons, so they can only be built after them.
        crosshairToolBar = new CrosshairTimestampToolBar(
            CrosshairTimestampToolBarUi{crosshairBar, timestampButton, showCrosshair, area}, proxy, window.get());
        annotationToolBar = new AnnotationToolBar(
            AnnotationToolBarUi{annotationBar, drawing, textButton, measurementButton, deleteAll, selectColor, area},
            window.get());
        window->resize(800, 600);
        window->show();
    }

    // Takes everything down in the reverse order of SetUp(): the widgets, then the cameras and the
    // manager, then the library.
    void TearDown() override {
        // The window goes first because the proxy and the area were built on the manager. The area
        // was also given the address of windowsMenu, a member declared after window, which would
        // otherwise be destroyed before it.
        window.reset();
        manager->removeAllCameras();
        manager.reset();
        torv::DeviceManager::Instance().Reset(torv::DeviceManager::ResetPolicy::IgnoreOpenDevices);
        torv::Library::Close();
    }

    // Opens and selects the camera; its window shows an image unless told otherwise.
    CameraSubWindow* open(const std::string& serial, bool withImage = true) {
        // Stays empty if no visible device has this serial number. The expectation on addCamera()
        // then reports the serial.
        QString key;
        for (const auto& descriptor : manager->deviceManager()->getVisibleModules().deviceDescriptors) {
            if (descriptor->SerialNumber() == serial) {
                key = QString::fromStdString(descriptor->Key());
            }
        }
        // EXPECT and not ASSERT, because the ASSERT macros contain a plain return and cannot be
        // used in a function that returns a value. The caller may therefore get null.
        EXPECT_TRUE(manager->addCamera(key)) << serial;
        proxy->selectCamera(key);
        // Lets the events caused by the selection run, so that the camera's window can be looked
        // up right after.
        QApplication::processEvents();
        CameraSubWindow* camera = area->getCameraSubWindow(key);
        EXPECT_NE(camera, nullptr);
        // The image is put straight into the window, so no acquisition has to run. Without it the
        // window counts as one that shows nothing, and the toolbars stay disabled.
        if (camera != nullptr && withImage) {
            QImage image(200, 100, QImage::Format_RGB32);
            image.fill(Qt::white);
            camera->getContent()->setImage(image);
        }
        return camera;
    }
    // Processing events afterwards lets queued reactions to the activation finish before the test
    // looks at the result.
    void activate(CameraSubWindow* camera) {
        area->setActiveSubWindow(camera);
        QApplication::processEvents();
    }
    // The three tool buttons' marks, the controller's tool and whether drawing is armed.
    std::string tools() const {
        // One string lets a test compare all five values at once and prints them together on
        // failure. Flags appear as 0 or 1 and the type as its enum number; the tests below use 0
        // for none, 2 for line, 3 for rectangle, 5 for measurement and 6 for text.
        return QString("drawing=%1 text=%2 measurement=%3 type=%4 armed=%5")
            .arg(drawing->isChecked())
            .arg(textButton->isChecked())
            .arg(measurementButton->isChecked())
            .arg(static_cast<int>(controller->getAnnotationType()))
            .arg(controller->isDrawingEnabled())
            .toStdString();
    }
    // Goes straight to the overlay, so the window need not be active or under the mouse. It draws
    // with whatever tool the shared controller has armed.
    static void draw(CameraSubWindow* camera) {
        AnnotationOverlay* overlay = camera->getAnnotationOverlay();
        overlay->onMousePressed(QPointF(10, 10), Qt::LeftButton);
        overlay->onMouseMoved(QPointF(50, 40));
        overlay->onMouseReleased(QPointF(50, 40), Qt::LeftButton);
    }
    static int annotationCount(CameraSubWindow* camera) {
        return camera->getAnnotationOverlay()->getAnnotationGroup()->childItems().size();
    }

    AnnotationOverlayController* controller = nullptr;
    std::shared_ptr<libkelvane::CameraManager> manager;
    std::unique_ptr<QMainWindow> window;
    libkelvane::CameraProxy* proxy = nullptr;
    QMenu windowsMenu;
    CameraWindowArea* area = nullptr;
    QToolBar* annotationBar = nullptr;
    QToolBar* crosshairBar = nullptr;
    // These have no value until SetUp() fills them in. The window owns them, as it does the bars
    // and buttons around them, so nothing here is deleted by hand.
    QAction *freeHand, *line, *rectangle, *circle, *measurement, *text, *showTimestamp, *upperLeft, *upperRight,
        *lowerLeft, *lowerRight, *showCrosshair, *deleteAll, *selectColor, *selectFont, *conversionFactor, *lineWidth,
        *thin, *normal, *bold;
    AnnotationToolButton* drawing = nullptr;
    AnnotationTextToolButton* textButton = nullptr;
    AnnotationMeasurementToolButton* measurementButton = nullptr;
    AnnotationTimestampToolButton* timestampButton = nullptr;
    CrosshairTimestampToolBar* crosshairToolBar = nullptr;
    AnnotationToolBar* annotationToolBar = nullptr;
};

TEST_F(Toolbars, ButtonsCarryTheirActionsAndNothingActsBeforeACameraWindow) {
    // The four tools, a separator at index 4 and the line width entry at index 5.
    EXPECT_EQ(drawing->actions().size(), 6);
    EXPECT_TRUE(drawing->actions().at(4)->isSeparator());
    EXPECT_EQ(drawing->actions().at(5), lineWidth);
    // The extra parentheses are needed: the preprocessor would take the commas inside the braces
    // as separators between macro arguments. Lists with a single element do without them.
    EXPECT_EQ(lineWidth->menu()->actions(), (QList<QAction*>{thin, normal, bold}));
    EXPECT_TRUE(normal->isChecked());
    EXPECT_TRUE(freeHand->isChecked());
    EXPECT_EQ(drawing->getCurrentType(), AnnotationType::FreeHandLine);
    EXPECT_EQ(drawing->toolTip(), "Select annotation type");
    EXPECT_EQ(textButton->actions(), QList<QAction*>{selectFont});
    EXPECT_EQ(measurementButton->actions(), QList<QAction*>{conversionFactor});
    EXPECT_EQ(timestampButton->actions(), (QList<QAction*>{upperLeft, upperRight, lowerLeft, lowerRight}));
    EXPECT_EQ(timestampButton->icon().cacheKey(), showTimestamp->icon().cacheKey());
    // The three inserted buttons plus the colour and delete-all actions.
    EXPECT_EQ(annotationBar->actions().size(), 5);

    EXPECT_FALSE(annotationBar->isEnabled());
    EXPECT_FALSE(crosshairBar->isEnabled());
    // trigger() addresses the action itself and not the disabled toolbar. The controller must
    // still keep the values from SetUp(), because no camera window has been opened.
    rectangle->trigger();
    showCrosshair->trigger();
    timestampButton->click();
    EXPECT_EQ(controller->getAnnotationType(), AnnotationType::None);
    EXPECT_FALSE(controller->isCrosshairActive());
    EXPECT_FALSE(controller->isTimestampActive());
}

TEST_F(Toolbars, ChoosingADrawingToolArmsItAndClickingTheButtonDisarmsAndRearmsIt) {
    CameraSubWindow* camera = open("40001001");
    ASSERT_TRUE(annotationBar->isEnabled());
    ASSERT_TRUE(crosshairBar->isEnabled());
    // Starts with another tool armed, so that the next step also has to take its mark away.
    measurementButton->click();
    EXPECT_EQ(tools(), "drawing=0 text=0 measurement=1 type=5 armed=1");

    rectangle->trigger();
    EXPECT_EQ(tools(), "drawing=1 text=0 measurement=0 type=3 armed=1");
    // The button takes over the icon of the chosen tool, which equal cache keys prove.
    EXPECT_EQ(drawing->icon().cacheKey(), rectangle->icon().cacheKey());
    EXPECT_TRUE(rectangle->isChecked());
    EXPECT_EQ(camera->getContent()->getImageView()->viewport()->cursor().shape(), Qt::CrossCursor);

    // Clicking a checked button turns the tool off completely: no type, not armed, and no tool
    // left marked in the drop-down.
    drawing->click();
    EXPECT_EQ(tools(), "drawing=0 text=0 measurement=0 type=0 armed=0");
    for (QAction* action : {freeHand, line, rectangle, circle}) {
        EXPECT_FALSE(action->isChecked()) << action->text().toStdString();
    }
    // The button remembers its last tool. It returns to the rectangle, type 3, and not to the
    // free-hand line it started with.
    drawing->click();
    EXPECT_EQ(tools(), "drawing=1 text=0 measurement=0 type=3 armed=1");
    EXPECT_TRUE(rectangle->isChecked());

    bold->trigger();
    EXPECT_EQ(controller->getLineWidth(), AnnotationLineWidth::Bold);
    EXPECT_TRUE(bold->isChecked());
    EXPECT_FALSE(normal->isChecked());
}

TEST_F(Toolbars, TheThreeToolsExcludeEachOther) {
    open("40001001");
    // A press and the full state expected after it. The steps build on each other, so their order
    // is part of the test.
    struct Step {
        const char* what;
        std::function<void()> act;
        const char* expected;
    };
    // The third row chooses the line. The last row expects type 2 again, so the drawing button
    // must remember its tool while text and measurement are in use and after everything was
    // switched off.
    const Step steps[] = {
        {"measurement button", [&] { measurementButton->click(); }, "drawing=0 text=0 measurement=1 type=5 armed=1"},
        {"text button", [&] { textButton->click(); }, "drawing=0 text=1 measurement=0 type=6 armed=1"},
        {"line from the drop-down", [&] { line->trigger(); }, "drawing=1 text=0 measurement=0 type=2 armed=1"},
        {"text action", [&] { text->trigger(); }, "drawing=0 text=1 measurement=0 type=6 armed=1"},
        {"measurement action", [&] { measurement->trigger(); }, "drawing=0 text=0 measurement=1 type=5 armed=1"},
        {"measurement button again", [&] { measurementButton->click(); }, "drawing=0 text=0 measurement=0 type=0 armed=0"},
        {"drawing button", [&] { drawing->click(); }, "drawing=1 text=0 measurement=0 type=2 armed=1"},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(tools(), step.expected) << step.what;
    }
}

TEST_F(Toolbars, DeleteAllEmptiesEveryWindowAndDisarms) {
    CameraSubWindow* first = open("40001001");
    CameraSubWindow* second = open("40001002");
    activate(first);
    // Chosen once, with the first window active. The tool belongs to the shared controller, so it
    // is still armed when the second window draws.
    rectangle->trigger();
    draw(first);
    activate(second);
    draw(second);
    ASSERT_EQ(annotationCount(first), 1);
    ASSERT_EQ(annotationCount(second), 1);
    // Triggered while the second window is active, yet the first must be emptied too.
    deleteAll->trigger();
    EXPECT_EQ(annotationCount(first), 0);
    EXPECT_EQ(annotationCount(second), 0);
    EXPECT_EQ(tools(), "drawing=0 text=0 measurement=0 type=0 armed=0");
}

TEST_F(Toolbars, ACameraWithoutAStreamDisarmsButKeepsCrosshairAndTimestampShown) {
    CameraSubWindow* camera = open("40001001");
    // Leaves a tool armed, so that the change to the camera without a stream has something to
    // disarm.
    textButton->click();
    showCrosshair->trigger();
    timestampButton->click();
    upperRight->trigger();
    ASSERT_TRUE(controller->isCrosshairActive());
    ASSERT_TRUE(controller->isTimestampActive());
    EXPECT_EQ(controller->getTimestampPosition(), TimestampPosition::UpperRight);
    // Whether the overlay shows the crosshair is read from the item's enabled flag, and the
    // timestamp is read the same way further down.
    ASSERT_TRUE(camera->getAnnotationOverlay()->getCrosshair()->isEnabled());

    // The marks as the proxy reports the new camera, before its window becomes active.
    std::string atSelection;
    // Qt calls slots in the order they were connected. Whatever was connected to this signal in
    // SetUp() has therefore already reacted when the marks are recorded here.
    QObject::connect(proxy, &libkelvane::CameraProxy::cameraChanged, window.get(), [&] {
        atSelection = tools() + QString(" timestamp=%1 crosshair=%2")
                                    .arg(timestampButton->isChecked())
                                    .arg(showCrosshair->isChecked())
                                    .toStdString();
    });
    open("50004001", false);
    // The timestamp and crosshair marks are off here although the controller's flags are still on.
    // The marks describe the selected camera, while the flags apply to all windows.
    EXPECT_EQ(atSelection, "drawing=0 text=0 measurement=0 type=0 armed=0 timestamp=0 crosshair=0");
    EXPECT_EQ(tools(), "drawing=0 text=0 measurement=0 type=0 armed=0");
    // The shared flags stay, and so do the crosshair and timestamp in the other window; the
    // window without images disables both toolbars.
    EXPECT_TRUE(controller->isCrosshairActive());
    EXPECT_TRUE(controller->isTimestampActive());
    EXPECT_TRUE(camera->getAnnotationOverlay()->getCrosshair()->isEnabled());
    EXPECT_TRUE(camera->getAnnotationOverlay()->getTimestamp()->isEnabled());
    EXPECT_FALSE(annotationBar->isEnabled());
    EXPECT_FALSE(crosshairBar->isEnabled());

    // A camera with a stream changes nothing; its window shows the shared flags again.
    activate(camera);
    EXPECT_TRUE(showCrosshair->isChecked());
    EXPECT_TRUE(timestampButton->isChecked());
    EXPECT_TRUE(upperRight->isChecked());
}

TEST_F(Toolbars, TheToolbarsFollowWhetherTheActiveWindowShowsAnImage) {
    // Without an image the window is active and yet both bars stay disabled: what counts is the
    // image, not the window.
    CameraSubWindow* empty = open("40001001", false);
    EXPECT_FALSE(annotationBar->isEnabled());
    EXPECT_FALSE(crosshairBar->isEnabled());
    CameraSubWindow* showing = open("40001002");
    activate(showing);
    EXPECT_TRUE(annotationBar->isEnabled());
    EXPECT_TRUE(crosshairBar->isEnabled());
    activate(empty);
    EXPECT_FALSE(annotationBar->isEnabled());
    EXPECT_FALSE(crosshairBar->isEnabled());
    activate(showing);
    EXPECT_TRUE(annotationBar->isEnabled());
    area->setActiveSubWindow(nullptr);
    // Emitted by hand as well, so that the handlers see the null window whatever the call above
    // has sent.
    emit area->subWindowActivated(nullptr);
    EXPECT_FALSE(annotationBar->isEnabled());
    EXPECT_FALSE(crosshairBar->isEnabled());
}

TEST_F(Toolbars, SwitchingWindowsManyTimesDoesNotMultiplyReactions) {
    CameraSubWindow* first = open("40001001");
    CameraSubWindow* second = open("40001002");
    activate(first);
    // One round of presses that ends in the state it began with.
    auto countReactions = [&] {
        QSignalSpy types(controller, &AnnotationOverlayController::annotationTypeChanged);
        QSignalSpy armed(controller, &AnnotationOverlayController::drawingEnabled);
        QSignalSpy widths(controller, &AnnotationOverlayController::lineWidthChanged);
        QSignalSpy positions(controller, &AnnotationOverlayController::timestampPositionChanged);
        QSignalSpy crosshairs(controller, &AnnotationOverlayController::crosshairToggled);
        circle->trigger();
        textButton->click();
        drawing->click();
        thin->trigger();
        lowerLeft->trigger();
        showCrosshair->trigger();
        drawing->click();
        showCrosshair->trigger();
        return std::vector<int>{types.count(), armed.count(), widths.count(), positions.count(), crosshairs.count()};
    };
    // Taken while no tool is armed, the state in which a round must also end. Only then do two
    // rounds start alike.
    const std::string before = tools();
    const std::vector<int> once = countReactions();
    // One press on the width, one on the corner and two on the crosshair, each expected to be
    // reported once.
    EXPECT_EQ(once[2], 1);
    EXPECT_EQ(once[3], 1);
    EXPECT_EQ(once[4], 2);
    EXPECT_EQ(tools(), before);
    // Forty activations. If each of them connected a handler anew, a press would be handled many
    // times and the counts below would rise.
    for (int i = 0; i < 20; ++i) {
        activate(second);
        activate(first);
    }
    // The width is already thin and the corner already lower left in this round, yet the same
    // counts are expected. What is counted is reactions to a press, not changes of value.
    EXPECT_EQ(countReactions(), once);
    EXPECT_EQ(tools(), before);
}

// Every dialog is opened twice: once accepted, to see the value arrive, and once dismissed with a
// different value set, to see it ignored.
TEST_F(Toolbars, DialogsChangeTheToolStateOnlyWhenAccepted) {
    open("40001001");
    answerNextDialog([](QWidget* dialog) {
        auto* colours = qobject_cast<QColorDialog*>(dialog);
        ASSERT_NE(colours, nullptr);
        // The dialog must open with the controller's present colour, the red from SetUp().
        EXPECT_EQ(colours->currentColor(), QColor(Qt::red));
        colours->setCurrentColor(Qt::blue);
        colours->accept();
    });
    selectColor->trigger();
    EXPECT_EQ(controller->getColor(), QColor(Qt::blue));
    answerNextDialog([](QWidget* dialog) {
        qobject_cast<QColorDialog*>(dialog)->setCurrentColor(Qt::green);
        // Closing a QDialog by its window rejects it, so the green set just before must not reach
        // the controller, which stays blue.
        dialog->close();
    });
    selectColor->trigger();
    EXPECT_EQ(controller->getColor(), QColor(Qt::blue));

    QFont chosen = controller->getFont();
    // Relative to the present size, so the chosen font differs from the old one whatever the
    // default is.
    chosen.setPointSize(chosen.pointSize() + 7);
    answerNextDialog([chosen](QWidget* dialog) {
        auto* fonts = qobject_cast<QFontDialog*>(dialog);
        ASSERT_NE(fonts, nullptr);
        fonts->setCurrentFont(chosen);
        fonts->accept();
    });
    selectFont->trigger();
    EXPECT_EQ(controller->getFont().pointSize(), chosen.pointSize());
    QFont other = chosen;
    other.setPointSize(chosen.pointSize() + 3);
    answerNextDialog([other](QWidget* dialog) {
        qobject_cast<QFontDialog*>(dialog)->setCurrentFont(other);
        // Cancels with a size 3 points above the accepted one, so a value that slipped through
        // would show in the comparison below.
        qobject_cast<QDialog*>(dialog)->reject();
    });
    selectFont->trigger();
    EXPECT_EQ(controller->getFont().pointSize(), chosen.pointSize());

    answerNextDialog([](QWidget* dialog) {
        auto* input = qobject_cast<QInputDialog*>(dialog);
        ASSERT_NE(input, nullptr);
        EXPECT_EQ(input->windowTitle(), "Set measurement conversion factor");
        EXPECT_EQ(input->labelText(), "Enter conversion factor in [ ]/pixel");
        // The number of decimals matters because the input field rounds to it: with two decimals
        // the value set below would become -0.12.
        EXPECT_EQ(input->doubleDecimals(), 8);
        // Negative on purpose. It shows that the dialog's range does not cut the factor off at
        // zero, and it uses all eight decimals.
        input->setDoubleValue(-0.12345678);
        input->accept();
    });
    conversionFactor->trigger();
    EXPECT_DOUBLE_EQ(controller->getMeasurementConversionFactor(), -0.12345678);
    answerNextDialog([](QWidget* dialog) {
        qobject_cast<QInputDialog*>(dialog)->setDoubleValue(42.0);
        qobject_cast<QDialog*>(dialog)->reject();
    });
    conversionFactor->trigger();
    // Still the value accepted before, not the 42 from the cancelled dialog.
    EXPECT_DOUBLE_EQ(controller->getMeasurementConversionFactor(), -0.12345678);
}

// A camera window that closes while its text dialog is open (unplugged, removed from another
// thread, the program ended from a shortcut) takes the dialog with it and adds nothing.
TEST_F(Toolbars, ACameraWindowClosedWhileItsTextDialogIsOpenTakesTheDialogAlong) {
    CameraSubWindow* camera = open("40001001");
    ASSERT_NE(camera, nullptr);
    activate(camera);
    textButton->click();
    ASSERT_EQ(tools(), "drawing=0 text=1 measurement=0 type=6 armed=1");
    // Used only for the press below. Once the window has closed the view is gone, so later checks
    // go through the QPointers.
    ImageView* view = camera->getContent()->getImageView();
    QPointer<AnnotationOverlay> overlay = camera->getAnnotationOverlay();
    QPointer<CameraSubWindow> closing = camera;

    // The real dialog, with the window closed from inside its event loop.
    bool asked = false;
    QPointer<QWidget> dialogSeen;
    // Replaces the function that asks for the text. The wrapper records the call, prepares the
    // closing of the window and then opens the standard dialog with the same parent.
    AnnotationText::setTextDialog([&](QWidget* parent) {
        asked = true;
        answerNextDialog([&](QWidget* dialog) {
            dialogSeen = dialog;
            // deleteLater() leaves the deletion to the event loop, so the window is not destroyed
            // inside this timer handler but while the dialog is still running.
            closing->deleteLater();
        });
        // Blocks until the dialog ends. The window is deleted during this call.
        return AnnotationText::defaultTextDialog()(parent);
    });
    // Unlike the other tests, this one sends a real mouse event to the viewport, so the scene
    // position (20, 20) has to be converted to view coordinates first.
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->mapFromScene(QPointF(20, 20)));
    // The dialog is asked for once the press is over.
    EXPECT_FALSE(asked);
    QElapsedTimer clock;
    clock.start();
    // Normally ends as soon as the window is gone. The limit of 20 seconds turns a dialog that
    // never closes by itself into a failed assertion below, provided control returns to this loop.
    while (!closing.isNull() && clock.elapsed() < 20000) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // The replacement is static and its lambda refers to locals of this test. It is removed before
    // the next line, where a failed ASSERT would leave the function.
    AnnotationText::setTextDialog({});
    ASSERT_TRUE(closing.isNull());

    EXPECT_TRUE(asked);
    // The overlay must be gone along with its window, so no text can have been added to it after
    // the dialog ended.
    EXPECT_TRUE(overlay.isNull());
    EXPECT_TRUE(dialogSeen.isNull()) << "the dialog stays open without its window";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(Toolbars, CornerActionsAndTheTimestampButtonFollowTheSharedState) {
    open("40001001");
    // From the action to the controller first, then the other way round: a change made in the
    // controller must move the mark to the matching action.
    lowerRight->trigger();
    EXPECT_EQ(controller->getTimestampPosition(), TimestampPosition::LowerRight);
    controller->setTimestampPosition(TimestampPosition::UpperRight);
    EXPECT_TRUE(upperRight->isChecked());
    EXPECT_FALSE(lowerRight->isChecked());
    // Calls the slot directly with a value that none of the four corner actions stands for. The
    // marks must stay as they were, with the upper right corner checked.
    timestampButton->onTimestampPositionChanged(static_cast<TimestampPosition>(7));
    EXPECT_TRUE(upperRight->isChecked());
    controller->setTimestampActive(true);
    EXPECT_TRUE(timestampButton->isChecked());
    // The mark was set by the controller and not by a click. This click must therefore switch the
    // timestamp off, which shows that the button toggles from the shared state.
    timestampButton->click();
    EXPECT_FALSE(controller->isTimestampActive());
    controller->setCrosshairActive(true);
    EXPECT_TRUE(showCrosshair->isChecked());
}

}  // namespace
