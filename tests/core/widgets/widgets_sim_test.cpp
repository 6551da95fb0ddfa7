// Bound controls on the simulated cameras through the real camera and proxy: values reach the
// controls from the camera, the user's input reaches the camera through the write queue, the
// access mode follows real acquisition, and the acquisition state follows "TLParamsLocked".

#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <QTest>
#include <QWidget>

#include <libkelvane/acquisition/acquisition_controller.h>
#include <libkelvane/cameras/camera_manager.h>
#include <libkelvane/cameras/camera_proxy.h>
#include <libkelvane/features/feature.h>
#include <libkelvane/widgets/acquisition_state_use_case.h>
#include <libkelvane/widgets/feature_use_cases.h>
#include <libkelvane/widgets/node_check_box.h>
#include <libkelvane/widgets/node_combo_box.h>
#include <libkelvane/widgets/node_double_spin_box.h>
#include <libkelvane/widgets/node_label.h>
#include <libkelvane/widgets/node_push_button.h>
#include <libkelvane/widgets/node_slider.h>
#include <libkelvane/widgets/node_spin_box.h>
#include <libkelvane/widgets/selector_feature_use_case.h>

#include "sim_camera_test.h"

namespace widgets_sim_test {
namespace {

using libkelvane::CameraProxy;
using libkelvane::Feature;

using kelvane_test::ProcessEventsUntil;

// Every test binds its controls first and calls select() afterwards, so the values on the controls
// arrive through the proxy's announcements. The use cases get a raw pointer to the proxy and, like
// the controls, have the form as parent. Results that cross the camera are waited for with
// ProcessEventsUntil, because they come back through the event loop.
class SimControls : public kelvane_test::SimCameraTest {
protected:
    void SetUp() override {
        // A QWidget cannot be created before the application exists, so this comes ahead of the
        // form. The proxy is built on the manager and therefore follows the base class's set-up.
        kelvane_test::EnsureApplication("core_widgets_sim_test", kelvane_test::AppKind::Widgets);
        SimCameraTest::SetUp();
        proxy = std::make_unique<CameraProxy>(manager);
        form = std::make_unique<QWidget>();
        form->resize(600, 400);
    }
    void TearDown() override {
        // The use cases die with the form. They point at the proxy, so they have to be gone before
        // the base class tears down.
        form.reset();
        SimCameraTest::TearDown();
    }
    // Reads what the proxy holds, not what a control shows, so a test can tell a value that
    // reached the feature from one that only stands in the widget.
    QVariant value(const QString& name) const { return proxy->data(name, Feature::ValueRole); }

