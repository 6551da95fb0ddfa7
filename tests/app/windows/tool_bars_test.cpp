// The zoom and save toolbars over camera windows of fake cameras, and the acquisition button
// over a scripted camera and the simulated cameras.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QToolBar>

#include <libkelvane/acquisition/acquisition_controller.h>
#include <libkelvane/cameras/camera_manager.h>
#include <libkelvane/cameras/camera_proxy.h>
#include <libkelvane/devices/device_manager.h>
#include <libkelvane/features/feature.h>
#include <libkelvane/features/feature_meta_types.h>
#include <torv/core/device_descriptor.h>
#include <torv/core/device_manager.h>
#include <torv/core/library.h>
#include <windows/acquisition_tool_button.h>
#include <windows/camera_sub_window.h>
#include <windows/camera_window_area.h>
#include <windows/image_view.h>
#include <windows/image_zoom.h>
#include <windows/save_tool_bar.h>
#include <windows/zoom_tool_bar.h>

#include "fake_camera.h"

namespace {

using cameras_test::FakeBackend;
using libkelvane::Feature;
using torv::core::nodes::NodeAccessStatus;

QApplication& app() {
    static int argc = 1;
    static char name[] = "tool_bars_test";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
    return application;
}

bool processEventsUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// ---- zoom and save toolbars -------------------------------------------------------------------

// The application must exist before the fixture's widgets.
struct WithApplication : ::testing::Test {
    WithApplication() { app(); }
};

struct ZoomFixture : WithApplication {
    ZoomFixture() {
        manager = backend.makeManager();
        manager->setPendingRemovalGrace(std::chrono::milliseconds(10));
        proxy = std::make_unique<libkelvane::CameraProxy>(manager);
        area = std::make_unique<CameraWindowArea>(&windowsMenu, proxy.get(), manager, nullptr);
        area->setDeviceCloser([](const QString&) {});
        area->resize(400, 300);

        // The form's order and shortcuts.
        fit = zoomBar.addAction("Zoom to Fit");
        fit->setCheckable(true);
        fit->setChecked(true);
        fit->setToolTip("Zoom to Fit");
        fit->setShortcut(QKeySequence("Ctrl+0"));
        normal = zoomBar.addAction("Normal size");
        normal->setCheckable(true);
        normal->setToolTip("Zoom to normal size");
        normal->setShortcut(QKeySequence("Ctrl+1"));
        out = zoomBar.addAction("Zoom out");
        out->setToolTip("Zoom out");
        out->setShortcut(QKeySequence("Ctrl+-"));
        in = zoomBar.addAction("Zoom in");
        in->setToolTip("Zoom in");
        zoomMenu.addAction(fit);
        zoomMenu.addAction(normal);
        zoomBar.setEnabled(false);
        zoomMenu.setEnabled(false);
        saveBar.setEnabled(false);
        saveAction = saveBar.addAction("Save image");

        zoom = std::make_unique<ZoomToolBar>(ZoomToolBarUi{&zoomBar, in, out, normal, fit, &zoomMenu, area.get()},
                                             proxy.get(), nullptr);
        save = std::make_unique<SaveToolBar>(SaveToolBarUi{&saveBar, saveAction, area.get()}, nullptr);
        area->show();
    }
    ~ZoomFixture() override {
        zoom.reset();
        save.reset();
        area.reset();
        proxy.reset();
        manager->removeAllCameras();
    }

    CameraSubWindow* open(const QString& key) {
        EXPECT_TRUE(manager->addCamera(key));
        manager->selectCamera(key);
        QApplication::processEvents();
        return area->getCameraSubWindow(key);
    }
    void activate(CameraSubWindow* window) {
        area->setActiveSubWindow(window);
        QApplication::processEvents();
    }
    // Marks, slider and spin box as one line, for readable comparisons.
    std::string shown() const {
        return QString("fit=%1 normal=%2 slider=%3 spin=%4")
            .arg(fit->isChecked())
            .arg(normal->isChecked())
            .arg(zoom->getSlider()->value())
            .arg(zoom->getSpinBox()->value())
            .toStdString();
    }

