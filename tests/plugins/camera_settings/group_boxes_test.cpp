// The size, black level, pixel format, format, speed and trigger forms against the simulated
// cameras through the real camera, camera manager and proxy: forms as given, enabling as the
// access-mode watchers decide it per camera, writes and follow-ups, and retranslation.

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <libkelvane/acquisition/acquisition_controller.h>
#include <libkelvane/widgets/node_check_box.h>
#include <libkelvane/widgets/node_combo_box.h>
#include <libkelvane/widgets/node_double_spin_box.h>
#include <libkelvane/widgets/node_label.h>
#include <libkelvane/widgets/node_push_button.h>
#include <libkelvane/widgets/node_slider.h>
#include <libkelvane/widgets/node_spin_box.h>

#include "black_level_group_box.h"
#include "format_group_box.h"
#include "pixel_format_group_box.h"
#include "settings_fixture.h"
#include "size_group_box.h"
#include "speed_group_box.h"
#include "trigger_widget.h"

namespace camera_settings_test {
namespace {

using libkelvane::Feature;

// Every form on one shown top-level widget, bound to the proxy.
class GroupBoxes : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        auto* layout = new QVBoxLayout(host.get());
        size = new SizeGroupBox(host.get());
        format = new FormatGroupBox(host.get());
        speed = new SpeedGroupBox(host.get());
        blackLevel = new BlackLevelGroupBox(host.get());
        pixelFormat = new PixelFormatGroupBox(host.get());
        trigger = new TriggerWidget(host.get());
        for (QWidget* w : std::vector<QWidget*>{size, format, speed, blackLevel, pixelFormat, trigger}) {
            layout->addWidget(w);
        }
        size->init(proxy.get());
        format->init(proxy.get());
        speed->init(proxy.get());
        blackLevel->init(proxy.get());
        pixelFormat->init(proxy.get());
        trigger->init(proxy.get());
        host->show();
    }
    bool enabled(const char* name) const {
        auto* w = host->findChild<QWidget*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w != nullptr && w->isEnabled();
    }

    SizeGroupBox* size = nullptr;
    FormatGroupBox* format = nullptr;
    SpeedGroupBox* speed = nullptr;
    BlackLevelGroupBox* blackLevel = nullptr;
    PixelFormatGroupBox* pixelFormat = nullptr;
    TriggerWidget* trigger = nullptr;
};

// The focus chain from the first widget, as long as the expected one.
QStringList focusChain(QWidget* first, int length) {
    QStringList names;
    QWidget* w = first;
    for (int i = 0; i < length && w != nullptr; ++i) {
        names << w->objectName();
        w = w->nextInFocusChain();
        // The line edits inside spin boxes are no stops of their own.
        while (w != nullptr && (w->focusPolicy() == Qt::NoFocus || w->objectName().startsWith("qt_")) && w != first) {
            w = w->nextInFocusChain();
        }
    }
    return names;
}

