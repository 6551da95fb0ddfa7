// The camera settings dialog bound to the real proxy with simulated cameras open: its form and
// pages, the auto-feature polling that follows the current page, and the gain rows following a
// running automatic gain through that polling.

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QLayout>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QtTest/QTest>
#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>
#include <QTimer>

#include <libkelvane/acquisition/acquisition_controller.h>
#include <libkelvane/devices/device.h>
#include <libkelvane/devices/device_node_maps.h>
#include <libkelvane/devices/node_map.h>
#include <libkelvane/widgets/node_double_spin_box.h>
#include <libkelvane/widgets/node_spin_box.h>
#include <torv/core/node_map.h>
#include <torv/core/nodes/enumeration_node.h>
#include <torv/core/nodes/float_node.h>

#include "brightness_widget.h"
#include "camera_settings_dialog.h"
#include "gain_auto_group_box.h"
#include "settings_fixture.h"
#include "settings_pages.h"

namespace camera_settings_test {
namespace {

using libkelvane::Feature;

// The real proxy, counting the feature refreshes it is asked for.
class CountingProxy : public libkelvane::CameraProxy {
public:
    using CameraProxy::CameraProxy;
    void update(const QString& name, bool recursive) override {
        if (name == QLatin1String("GainSelector") && !recursive) {
            ++gainSelectorRefreshes;
        }
        CameraProxy::update(name, recursive);
    }
    int gainSelectorRefreshes = 0;
};

class Dialog : public SettingsTest {
protected:
    void SetUp() override {
        // Adds a full mono camera (50003001) and one without a data stream (50004001).
        ::setenv("KELVANE_SIM_U3V_CONFIG", KELVANE_VARIANTS_U3V_CONFIG, 1);
        SettingsTest::SetUp();
        counting = new CountingProxy(manager);
        proxy.reset(counting);
        dialog = new CameraSettingsDialog(host.get());
        dialog->init(proxy.get());
        list = dialog->findChild<QListWidget*>("listWidget");
        stack = dialog->findChild<QStackedWidget*>("stackedWidget");
        timer = dialog->findChild<QTimer*>("autoFeaturePollingTimer");
        ASSERT_NE(timer, nullptr);
    }
    void TearDown() override {
        if (auto* controller = proxy->getAcquisitionController()) {
            controller->stopAcquisition();
        }
        SettingsTest::TearDown();
        ::unsetenv("KELVANE_SIM_U3V_CONFIG");
    }
    void setAndWait(const char* name, const char* text) {
        proxy->setData(name, text, Feature::ValueRole);
        ASSERT_TRUE(waitFor([&] { return value(name).toString() == text; })) << name << " " << text;
    }
    // Shows the page and counts the polling ticks from then on; the dialog drops every
    // connection of its timer when it stops polling, the counter's too.
    void showPage(CameraSettingsDialog::PageIndex index) {
        dialog->setPageIndex(index);
        QObject::disconnect(tickCounter);
        tickCounter = QObject::connect(timer, &QTimer::timeout, host.get(), [this] { ++ticks; });
    }
    // Runs the event loop over the given number of polling ticks.
    bool waitForTicks(int count) {
        const int until = ticks + count;
        return waitFor([&] { return ticks >= until; }, std::chrono::seconds(10));
    }