    FakeBackend backend;
    std::shared_ptr<libkelvane::CameraManager> manager;
    std::unique_ptr<libkelvane::CameraProxy> proxy;
    QMenu windowsMenu;
    std::unique_ptr<CameraWindowArea> area;
    QToolBar zoomBar;
    QToolBar saveBar;
    QMenu zoomMenu;
    QAction* fit;
    QAction* normal;
    QAction* out;
    QAction* in;
    QAction* saveAction;
    std::unique_ptr<ZoomToolBar> zoom;
    std::unique_ptr<SaveToolBar> save;
};

TEST_F(ZoomFixture, WidgetsSitBetweenTheActionsAndShortcutsJoinTheToolTipsOnce) {
    const QList<QAction*> actions = zoomBar.actions();
    ASSERT_EQ(actions.size(), 6);
    EXPECT_EQ(actions[0], fit);
    EXPECT_EQ(actions[1], normal);
    EXPECT_EQ(actions[2], out);
    EXPECT_EQ(zoomBar.widgetForAction(actions[3]), zoom->getSlider());
    EXPECT_EQ(actions[4], in);
    EXPECT_EQ(zoomBar.widgetForAction(actions[5]), zoom->getSpinBox());
    EXPECT_EQ(zoom->getSlider()->minimum(), 20);
    EXPECT_EQ(zoom->getSlider()->maximum(), 1000);
    EXPECT_EQ(zoom->getSlider()->maximumWidth(), 100);
    EXPECT_EQ(zoom->getSpinBox()->suffix(), "%");
    EXPECT_EQ(zoom->getSpinBox()->toolTip(), "Zoom level");

    EXPECT_EQ(fit->toolTip(), "Zoom to Fit (Ctrl+0)");
    EXPECT_EQ(normal->toolTip(), "Zoom to normal size (Ctrl+1)");
    EXPECT_EQ(out->toolTip(), "Zoom out (Ctrl+-)");
    EXPECT_EQ(in->toolTip(), "Zoom in");

    // Unbound: nothing changes and nothing is enabled until a camera window is active.
    EXPECT_FALSE(zoomBar.isEnabled());
    EXPECT_FALSE(zoomMenu.isEnabled());
    EXPECT_FALSE(saveBar.isEnabled());
    in->trigger();
    EXPECT_EQ(zoom->getSpinBox()->value(), 100);
}

TEST_F(ZoomFixture, ControlsFollowTheActiveWindowOnly) {
    CameraSubWindow* a = open("a");
    CameraSubWindow* b = open("b");
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(zoomBar.isEnabled());
    EXPECT_TRUE(zoomMenu.isEnabled());
    EXPECT_TRUE(saveBar.isEnabled());

    a->getImageZoom()->zoomByValue(250);
    b->getImageZoom()->zoomByValue(100);
    activate(a);
    EXPECT_EQ(shown(), "fit=0 normal=0 slider=250 spin=250");
    activate(b);
    EXPECT_EQ(shown(), "fit=0 normal=1 slider=100 spin=100");

    // A's zoom changing in the background reaches nothing; B's controls act on B only.
    a->getImageZoom()->zoomByValue(400);
    EXPECT_EQ(shown(), "fit=0 normal=1 slider=100 spin=100");
    in->trigger();
    EXPECT_EQ(b->getImageZoom()->getValue(), 105);
    EXPECT_EQ(a->getImageZoom()->getValue(), 400);
    EXPECT_EQ(shown(), "fit=0 normal=0 slider=105 spin=105");

    // Switching back and forth does not multiply the links: one press is one step.
    for (int i = 0; i < 10; ++i) {
        activate(a);
        activate(b);
    }
    in->trigger();
    EXPECT_EQ(b->getImageZoom()->getValue(), 110);

    zoom->getSlider()->setValue(250);
    EXPECT_EQ(b->getImageZoom()->getValue(), 250);
    EXPECT_FALSE(b->getImageZoom()->isZoomToFit());
    EXPECT_EQ(shown(), "fit=0 normal=0 slider=250 spin=250");

    zoom->getSpinBox()->setValue(300);
    EXPECT_EQ(b->getImageZoom()->getValue(), 300);
    normal->trigger();
    EXPECT_EQ(shown(), "fit=0 normal=1 slider=100 spin=100");
    fit->trigger();
    EXPECT_TRUE(b->getImageZoom()->isZoomToFit());
    EXPECT_TRUE(fit->isChecked());
    EXPECT_FALSE(normal->isChecked());
}

TEST_F(ZoomFixture, AFitValueOutsideTheRangeIsShownClampedWithoutChangingTheZoom) {
    CameraSubWindow* a = open("a");
    CameraSubWindow* b = open("b");
    // Both windows have taken their places in the area first: a fit follows the view's size.
    activate(a);
    // An image far larger than the window fits at a few percent.
    a->getContent()->setImage(QImage(8000, 8000, QImage::Format_RGB32));
    a->getImageZoom()->zoomToFit();
    const int fitted = a->getImageZoom()->getValue();
    ASSERT_LT(fitted, 20);
    activate(b);
    activate(a);
    EXPECT_EQ(shown(), "fit=1 normal=0 slider=20 spin=20");
    EXPECT_EQ(a->getImageZoom()->getValue(), fitted);
    EXPECT_TRUE(a->getImageZoom()->isZoomToFit());
}

TEST_F(ZoomFixture, ARefusedZoomLeavesTheMarksShowingTheRealState) {
    CameraSubWindow* a = open("a");
    a->getImageZoom()->zoomByValue(998);
    activate(nullptr);
    activate(a);
    in->trigger();
    EXPECT_EQ(a->getImageZoom()->getValue(), 1000);
    EXPECT_EQ(shown(), "fit=0 normal=0 slider=1000 spin=1000");
    in->trigger();
    EXPECT_EQ(a->getImageZoom()->getValue(), 1000);
    EXPECT_EQ(shown(), "fit=0 normal=0 slider=1000 spin=1000");

    // The normal-size action toggles its own mark when triggered; at 100 % it must stay checked.
    normal->trigger();
    normal->trigger();
    EXPECT_TRUE(normal->isChecked());
    EXPECT_FALSE(fit->isChecked());
}

TEST_F(ZoomFixture, ClosingTheLastWindowDisablesZoomAndSave) {
    CameraSubWindow* a = open("a");
    ASSERT_TRUE(zoomBar.isEnabled());
    QPointer<ImageZoom> bound = a->getImageZoom();
    a->close();
    ASSERT_TRUE(processEventsUntil([&] { return area->subWindowList().isEmpty(); }));
    backend.cameras["a"]->finishDeletion();
    ASSERT_TRUE(processEventsUntil([&] { return bound.isNull(); }));
    EXPECT_FALSE(zoomBar.isEnabled());
    EXPECT_FALSE(zoomMenu.isEnabled());
    EXPECT_FALSE(saveBar.isEnabled());
    // The zoom is gone: a late start notice and the actions touch nothing.
    emit proxy->cameraAcquisitionChanged(true);
    QApplication::processEvents();
    in->trigger();
}

TEST_F(ZoomFixture, StartingAcquisitionFitsAFittedViewAgain) {
    CameraSubWindow* a = open("a");
    a->getContent()->setImage(QImage(800, 600, QImage::Format_RGB32));
    a->getImageZoom()->zoomToFit();
    QApplication::processEvents();
    QSignalSpy fits(a->getImageZoom(), &ImageZoom::zoomChanged);
    // From a worker thread, as the engine reports it; handled in this thread.
    std::thread([this] { emit proxy->cameraAcquisitionChanged(true); }).join();
    EXPECT_EQ(fits.count(), 0);
    QApplication::processEvents();
    EXPECT_EQ(fits.count(), 1);
    emit proxy->cameraAcquisitionChanged(false);
    EXPECT_EQ(fits.count(), 1);

    // Outside fit mode a start leaves the zoom alone.
    a->getImageZoom()->zoomByValue(300);
    fits.clear();
    emit proxy->cameraAcquisitionChanged(true);
    QApplication::processEvents();
    EXPECT_EQ(fits.count(), 0);
    EXPECT_EQ(a->getImageZoom()->getValue(), 300);
}

// ---- acquisition button on a scripted camera --------------------------------------------------

// A camera whose features are a table the test writes; every write is recorded and changes the
// table, as the write queue would.
class ScriptedCamera : public cameras_test::FakeCamera {
public:
    using FakeCamera::FakeCamera;