TEST_F(GroupBoxes, FormsHoldTheirNamesTextsAndTabOrders) {
    EXPECT_EQ(size->objectName(), "SizeGroupBox");
    EXPECT_EQ(size->title(), "Size");
    EXPECT_EQ(child<QLabel>("labelOffsetX")->text(), "Left:");
    EXPECT_EQ(child<QLabel>("labelOffsetY")->text(), "Top:");
    EXPECT_EQ(child<libkelvane::NodeLabel>("labelWidthMin")->text(), "0");
    EXPECT_EQ(child<libkelvane::NodeLabel>("labelHeightMax")->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(focusChain(child<QWidget>("spinBoxWidth"), 8),
              (QStringList{"spinBoxWidth", "sliderWidth", "spinBoxHeight", "sliderHeight", "spinBoxOffsetX",
                           "sliderOffsetX", "spinBoxOffsetY", "sliderOffsetY"}));

    EXPECT_EQ(blackLevel->title(), "Black level");
    EXPECT_EQ(child<libkelvane::NodeDoubleSpinBox>("doubleSpinBoxBlackLevel")->suffix(), " DN");
    EXPECT_EQ(focusChain(child<QWidget>("comboBoxBlackLevelSelector"), 3),
              (QStringList{"comboBoxBlackLevelSelector", "doubleSpinBoxBlackLevel", "sliderBlackLevel"}));
    EXPECT_EQ(pixelFormat->title(), "Pixel Format");
    EXPECT_NE(child<libkelvane::NodeComboBox>("comboBoxInputPixelFormats"), nullptr);

    EXPECT_EQ(format->title(), "Format");
    EXPECT_EQ(child<libkelvane::NodeCheckBox>("checkBoxReverseX")->text(), "ReverseX (Mirror Left-Right)");
    EXPECT_EQ(child<libkelvane::NodeCheckBox>("checkBoxReverseY")->text(), "ReverseY (Mirror Up-Down)");
    EXPECT_EQ(focusChain(child<QWidget>("doubleSpinBoxBinningHorizontal"), 10),
              (QStringList{"doubleSpinBoxBinningHorizontal", "doubleSpinBoxBinningVertical",
                           "comboBoxBinningHorizontalMode", "comboBoxBinningVerticalMode",
                           "doubleSpinBoxDecimationHorizontal", "doubleSpinBoxDecimationVertical",
                           "comboBoxDecimationHorizontalMode", "comboBoxDecimationVerticalMode", "checkBoxReverseX",
                           "checkBoxReverseY"}));

    EXPECT_EQ(speed->title(), "Speed");
    EXPECT_EQ(child<libkelvane::NodeDoubleSpinBox>("doubleSpinBoxFramerate")->suffix(), " fps");
    EXPECT_TRUE(child<libkelvane::NodeCheckBox>("checkBoxFramerateAuto")->isHidden());
    EXPECT_EQ(focusChain(child<QWidget>("doubleSpinBoxFramerate"), 2),
              (QStringList{"doubleSpinBoxFramerate", "sliderFramerate"}));

    EXPECT_EQ(child<QGroupBox>("groupBoxInput")->title(), "Input");
    EXPECT_EQ(child<libkelvane::NodeSpinBox>("spinBoxTriggerDelay")->suffix(), QString::fromUtf8(" µs"));
    EXPECT_TRUE(child<libkelvane::NodeSpinBox>("spinBoxTriggerDelay")->isGroupSeparatorShown());
    EXPECT_EQ(child<libkelvane::NodeSpinBox>("spinBoxFrameCount")->value(), 1);
    EXPECT_TRUE(child<QLabel>("labelTriggerOverlap")->isHidden());
    EXPECT_TRUE(child<libkelvane::NodeComboBox>("comboBoxTriggerOverlap")->isHidden());
    EXPECT_FALSE(child<libkelvane::NodePushButton>("pushButtonTriggerSoftware")->isEnabled());
    EXPECT_EQ(focusChain(child<QWidget>("comboBoxAcquisitionMode"), 2),
              (QStringList{"comboBoxAcquisitionMode", "spinBoxFrameCount"}));
}

struct CameraKind {
    const char* serial;
    std::vector<const char*> disabled;
};

TEST_F(GroupBoxes, EachCameraKindEnablesWhatItHas) {
    const std::vector<const char*> everything = {
        "sliderWidth", "spinBoxWidth", "spinBoxOffsetY", "labelWidthMax", "comboBoxBlackLevelSelector",
        "sliderBlackLevel", "doubleSpinBoxBlackLevel", "comboBoxInputPixelFormats", "doubleSpinBoxBinningHorizontal",
        "comboBoxBinningVerticalMode", "doubleSpinBoxDecimationVertical", "checkBoxReverseX", "sliderFramerate",
        "doubleSpinBoxFramerate", "comboBoxTriggerSelector", "comboBoxTriggerMode", "comboBoxTriggerSource",
        "sliderTriggerDelay", "comboBoxAcquisitionMode"};
    const std::vector<CameraKind> kinds = {
        {"40001001", {}},
        {"40001002",
         {"doubleSpinBoxBinningHorizontal", "comboBoxBinningVerticalMode", "doubleSpinBoxDecimationVertical",
          "checkBoxReverseX", "comboBoxTriggerSelector", "comboBoxTriggerMode", "comboBoxTriggerSource",
          "sliderTriggerDelay", "comboBoxBlackLevelSelector", "sliderBlackLevel", "doubleSpinBoxBlackLevel"}},
        {"HO0042", {"comboBoxBlackLevelSelector"}},
    };
    for (const CameraKind& kind : kinds) {
        SCOPED_TRACE(kind.serial);
        select(kind.serial);
        ASSERT_TRUE(waitFor([&] { return !child<QComboBox>("comboBoxInputPixelFormats")->currentText().isEmpty(); }));
        for (const char* name : everything) {
            const bool off = std::find_if(kind.disabled.begin(), kind.disabled.end(), [&](const char* d) {
                                 return QString::fromLatin1(d) == QString::fromLatin1(name);
                             }) != kind.disabled.end();
            EXPECT_EQ(enabled(name), !off) << name;
        }
    }
    // No camera: every bound widget disabled.
    for (const CameraKind& kind : kinds) {
        closeCamera(kind.serial);
    }
    ASSERT_TRUE(proxy->getKey().isEmpty());
    EXPECT_FALSE(enabled("spinBoxWidth"));
    EXPECT_FALSE(enabled("comboBoxInputPixelFormats"));
    EXPECT_FALSE(enabled("comboBoxTriggerMode"));
}

TEST_F(GroupBoxes, InputIsClampedAndChangesElsewhereShowInBothWidgetsOfTheRow) {
    select("40001001");
    auto* spinBox = child<libkelvane::NodeSpinBox>("spinBoxWidth");
    auto* slider = child<libkelvane::NodeSlider>("sliderWidth");
    const int maximum = proxy->data("Width", Feature::MaximumRole).toInt();
    EXPECT_EQ(child<QLabel>("labelWidthMax")->text(), QString::number(maximum));

    // A value past the range is written as the maximum.
    spinBox->setFocus();
    spinBox->selectAll();
    QTest::keyClicks(spinBox, QString::number(maximum + 1000));
    QTest::keyClick(spinBox, Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return value("Width").toInt() == maximum; })) << value("Width").toInt();

    // Written elsewhere: both widgets follow.
    const int increment = proxy->data("Width", Feature::IncrementRole).toInt();
    const int width = maximum / 2 / increment * increment;
    proxy->setData("Width", width, Feature::ValueRole);
    EXPECT_TRUE(waitFor([&] { return spinBox->value() == width; })) << spinBox->value();
    EXPECT_TRUE(waitFor([&] { return slider->value() * increment == width || slider->value() == width; }));

    // The slider writes too.
    auto* blackSlider = child<libkelvane::NodeSlider>("sliderBlackLevel");
    auto* blackSpin = child<libkelvane::NodeDoubleSpinBox>("doubleSpinBoxBlackLevel");
    emit blackSlider->sliderMoved(blackSlider->maximum());
    EXPECT_TRUE(waitFor([&] {
        return std::abs(value("BlackLevel").toDouble() - proxy->data("BlackLevel", Feature::MaximumRole).toDouble()) < 1e-6;
    })) << value("BlackLevel").toDouble();
    EXPECT_TRUE(waitFor([&] { return std::abs(blackSpin->value() - value("BlackLevel").toDouble()) < 1e-6; }));

    // Binning changes the width range; the size row follows through its own bindings.
    child<libkelvane::NodeCheckBox>("checkBoxReverseX")->click();
    EXPECT_TRUE(waitFor([&] { return value("ReverseX").toBool(); }));
    proxy->setData("ReverseX", false, Feature::ValueRole);
    EXPECT_TRUE(waitFor([&] { return !child<libkelvane::NodeCheckBox>("checkBoxReverseX")->isChecked(); }));
}