    CountingProxy* counting = nullptr;
    CameraSettingsDialog* dialog = nullptr;
    QListWidget* list = nullptr;
    QStackedWidget* stack = nullptr;
    QTimer* timer = nullptr;
    QMetaObject::Connection tickCounter;
    int ticks = 0;
};

TEST_F(Dialog, TheFormHoldsFivePagesOfGroupBoxesAndCannotBeResized) {
    EXPECT_EQ(dialog->windowTitle(), "Camera settings");
    const Qt::WindowFlags flags = dialog->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowContextHelpButtonHint));
    EXPECT_EQ(dialog->layout()->sizeConstraint(), QLayout::SetFixedSize);
    ASSERT_EQ(list->count(), 5);
    const QStringList texts = {"Speed & \nBrightness", "Size", "Color", "Display", "Trigger"};
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(list->item(row)->text(), texts.at(row));
        // Every icon comes from the plugin's own images.
        EXPECT_FALSE(list->item(row)->icon().availableSizes().isEmpty()) << row;
    }
    // The dialog has no icon of its own: it shows the application's.
    QPixmap applicationPixmap(16, 16);
    applicationPixmap.fill(Qt::red);
    QApplication::setWindowIcon(QIcon(applicationPixmap));
    EXPECT_EQ(dialog->windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());

    struct PageCase {
        const char* page;
        std::vector<const char*> boxes;
    };
    const std::vector<PageCase> pages = {
        {"SpeedBrightnessPage", {"groupBoxSpeed", "widgetBrightness", "groupBoxBrightnessAuto"}},
        {"SizePage", {"groupBoxSize", "groupBoxFormat"}},
        {"ColorPage", {"groupBoxWhiteBalanceAuto", "groupBoxBlackLevel", "groupBoxPixelFormat"}},
        {"DisplayPage",
         {"groupBoxDisplayPixelFormat", "groupBoxDisplayFps", "groupBoxDisplayTransformations",
          "groupBoxGammaCorrection"}},
        {"TriggerPage", {"widgetTrigger"}},
    };
    ASSERT_EQ(stack->count(), 5);
    for (int row = 0; row < 5; ++row) {
        QWidget* page = stack->widget(row);
        EXPECT_EQ(page->objectName(), pages[row].page);
        EXPECT_NE(qobject_cast<Page*>(page), nullptr);
        EXPECT_EQ(page->windowTitle(), "Form");
        // The page's form: its group boxes in a vertical layout, top to bottom, then a spacer
        // that takes the height left.
        auto* layout = qobject_cast<QVBoxLayout*>(page->layout());
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(layout->objectName(), "verticalLayout");
        ASSERT_EQ(layout->count(), int(pages[row].boxes.size()) + 1) << pages[row].page;
        for (std::size_t i = 0; i < pages[row].boxes.size(); ++i) {
            ASSERT_NE(layout->itemAt(int(i))->widget(), nullptr);
            EXPECT_EQ(layout->itemAt(int(i))->widget()->objectName(), pages[row].boxes[i]) << pages[row].page;
            EXPECT_EQ(layout->itemAt(int(i))->widget()->parentWidget(), page);
        }
        QSpacerItem* spacer = layout->itemAt(layout->count() - 1)->spacerItem();
        ASSERT_NE(spacer, nullptr);
        EXPECT_EQ(spacer->sizeHint(), QSize(20, 40));
        EXPECT_EQ(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    }
    static_assert(std::is_abstract<Page>::value, "a page is always one of the five");
}

TEST_F(Dialog, ThePollingTimerFollowsTheRow) {
    select("40001001");
    dialog->show();
    EXPECT_FALSE(timer->isActive());
    struct RowCase {
        int row;
        bool polling;
    };
    for (const RowCase& c : std::vector<RowCase>{{0, true}, {1, false}, {2, true}, {0, true}, {3, false},
                                                 {2, true}, {4, false}, {0, true}, {-1, false}}) {
        list->setCurrentRow(c.row);
        if (c.row >= 0) {
            EXPECT_EQ(stack->currentIndex(), c.row);
        }
        EXPECT_EQ(timer->isActive(), c.polling) << c.row;
        if (c.polling) {
            EXPECT_EQ(timer->interval(), 1000);
        }
    }
    showPage(CameraSettingsDialog::ColorPageIndex);
    EXPECT_EQ(list->currentRow(), 2);
    EXPECT_EQ(stack->currentIndex(), 2);
    EXPECT_TRUE(timer->isActive());
}

TEST_F(Dialog, OnlyOnceOrContinuousRefreshesTheGainSelectorOnEachTick) {
    select("40001001");
    setAndWait("GainAuto", "Off");
    dialog->show();
    showPage(CameraSettingsDialog::SpeedBrightnessPageIndex);
    ASSERT_TRUE(waitForTicks(2));
    EXPECT_EQ(counting->gainSelectorRefreshes, 0);
    EXPECT_TRUE(timer->isActive());

    setAndWait("GainAuto", "Continuous");
    const int ticksBefore = ticks;
    const int refreshesBefore = counting->gainSelectorRefreshes;
    ASSERT_TRUE(waitForTicks(2));
    EXPECT_EQ(counting->gainSelectorRefreshes - refreshesBefore, ticks - ticksBefore);
    EXPECT_TRUE(timer->isActive());

    // A page without polling refreshes nothing, whatever the camera does.
    showPage(CameraSettingsDialog::SizePageIndex);
    const int refreshesOnSize = counting->gainSelectorRefreshes;
    EXPECT_FALSE(timer->isActive());
    waitFor([] { return false; }, std::chrono::milliseconds(1200));
    EXPECT_EQ(counting->gainSelectorRefreshes, refreshesOnSize);
    setAndWait("GainAuto", "Off");
}