    QVariant data(const QString& name, int role) const override {
        auto it = values.find({name, role});
        return it == values.end() ? QVariant() : it->second;
    }
    bool setData(const QString& name, const QVariant& value, int role) override {
        writes << QString("%1=%2").arg(name, value.toString());
        if (value.isValid()) {
            values[{name, role}] = value;
        }
        return true;
    }
    void change(const QString& name, const QVariant& value) {
        values[{name, Feature::ValueRole}] = value;
        emit dataChanged(name, {Feature::ValueRole});
    }

    std::map<std::pair<QString, int>, QVariant> values;
    QStringList writes;
};

struct ScriptedButton : WithApplication {
    ScriptedButton() {
        libkelvane::registerFeatureMetaTypes();
        libkelvane::CameraManager::Backend b;
        b.openDevice = [](const QString&) { return true; };
        b.createCamera = [this](const std::shared_ptr<libkelvane::CameraManager>&, const QString& key) {
            auto made = std::make_unique<ScriptedCamera>(key);
            camera = made.get();
            made->values[{"AcquisitionMode", Feature::ValueRole}] = "Continuous";
            made->values[{"AcquisitionMode", Feature::EntrySymbolicNamesRole}] =
                QStringList{"Continuous", "SingleFrame", "MultiFrame"};
            made->values[{"AcquisitionMode", Feature::AccessStatusRole}] =
                QVariant::fromValue(NodeAccessStatus::ReadWrite);
            made->values[{"TLParamsLocked", Feature::ValueRole}] = 0;
            return std::unique_ptr<libkelvane::CameraInterface>(std::move(made));
        };
        b.closeDevice = [](const QString&) {};
        manager = std::make_shared<libkelvane::CameraManager>(std::move(b));
        proxy = std::make_unique<libkelvane::CameraProxy>(manager);
        for (QAction** action : {&continuous, &single, &multi}) {
            *action = new QAction(&owner);
            (*action)->setCheckable(true);
        }
        continuous->setIcon(icon(Qt::green));
        single->setIcon(icon(Qt::blue));
        multi->setIcon(icon(Qt::red));
        button = std::make_unique<AcquisitionToolButton>(AcquisitionActions{continuous, single, multi}, proxy.get(),
                                                         nullptr);
        manager->addCamera("s");
        proxy->selectCamera("s");
        camera->writes.clear();
    }
    ~ScriptedButton() override {
        button.reset();
        proxy.reset();
        manager->removeAllCameras();
    }
    static QIcon icon(Qt::GlobalColor color) {
        QPixmap pixmap(4, 4);
        pixmap.fill(color);
        return QIcon(pixmap);
    }
    qint64 iconKey() const { return button->icon().cacheKey(); }