TEST_F(GroupBoxes, ThePixelFormatBoxRefillsPerCameraAndKeepsItsEntriesWithoutOne) {
    auto* box = child<libkelvane::NodeComboBox>("comboBoxInputPixelFormats");
    for (const char* serial : {"40001001", "40001002", "50002001"}) {
        SCOPED_TRACE(serial);
        select(serial);
        const QStringList names = proxy->data("PixelFormat", Feature::EntryDisplayNamesRole).toStringList();
        ASSERT_TRUE(waitFor([&] {
            QStringList shown;
            for (int i = 0; i < box->count(); ++i) shown << box->itemText(i);
            return shown == names && box->currentText() == proxy->data("PixelFormat", Feature::ValueTextRole).toString();
        }));
        // Display names, not the symbolic ones.
        EXPECT_NE(box->currentText(), value("PixelFormat").toString());
    }
    const int count = box->count();
    for (const char* serial : {"40001001", "40001002", "50002001"}) {
        closeCamera(serial);
    }
    ASSERT_TRUE(proxy->getKey().isEmpty());
    QApplication::processEvents();
    EXPECT_EQ(box->count(), count);
    EXPECT_FALSE(box->isEnabled());
}

TEST_F(GroupBoxes, LockedFeaturesKeepTheirWidgetsEnabledDuringAcquisition) {
    select("40001001");
    auto* controller = proxy->getAcquisitionController();
    ASSERT_NE(controller, nullptr);
    proxy->setData("AcquisitionMode", "Continuous", Feature::ValueRole);
    controller->startAcquisition();
    ASSERT_TRUE(waitFor([&] { return proxy->data("TLParamsLocked", Feature::ValueRole).toInt() == 1; }));
    ASSERT_TRUE(waitFor([&] { return !proxy->data("Width", Feature::WriteableRole).toBool(); }));
    QApplication::processEvents();
    for (const char* name : {"spinBoxWidth", "sliderHeight", "comboBoxInputPixelFormats",
                             "doubleSpinBoxBinningHorizontal", "comboBoxBinningHorizontalMode"}) {
        EXPECT_TRUE(enabled(name)) << name;
    }
    controller->stopAcquisition();
}