TEST_F(Dialog, AHostGainAutoOnOnceRefreshesTheGainSelectorOnEachTick) {
    select("40001001");
    // With no image coming, the host's Once never ends.
    proxy->setData("GainAutoHostEnable", true, Feature::ValueRole);
    ASSERT_TRUE(waitFor([&] { return value("GainAutoHostEnable").toBool(); }));
    setAndWait("GainAuto", "Once");
    dialog->show();
    showPage(CameraSettingsDialog::SpeedBrightnessPageIndex);
    const int refreshesBefore = counting->gainSelectorRefreshes;
    ASSERT_TRUE(waitForTicks(2));
    EXPECT_EQ(value("GainAuto").toString(), "Once");
    EXPECT_GE(counting->gainSelectorRefreshes - refreshesBefore, 2);
    EXPECT_TRUE(timer->isActive());
    setAndWait("GainAuto", "Off");
    proxy->setData("GainAutoHostEnable", false, Feature::ValueRole);
}

TEST_F(Dialog, AMonoCameraWithoutWhiteBalanceStopsTheColourPagesPollingAtTheFirstTick) {
    select("50003001");
    ASSERT_FALSE(proxy->data("BalanceWhiteAuto", Feature::ValueRole).isValid());
    ASSERT_TRUE(proxy->data("GainAuto", Feature::ValueRole).isValid());
    dialog->show();
    showPage(CameraSettingsDialog::ColorPageIndex);
    EXPECT_TRUE(timer->isActive());
    ASSERT_TRUE(waitFor([&] { return !timer->isActive(); }));

    // The speed page polls "GainAuto", which this camera has: the timer goes on.
    showPage(CameraSettingsDialog::SpeedBrightnessPageIndex);
    ASSERT_TRUE(waitForTicks(2));
    EXPECT_TRUE(timer->isActive());

    // Without a camera the first tick reads nothing and stops.
    closeCamera("50003001");
    ASSERT_TRUE(proxy->getKey().isEmpty());
    ASSERT_TRUE(waitFor([&] { return !timer->isActive(); }));
    EXPECT_EQ(counting->gainSelectorRefreshes, 0);
}

TEST_F(Dialog, ClosingStopsPollingAndReopeningOnTheSamePageLeavesItStopped) {
    select("40001001");
    showPage(CameraSettingsDialog::SpeedBrightnessPageIndex);
    dialog->show();
    ASSERT_TRUE(timer->isActive());
    ASSERT_TRUE(dialog->close());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(timer->isActive());

    showPage(CameraSettingsDialog::SpeedBrightnessPageIndex);
    dialog->show();
    EXPECT_FALSE(timer->isActive());
    const int before = ticks;
    waitFor([] { return false; }, std::chrono::milliseconds(1200));
    EXPECT_EQ(ticks, before);

    // Another page starts it again.
    showPage(CameraSettingsDialog::ColorPageIndex);
    EXPECT_TRUE(timer->isActive());
}