    std::shared_ptr<libkelvane::CameraManager> manager;
    std::unique_ptr<libkelvane::CameraProxy> proxy;
    QObject owner;
    QAction* continuous;
    QAction* single;
    QAction* multi;
    std::unique_ptr<AcquisitionToolButton> button;
    ScriptedCamera* camera = nullptr;
};

TEST_F(ScriptedButton, HasTheModesInItsDropDownAndIsDisabledWithoutAStream) {
    const QList<QAction*> actions = button->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0], continuous);
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2], single);
    EXPECT_EQ(actions[3], multi);
    EXPECT_EQ(button->popupMode(), QToolButton::MenuButtonPopup);
    EXPECT_EQ(button->toolTip(), "Acquisition mode");
    EXPECT_TRUE(button->isCheckable());
    // The scripted camera has no acquisition controller.
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(continuous->isChecked());
}

TEST_F(ScriptedButton, ClicksWriteStartAndStop) {
    // Clicks reach the handler also while the button cannot be pressed by a user.
    button->setEnabled(true);
    button->click();
    EXPECT_TRUE(button->isChecked());
    button->click();
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(camera->writes, (QStringList{"AcquisitionStart=", "AcquisitionStop="}));
}

TEST_F(ScriptedButton, AModeChosenWhileRunningStopsFirstAndDoesNotRestart) {
    struct Case {
        bool running;
        QAction* ScriptedButton::*action;
        QStringList writes;
    };
    const Case cases[] = {
        {true, &ScriptedButton::multi, {"AcquisitionStop=", "AcquisitionMode=MultiFrame"}},
        {false, &ScriptedButton::single, {"AcquisitionMode=SingleFrame"}},
        {false, &ScriptedButton::continuous, {"AcquisitionMode=Continuous"}},
        {true, &ScriptedButton::single, {"AcquisitionStop=", "AcquisitionMode=SingleFrame"}},
    };
    for (const Case& c : cases) {
        camera->values[{"TLParamsLocked", Feature::ValueRole}] = c.running ? 1 : 0;
        camera->writes.clear();
        QAction* action = this->*c.action;
        action->trigger();
        QApplication::processEvents();
        EXPECT_EQ(camera->writes, c.writes);
        EXPECT_EQ(iconKey(), action->icon().cacheKey());
        EXPECT_TRUE(action->isChecked());
    }
}