    std::unique_ptr<QWidget> form;
};

TEST_F(SimControls, TheComboBoxShowsTheEntriesAndWritesTheChosenOne) {
    auto* useCase = new libkelvane::EnumerationFeatureUseCase(proxy.get(), "TriggerMode", form.get());
    auto* box = new libkelvane::NodeComboBox(form.get());
    box->init(useCase);
    select("40001001");
    // The combo box lists display names, here those the description gives its entry nodes.
    const QStringList symbolic = proxy->data("TriggerMode", Feature::EntrySymbolicNamesRole).toStringList();
    const QStringList display = proxy->data("TriggerMode", Feature::EntryDisplayNamesRole).toStringList();
    ASSERT_EQ(box->count(), display.size());
    ASSERT_TRUE(symbolic.contains("On"));
    // The two name lists run in parallel: the index of the symbolic "On" picks its display name.
    const QString on = display.at(symbolic.indexOf("On"));
    EXPECT_EQ(box->currentText(), proxy->data("TriggerMode", Feature::ValueTextRole).toString());
    // The mode must not be "On" yet, or the write below would change nothing that could be seen.
    EXPECT_NE(box->currentText(), on);
    EXPECT_TRUE(box->isEnabled());

    // Qt sends this signal for a choice made by the user. Emitting it by hand does not itself move
    // the selection, so the new text has to come back from the feature.
    emit box->textActivated(on);
    // The value is announced at once, its display name when the cache has read it back.
    EXPECT_TRUE(ProcessEventsUntil([&] { return value("TriggerMode").toString() == "On" && box->currentText() == on; }))
        << box->currentText().toStdString();
}

TEST_F(SimControls, TheSoftwareTriggerButtonAppearsForSoftwareTriggersAndRunsTheCommand) {
    auto* useCase = new libkelvane::CommandFeatureUseCase(proxy.get(), "TriggerSoftware", form.get());
    auto* button = new libkelvane::NodePushButton(form.get());
    button->init(useCase);
    // isVisible() is true only when the parent is shown too, so the wait for the visible button
    // further down needs the form on screen.
    form->show();
    select("40001001");
    ASSERT_TRUE(ProcessEventsUntil([&] { return button->isHidden(); })) << "trigger is off after power-on";

    proxy->setData("TriggerSource", "Software", Feature::ValueRole);
    proxy->setData("TriggerMode", "On", Feature::ValueRole);
    ASSERT_TRUE(ProcessEventsUntil([&] { return button->isVisible() && button->isEnabled(); }));

    // One triggered frame per press while acquisition runs.
    auto* controller = proxy->getAcquisitionController();
    ASSERT_NE(controller, nullptr);
    int images = 0;
    // The form is the context object: if the signal comes from another thread, the lambda is
    // queued to the form's thread, and the plain counter needs no lock.
    QObject::connect(controller, &libkelvane::AcquisitionController::imageReady, form.get(),
                     [&images](const QImage& image) { images += image.isNull() ? 0 : 1; });
    proxy->setData("AcquisitionMode", "Continuous", Feature::ValueRole);
    controller->startAcquisition();
    // The control runs its command when the button goes down; the release only brings it up again.
    // Acquisition is started first, so that the trigger has a running stream to feed.
    QTest::mousePress(button, Qt::LeftButton);
    QTest::mouseRelease(button, Qt::LeftButton);
    EXPECT_TRUE(ProcessEventsUntil([&] { return images > 0; }));
    controller->stopAcquisition();
}

TEST_F(SimControls, SpinBoxAndSliderWriteThroughTheWriteQueueAndShowTheCamerasValue) {
    auto* widthUseCase = new libkelvane::RangeFeatureUseCase(proxy.get(), "Width", form.get());
    auto* width = new libkelvane::NodeSpinBox(form.get());
    width->init(widthUseCase);
    auto* exposureUseCase = new libkelvane::LogarithmicFeatureUseCase(proxy.get(), "ExposureTime", form.get());
    auto* exposure = new libkelvane::NodeSlider(form.get());
    exposure->init(exposureUseCase);
    auto* maximum = new libkelvane::NodeLabel(form.get());
    // One use case serves two controls here, the slider and this label. The cast hands the label
    // its FeatureChangedUseCase base, and the role says which of the feature's data to show.
    maximum->init(static_cast<libkelvane::FeatureChangedUseCase*>(exposureUseCase), Feature::MaximumRole);
    select("40001001");

    EXPECT_EQ(width->value(), value("Width").toInt());
    EXPECT_EQ(width->maximum(), proxy->data("Width", Feature::MaximumRole).toInt());
    const int step = width->singleStep();
    // With an increment of 1 the step could not be told from a spin box's default step.
    ASSERT_GT(step, 1);
    width->setFocus();
    width->stepBy(-1);
    // Taken right after the step, before any event is processed, so it is the user's number that
    // the feature is then expected to reach.
    const int written = width->value();
    ASSERT_TRUE(ProcessEventsUntil([&] { return value("Width").toInt() == written; }));

    EXPECT_EQ(exposure->maximum(), 1000);
    QLocale locale = QLocale::system();
    // The expected text is built from the system locale without group separators, so the
    // comparison holds for any decimal point.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    EXPECT_EQ(maximum->text(), locale.toString(1000000.0, 'f', 2));
    // The slider has 1000 positions on a logarithmic scale, so 500 is the geometric middle of the
    // range: the square root of 10 * 1000000 is 3162.28.
    emit exposure->sliderMoved(500);
    ASSERT_TRUE(ProcessEventsUntil([&] { return std::abs(value("ExposureTime").toDouble() - 3162.28) < 0.01; }))
        << value("ExposureTime").toDouble();
    // The value read back maps to the same position again, so the handle does not jump after the
    // write.
    EXPECT_EQ(exposure->value(), 500);
}

TEST_F(SimControls, ACheckBoxAndAGainUnderItsSelectorEntryWriteTheirFeatures) {
    auto* reverseUseCase = new libkelvane::BooleanFeatureUseCase(proxy.get(), "ReverseX", form.get());
    auto* reverse = new libkelvane::NodeCheckBox(form.get());
    reverse->init(reverseUseCase);
    auto* gainUseCase = new libkelvane::SelectorFeatureUseCase(proxy.get(), "Gain", "GainSelector", "DigitalAll",
                                                               form.get());
    auto* gain = new libkelvane::NodeDoubleSpinBox(form.get());
    gain->init(gainUseCase);
    select("40001001");

    EXPECT_FALSE(reverse->isChecked());
    // click() acts like the user and emits clicked; setChecked() would only change the state.
    reverse->click();
    ASSERT_TRUE(ProcessEventsUntil([&] { return value("ReverseX").toBool(); }));
    EXPECT_TRUE(reverse->isChecked());

    EXPECT_TRUE(gain->isEnabled());
    const SelectedNodeData before = proxy->selectorData("GainSelector", "DigitalAll", "Gain");
    EXPECT_DOUBLE_EQ(gain->maximum(), before.maximum.toDouble());
    gain->setValue(2.5);
    gain->stepBy(1);  // writes 2.5 + the step under DigitalAll, whatever the selector shows
    // Read from the box rather than calculated, so that rounding to the box's decimals is already
    // included.
    const double expected = gain->value();
    ASSERT_TRUE(ProcessEventsUntil([&] {
        // Asks for the entry by name, because plain "Gain" need not belong to DigitalAll. The
        // small tolerance allows for floating-point conversion on the way.
        return std::abs(proxy->selectorData("GainSelector", "DigitalAll", "Gain").value.toDouble() - expected) < 1e-6;
    }));
}

TEST_F(SimControls, AcquisitionStateAndLockedControlsFollowRealAcquisition) {
    // Lives on the stack without a parent, so it ends with the test body, before the form and the
    // proxy.
    libkelvane::AcquisitionStateUseCase state(proxy.get(), nullptr);
    auto* width = new libkelvane::NodeSpinBox(form.get());
    width->init(new libkelvane::RangeFeatureUseCase(proxy.get(), "Width", form.get()));
    auto* chunks = new libkelvane::NodeCheckBox(form.get());
    chunks->init(new libkelvane::BooleanFeatureUseCase(proxy.get(), "ChunkModeActive", form.get()));
    select("40001001");
    EXPECT_FALSE(state.isRunning());
    EXPECT_TRUE(width->isEnabled());
    EXPECT_TRUE(chunks->isEnabled());
    int announcements = 0;
    // Connected after select(), so the announcements of the selection itself are not counted.
    QObject::connect(&state, &libkelvane::FeatureChangedUseCase::dataChanged, [&announcements] { ++announcements; });

    auto* controller = proxy->getAcquisitionController();
    ASSERT_NE(controller, nullptr);
    // The mode's write may land while acquisition runs: the write queue pauses and restarts it,
    // and the stop below must stand even when it comes during that pause.
    proxy->setData("AcquisitionMode", "Continuous", Feature::ValueRole);
    controller->startAcquisition();
    // Starting is not finished when startAcquisition() returns; the state turns only once the
    // feature's change has been announced.
    ASSERT_TRUE(ProcessEventsUntil([&] { return state.isRunning(); }));
    EXPECT_GT(announcements, 0);
    // Locked now: the width stays usable (its writes stop and restart acquisition), chunks do not.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !chunks->isEnabled(); }));
    EXPECT_TRUE(width->isEnabled());

    controller->stopAcquisition();
    // The state and the controls' access are waited for one after the other, since the test does
    // not rely on both changing in the same pass of the event loop.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !state.isRunning(); }));
    ASSERT_TRUE(ProcessEventsUntil([&] { return chunks->isEnabled(); }));
}

}  // namespace
}  // namespace widgets_sim_test