TEST_F(Dialog, ALanguageChangeRetranslatesTheTitleAndTheListTextsAndChangesNoDisplaySetting) {
    // Two cameras with display settings of their own; the first is selected again, so the
    // boxes show its settings.
    struct Display {
        int fps;
        int rotation;
        bool mirrorLeftRight;
        bool mirrorUpDown;
        QString output;
    };
    auto displayOf = [&](libkelvane::AcquisitionController* c) {
        return Display{c->getFps(), c->getRotation(), c->getMirrorLeftRight(), c->getMirrorUpDown(),
                       c->getCurrentOutputPixelFormat()};
    };
    std::vector<libkelvane::AcquisitionController*> controllers;
    std::vector<Display> before;
    select("40001001");
    controllers.push_back(proxy->getAcquisitionController());
    controllers.back()->setFps(15);
    controllers.back()->setRotation(90);
    controllers.back()->setMirrorLeftRight(true);
    select("50003001");
    controllers.push_back(proxy->getAcquisitionController());
    controllers.back()->setFps(50);
    controllers.back()->setRotation(270);
    controllers.back()->setMirrorUpDown(true);
    select("40001001");
    dialog->show();
    showPage(CameraSettingsDialog::DisplayPageIndex);
    QApplication::processEvents();
    for (auto* c : controllers) {
        before.push_back(displayOf(c));
    }
    auto* fps = dialog->findChild<QComboBox*>("comboBoxDisplayFramerate");
    auto* rotation = dialog->findChild<QComboBox*>("comboBoxOutputRotate");
    ASSERT_NE(fps, nullptr);
    ASSERT_NE(rotation, nullptr);
    const int fpsRow = fps->currentIndex();
    const int rotationRow = rotation->currentIndex();
    EXPECT_EQ(fps->currentText(), "15 fps");
    EXPECT_EQ(rotationRow, 1);

    MarkingTranslator translator;
    QCoreApplication::installTranslator(&translator);
    QApplication::processEvents();
    EXPECT_EQ(dialog->windowTitle(), "T:Camera settings");
    const QStringList texts = {"T:Speed & \nBrightness", "T:Size", "T:Color", "T:Display", "T:Trigger"};
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(list->item(row)->text(), texts.at(row));
        // Each page retranslates its own form.
        EXPECT_EQ(stack->widget(row)->windowTitle(), "T:Form") << row;
    }
    QCoreApplication::removeTranslator(&translator);
    QApplication::processEvents();
    EXPECT_EQ(dialog->windowTitle(), "Camera settings");
    EXPECT_EQ(list->item(0)->text(), "Speed & \nBrightness");

    // The refilled boxes show the selected camera's settings again, and no camera's changed.
    EXPECT_EQ(fps->currentIndex(), fpsRow);
    EXPECT_EQ(rotation->currentIndex(), rotationRow);
    for (std::size_t i = 0; i < controllers.size(); ++i) {
        const Display now = displayOf(controllers[i]);
        EXPECT_EQ(now.fps, before[i].fps) << i;
        EXPECT_EQ(now.rotation, before[i].rotation) << i;
        EXPECT_EQ(now.mirrorLeftRight, before[i].mirrorLeftRight) << i;
        EXPECT_EQ(now.mirrorUpDown, before[i].mirrorUpDown) << i;
        EXPECT_EQ(now.output, before[i].output) << i;
    }
}

// With the camera's own automatic gain running, the overall gain row follows the values it sets,
// once a second, through the polling's selector refresh. The camera's selector stands on another
// entry, so no other path brings the overall gain to the row.
TEST_F(Dialog, TheGainRowsFollowARunningAutomaticGain) {
    select("40001001");
    auto* row = dialog->findChild<GainAutoGroupBox*>("groupBoxGainAuto")
                    ->findChild<libkelvane::NodeDoubleSpinBox*>("doubleSpinBoxAll");
    ASSERT_NE(row, nullptr);
    setAndWait("GainAuto", "Off");
    setAndWait("GainSelector", "AnalogAll");
    setAndWait("AcquisitionMode", "Continuous");
    dialog->show();
    showPage(CameraSettingsDialog::SpeedBrightnessPageIndex);
    const double exposure = value("ExposureTime").toDouble();
    const double start = row->value();

    setAndWait("GainAuto", "Continuous");
    proxy->getAcquisitionController()->startAcquisition();
    ASSERT_TRUE(waitFor([&] { return std::abs(row->value() - start) > 0.01; })) << row->value();
    ASSERT_TRUE(waitForTicks(1));
    const double first = row->value();

    // A shorter exposure makes the camera raise its gain; the row follows.
    proxy->setData("ExposureTime", exposure / 2, Feature::ValueRole);
    ASSERT_TRUE(waitFor([&] { return std::abs(row->value() - first) > 0.01; })) << row->value();
    EXPECT_NEAR(row->value(), std::min(16.0, first * 2), 0.05);
    EXPECT_EQ(value("GainSelector").toString(), "AnalogAll");
    setAndWait("GainAuto", "Off");
}