TEST_F(ScriptedButton, AnOutsideModeChangeMovesTheMarkOnlyWhileTheFeatureIsWritable) {
    struct Case {
        NodeAccessStatus access;
        QString value;
        QAction* ScriptedButton::*expected;
    };
    const Case cases[] = {
        {NodeAccessStatus::ReadWrite, "SingleFrame", &ScriptedButton::single},
        {NodeAccessStatus::ReadOnly, "MultiFrame", &ScriptedButton::single},
        {NodeAccessStatus::ReadWrite, "MultiFrame", &ScriptedButton::multi},
        // An entry the button does not know shows continuous.
        {NodeAccessStatus::ReadWrite, "Burst", &ScriptedButton::continuous},
        {NodeAccessStatus::NotAvailable, "SingleFrame", &ScriptedButton::continuous},
    };
    for (const Case& c : cases) {
        camera->values[{"AcquisitionMode", Feature::AccessStatusRole}] = QVariant::fromValue(c.access);
        camera->change("AcquisitionMode", c.value);
        QAction* expected = this->*c.expected;
        EXPECT_TRUE(expected->isChecked()) << c.value.toStdString();
        EXPECT_EQ(iconKey(), expected->icon().cacheKey()) << c.value.toStdString();
    }
    // Other features and other roles are not looked at.
    camera->values[{"AcquisitionMode", Feature::AccessStatusRole}] = QVariant::fromValue(NodeAccessStatus::ReadWrite);
    camera->values[{"AcquisitionMode", Feature::ValueRole}] = "MultiFrame";
    emit camera->dataChanged("AcquisitionMode", {Feature::AccessStatusRole});
    emit camera->dataChanged("AcquisitionModeX", {Feature::ValueRole});
    EXPECT_TRUE(continuous->isChecked());
}

TEST_F(ScriptedButton, TheCheckedStateFollowsTheAcquisitionNoticeFromAnyThread) {
    std::thread([this] { emit proxy->cameraAcquisitionChanged(true); }).join();
    EXPECT_FALSE(button->isChecked());
    QApplication::processEvents();
    EXPECT_TRUE(button->isChecked());
    emit proxy->cameraAcquisitionChanged(false);
    EXPECT_FALSE(button->isChecked());
}

// ---- acquisition button on the simulated cameras ----------------------------------------------