TEST_F(GroupBoxes, TriggerModeSourceAndAcquisitionModeDecideTheTriggerRows) {
    select("40001001");
    auto* button = child<libkelvane::NodePushButton>("pushButtonTriggerSoftware");
    proxy->setData("TriggerSelector", "FrameStart", Feature::ValueRole);
    proxy->setData("TriggerMode", "Off", Feature::ValueRole);
    ASSERT_TRUE(waitFor([&] { return enabled("sliderFramerate") && button->isHidden(); }));

    proxy->setData("TriggerMode", "On", Feature::ValueRole);
    proxy->setData("TriggerSource", "Line0", Feature::ValueRole);
    ASSERT_TRUE(waitFor([&] { return !enabled("sliderFramerate") && !enabled("doubleSpinBoxFramerate"); }));
    EXPECT_TRUE(button->isHidden());
    proxy->setData("TriggerSource", "Software", Feature::ValueRole);
    ASSERT_TRUE(waitFor([&] { return button->isVisible() && button->isEnabled(); }));

    // One press during triggered acquisition: one frame.
    auto* controller = proxy->getAcquisitionController();
    int images = 0;
    QObject::connect(controller, &libkelvane::AcquisitionController::imageReady, host.get(),
                     [&images](const QImage& image) { images += image.isNull() ? 0 : 1; });
    proxy->setData("AcquisitionMode", "Continuous", Feature::ValueRole);
    controller->startAcquisition();
    ASSERT_TRUE(waitFor([&] { return proxy->data("TLParamsLocked", Feature::ValueRole).toInt() == 1; }));
    QTest::mousePress(button, Qt::LeftButton);
    QTest::mouseRelease(button, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return images > 0; }));
    waitFor([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(images, 1);
    controller->stopAcquisition();

    proxy->setData("TriggerMode", "Off", Feature::ValueRole);
    ASSERT_TRUE(waitFor([&] { return button->isHidden() && !button->isEnabled() && enabled("sliderFramerate"); }));

    // The frame count follows the acquisition mode.
    for (const char* mode : {"MultiFrame", "SingleFrame", "Continuous"}) {
        proxy->setData("AcquisitionMode", mode, Feature::ValueRole);
        const bool multi = QString::fromLatin1(mode) == "MultiFrame";
        EXPECT_TRUE(waitFor([&] { return enabled("spinBoxFrameCount") == multi; })) << mode;
    }
}

TEST_F(GroupBoxes, ACameraWithoutMultiFrameOffersNoEnabledFrameCount) {
    select("50002001");
    ASSERT_FALSE(proxy->data("AcquisitionMode", Feature::EntrySymbolicNamesRole).toStringList().contains("MultiFrame"));
    auto* mode = child<QComboBox>("comboBoxAcquisitionMode");
    ASSERT_TRUE(waitFor([&] { return mode->count() > 0; }));
    EXPECT_FALSE(enabled("spinBoxFrameCount"));
}

TEST_F(GroupBoxes, ALanguageChangeRetranslatesAndKeepsTheHiddenRowsHidden) {
    select("40001001");
    ASSERT_TRUE(waitFor([&] { return child<QLabel>("labelWidthMax")->text() != "0"; }));
    MarkingTranslator translator;
    QCoreApplication::installTranslator(&translator);  // sends LanguageChange to every widget
    QApplication::processEvents();
    EXPECT_EQ(size->title(), "T:Size");
    EXPECT_EQ(child<QLabel>("labelWidth")->text(), "T:Width:");
    EXPECT_EQ(child<QLabel>("labelWidthMax")->text(), "T:0");
    EXPECT_EQ(blackLevel->title(), "T:Black level");
    EXPECT_EQ(child<libkelvane::NodeDoubleSpinBox>("doubleSpinBoxBlackLevel")->suffix(), "T: DN");
    EXPECT_EQ(pixelFormat->title(), "T:Pixel Format");
    EXPECT_EQ(format->title(), "T:Format");
    EXPECT_EQ(child<QLabel>("labelMirror")->text(), "T:Mirror:");
    EXPECT_EQ(speed->title(), "T:Speed");
    EXPECT_EQ(child<libkelvane::NodeDoubleSpinBox>("doubleSpinBoxFramerate")->suffix(), "T: fps");
    EXPECT_EQ(child<QLabel>("labelFramerateMin")->text(), "T:0");
    EXPECT_EQ(child<libkelvane::NodeCheckBox>("checkBoxFramerateAuto")->text(), "T:Auto");
    EXPECT_EQ(child<QGroupBox>("groupBoxTrigger")->title(), "T:Trigger");
    EXPECT_EQ(child<libkelvane::NodeSpinBox>("spinBoxTriggerDelay")->suffix(), QString::fromUtf8("T: µs"));
    EXPECT_EQ(child<QLabel>("labelTriggerDelayMin")->text(), "T:0");
    EXPECT_EQ(child<libkelvane::NodePushButton>("pushButtonTriggerSoftware")->text(), "T:SW Trigger");
    EXPECT_TRUE(child<libkelvane::NodeCheckBox>("checkBoxFramerateAuto")->isHidden());
    EXPECT_TRUE(child<QLabel>("labelTriggerOverlap")->isHidden());
    EXPECT_TRUE(child<QComboBox>("comboBoxTriggerOverlap")->isHidden());
    QCoreApplication::removeTranslator(&translator);
}

}  // namespace
}  // namespace camera_settings_test