// With the camera's own automatic exposure running, the exposure row shows the time the camera
// set, as the SDK reads it from the camera: the camera announces its change, no write of ours
// or refresh asked for brings it.
TEST_F(Dialog, TheExposureRowShowsWhatTheCamerasAutomaticExposureSets) {
    libkelvane::Camera* camera = open("40001001");
    ASSERT_NE(camera, nullptr);
    select("40001001");
    auto* row = dialog->findChild<libkelvane::NodeSpinBox*>("spinBoxExposure");
    ASSERT_NE(row, nullptr);
    setAndWait("ExposureAuto", "Off");
    setAndWait("AcquisitionMode", "Continuous");
    proxy->setData("ExposureTime", 10000.0, Feature::ValueRole);
    dialog->show();
    showPage(CameraSettingsDialog::SpeedBrightnessPageIndex);
    ASSERT_TRUE(waitFor([&] { return row->value() == 10000; })) << row->value();

    setAndWait("ExposureAuto", "Continuous");
    proxy->getAcquisitionController()->startAcquisition();
    ASSERT_TRUE(waitFor([&] { return row->value() != 10000; })) << row->value();
    auto map = camera->getDevice()->getNodeMaps()->getRemoteDeviceNodeMap()->getSource();
    auto exposure = map->FindNode<torv::core::nodes::FloatNode>("ExposureTime");
    const double held = exposure->Value(torv::core::nodes::NodeCacheUsePolicy::BypassCache);
    EXPECT_NE(held, 10000.0);
    EXPECT_TRUE(waitFor([&] { return row->value() == std::lround(held); })) << row->value() << " " << held;

    // A higher overall gain, set past the dialog, makes the camera shorten its exposure while
    // it runs: nothing of the dialog's own doing brings the new time.
    {
        torv::core::NodeMap::ScopedNodeMapLock lock(map);
        map->FindNode<torv::core::nodes::EnumerationNode>("GainSelector")->SetCurrentEntry(std::string("All"));
        map->FindNode<torv::core::nodes::FloatNode>("Gain")->SetValue(2.0);
    }
    ASSERT_TRUE(waitFor([&] { return row->value() != std::lround(held); })) << row->value();
    const double shorter = exposure->Value(torv::core::nodes::NodeCacheUsePolicy::BypassCache);
    EXPECT_NEAR(shorter, held / 2, 0.01);
    EXPECT_TRUE(waitFor([&] { return row->value() == std::lround(shorter); })) << row->value() << " " << shorter;
    EXPECT_TRUE(waitFor([&] { return std::abs(value("ExposureTime").toDouble() - shorter) < 1e-6; }));
    setAndWait("ExposureAuto", "Off");
}

// A row the user only clicked into keeps following what the camera sets by itself, and leaving
// it writes nothing: the camera keeps its own value, not the one the row showed at the click.
TEST_F(Dialog, AFocusedRowNobodyEditedFollowsTheCameraAndLeavingItWritesNothing) {
    libkelvane::Camera* camera = open("40001001");
    ASSERT_NE(camera, nullptr);
    select("40001001");
    auto* row = dialog->findChild<libkelvane::NodeSpinBox*>("spinBoxExposure");
    ASSERT_NE(row, nullptr);
    setAndWait("ExposureAuto", "Off");
    setAndWait("GainAuto", "Off");
    setAndWait("AcquisitionMode", "Continuous");
    proxy->setData("ExposureTime", 10000.0, Feature::ValueRole);
    dialog->show();
    QApplication::setActiveWindow(dialog);
    showPage(CameraSettingsDialog::SpeedBrightnessPageIndex);
    ASSERT_TRUE(waitFor([&] { return row->value() == 10000; })) << row->value();
    auto map = camera->getDevice()->getNodeMaps()->getRemoteDeviceNodeMap()->getSource();
    auto exposure = map->FindNode<torv::core::nodes::FloatNode>("ExposureTime");
    auto held = [&] { return exposure->Value(torv::core::nodes::NodeCacheUsePolicy::BypassCache); };
    auto setOverallGain = [&](double gain) {
        torv::core::NodeMap::ScopedNodeMapLock lock(map);
        map->FindNode<torv::core::nodes::EnumerationNode>("GainSelector")->SetCurrentEntry(std::string("All"));
        map->FindNode<torv::core::nodes::FloatNode>("Gain")->SetValue(gain);
    };
    setOverallGain(1.0);
    setAndWait("ExposureAuto", "Continuous");
    proxy->getAcquisitionController()->startAcquisition();
    ASSERT_TRUE(waitFor([&] { return row->value() != 10000; })) << row->value();

    QTest::mouseClick(row->findChild<QLineEdit*>(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return row->hasFocus(); }));
    // A higher gain set past the dialog: the camera shortens its exposure twice by itself.
    for (const double gain : {2.0, 4.0}) {
        const double before = held();
        setOverallGain(gain);
        ASSERT_TRUE(waitFor([&] { return held() != before; }));
        EXPECT_TRUE(waitFor([&] { return row->value() == std::lround(held()); })) << row->value() << " " << held();
    }
    proxy->getAcquisitionController()->stopAcquisition();
    setAndWait("ExposureAuto", "Off");
    const double kept = held();
    QTest::keyClick(row, Qt::Key_Tab);
    EXPECT_FALSE(row->hasFocus());
    waitFor([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_DOUBLE_EQ(held(), kept) << "leaving a row nobody edited wrote to the camera";
}

}  // namespace
}  // namespace camera_settings_test