class SimButton : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The USB3 producer's variants: a camera without a data stream among them.
        setenv("KELVANE_SIM_U3V_CONFIG", KELVANE_VARIANTS_CONFIG, 1);
    }
    void SetUp() override {
        app();
        torv::Library::Initialize();
        manager = std::make_shared<libkelvane::CameraManager>();
        manager->deviceManager()->forceUpdate(false, 300);
        proxy = std::make_unique<libkelvane::CameraProxy>(manager);
        for (QAction** action : {&continuous, &single, &multi}) {
            *action = new QAction(&owner);
            (*action)->setCheckable(true);
        }
        button = std::make_unique<AcquisitionToolButton>(AcquisitionActions{continuous, single, multi}, proxy.get(),
                                                         nullptr);
    }
    void TearDown() override {
        button.reset();
        proxy.reset();
        manager->removeAllCameras();
        manager.reset();
        torv::DeviceManager::Instance().Reset(torv::DeviceManager::ResetPolicy::IgnoreOpenDevices);
        torv::Library::Close();
    }
    QString select(const std::string& serial) {
        QString key;
        for (const auto& descriptor : manager->deviceManager()->getVisibleModules().deviceDescriptors) {
            if (descriptor->SerialNumber() == serial) {
                key = QString::fromStdString(descriptor->Key());
            }
        }
        EXPECT_FALSE(key.isEmpty()) << serial;
        EXPECT_TRUE(manager->addCamera(key)) << serial;
        proxy->selectCamera(key);
        return key;
    }
    bool running() const {
        auto* controller = proxy->getAcquisitionController();
        return controller != nullptr && controller->isAcquisitionRunning();
    }
    QString mode() const { return proxy->data("AcquisitionMode", Feature::ValueRole).toString(); }

    std::shared_ptr<libkelvane::CameraManager> manager;
    std::unique_ptr<libkelvane::CameraProxy> proxy;
    QObject owner;
    QAction* continuous;
    QAction* single;
    QAction* multi;
    std::unique_ptr<AcquisitionToolButton> button;
};

TEST_F(SimButton, EnabledOnlyForACameraWithAStreamWithTheModesItOffers) {
    EXPECT_FALSE(button->isEnabled());
    select("50004001");
    EXPECT_FALSE(button->isEnabled());
    select("40001001");
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(single->isEnabled());
    EXPECT_TRUE(multi->isEnabled());
    EXPECT_TRUE(continuous->isChecked());
    select("50002001");
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(single->isEnabled());
    EXPECT_FALSE(multi->isEnabled());
    EXPECT_FALSE(button->isChecked());
}

TEST_F(SimButton, ClicksStartAndStopAndAModeChosenWhileRunningEndsStoppedInThatMode) {
    select("40001001");
    ASSERT_TRUE(button->isEnabled());
    button->click();
    ASSERT_TRUE(processEventsUntil([&] { return running(); }));
    ASSERT_TRUE(processEventsUntil([&] { return button->isChecked(); }));
    button->click();
    ASSERT_TRUE(processEventsUntil([&] { return !running(); }));
    // The stop is reported from the thread that stopped the engine; the mark follows queued.
    ASSERT_TRUE(processEventsUntil([&] { return !button->isChecked(); }));

    button->click();
    ASSERT_TRUE(processEventsUntil([&] { return running(); }));
    // The stop and the mode may land in one batch of the write queue; the end state counts.
    ASSERT_TRUE(processEventsUntil(
        [&] { return proxy->data("TLParamsLocked", Feature::ValueRole).toLongLong() == 1; }));
    multi->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return !running() && mode() == "MultiFrame"; }));
    ASSERT_TRUE(processEventsUntil([&] { return !button->isChecked(); }));
    // Nothing restarts it afterwards.
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_FALSE(running());
    EXPECT_TRUE(multi->isChecked());
    EXPECT_EQ(button->icon().cacheKey(), multi->icon().cacheKey());

    // A change made elsewhere while stopped moves the mark.
    proxy->setData("AcquisitionMode", "SingleFrame", Feature::ValueRole);
    ASSERT_TRUE(processEventsUntil([&] { return single->isChecked(); }));
}

}  // namespace
