// The bound controls over table cameras behind the real proxy: the slider in units of the
// increment, held updates and its writes, the spin boxes' rounding and editing, the check box
// that never echoes, the combo box, the push button and the label's formats.

#include <cmath>

#include <gtest/gtest.h>

#include <QLocale>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include <libkelvane/widgets/feature_use_cases.h>
#include <libkelvane/widgets/node_check_box.h>
#include <libkelvane/widgets/node_combo_box.h>
#include <libkelvane/widgets/node_double_spin_box.h>
#include <libkelvane/widgets/node_label.h>
#include <libkelvane/widgets/node_push_button.h>
#include <libkelvane/widgets/node_slider.h>
#include <libkelvane/widgets/node_spin_box.h>
#include <libkelvane/widgets/selector_feature_use_case.h>

#include <libkelvane/features/feature_meta_types.h>

#include "table_camera.h"

namespace widgets_test {
namespace {

using libkelvane::NodeSlider;
using libkelvane::RangeFeatureUseCase;
using torv::core::nodes::NodeType;

// The roles of a complete number feature. Announcing them together lets a control take its range,
// step and value from one update.
const QVector<int> kRange{Feature::MinimumRole, Feature::MaximumRole, Feature::IncrementRole, Feature::ValueRole};

// Common ground for the tests: a table camera "A" behind the proxy, selected from the start. A
// test gives the camera features, announces changes as a device would, acts on the control like a
// user, and then compares camera->writes with what should have been sent. A write is recorded but
// does not change the feature's value, so a control's return to the last announced value can be
// seen.
class Controls : public ::testing::Test {
protected:
    void SetUp() override {
        camera = fixture.select("A");
        form = std::make_unique<QWidget>();
        form->resize(400, 300);
    }
    // The use cases on the form hold a raw pointer to the fixture's proxy and so go first.
    void TearDown() override { form.reset(); }

    // A number feature with its range, announced with every role.
    void number(const QString& name, NodeType type, QVariant min, QVariant max, QVariant inc, QVariant value) {
        // The feature is complete before it is announced. Controls bound earlier, as in most
        // tests, learn their range and value from that announcement.
        camera->addFeature(name, type,
                           {{Feature::MinimumRole, min}, {Feature::MaximumRole, max}, {Feature::IncrementRole, inc},
                            {Feature::ValueRole, value}});
        camera->announce(name, kRange);
    }
    QList<double> writtenValues() const {
        QList<double> values;
        for (const Write& w : camera->writes) {
            values << w.value.toDouble();
        }
        return values;
    }
    // Shows the form and gives the widget the keyboard focus.
    void focus(QWidget* widget) {
        form->show();
        QApplication::setActiveWindow(form.get());
        widget->setFocus();
        // A widget has the focus only while its window is active, and activation goes through the
        // event loop. A failed ASSERT leaves this helper only, not the test that called it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        ASSERT_TRUE(widget->hasFocus());
    }

    TableFixture fixture;
    TableCamera* camera = nullptr;
    std::unique_ptr<QWidget> form;
};

// ---------------------------------------------------------------------------------------------

class Slider : public Controls {
protected:
    // Binds before the feature exists, so range and position must come from the later
    // announcement. The form owns both the use case and the slider.
    NodeSlider* bind(const QString& name) {
        useCase = new RangeFeatureUseCase(fixture.proxy.get(), name, form.get());
        auto* slider = new NodeSlider(form.get());
        slider->setOrientation(Qt::Horizontal);
        // The fixed width gives mouse tests a known relation between pixel and position.
        slider->setGeometry(0, 0, 201, 20);
        slider->init(useCase);
        return slider;
    }
    RangeFeatureUseCase* useCase = nullptr;
};

TEST_F(Slider, WorksInUnitsOfTheIncrement) {
    NodeSlider* slider = bind("Width");
    // In units of 8 the range 0 to 4000 becomes positions 0 to 500, and the value 800 becomes
    // position 100.
    number("Width", NodeType::Integer, qlonglong(0), qlonglong(4000), qlonglong(8), qlonglong(800));
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 500);
    EXPECT_EQ(slider->singleStep(), 1);
    EXPECT_EQ(slider->value(), 100);

    // The signal stands for a drag by the user. Position 13 is written as 13 * 8 = 104, and the
    // handle stays at 13 without waiting for the feature.
    emit slider->sliderMoved(13);
    EXPECT_EQ(slider->value(), 13);
    EXPECT_EQ(writtenValues(), QList<double>({104.0}));
}

// The first row holds the feature's numbers, the second what the slider must make of them.
// Positions count increments, so they are int while the feature's numbers are double.
struct SliderNumbers {
    double min, max, inc, value;
    int minimum, maximum, step, position;
};

// Controls already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SliderArithmetic : public Slider, public ::testing::WithParamInterface<SliderNumbers> {};

TEST_P(SliderArithmetic, PositionsAreNearestStepsWithinInt) {
    const SliderNumbers n = GetParam();
    // A new slider for each row, so the rows with an unusable increment start from the units of a
    // slider that has had no other feature.
    NodeSlider* slider = bind("Gain");
    number("Gain", NodeType::Float, n.min, n.max, n.inc, n.value);
    EXPECT_EQ(slider->minimum(), n.minimum);
    EXPECT_EQ(slider->maximum(), n.maximum);
    EXPECT_EQ(slider->singleStep(), n.step);
    EXPECT_EQ(slider->value(), n.position);
}

// A position is the value divided by the increment: 5.0 / 0.01 is 500. A part step at the top
// counts as a whole one, so 100 / 49 = 2.04 gives a maximum of 3 and the end of the range stays
// within reach. 1e12 / 0.01 is far outside int and stops at its limit. The lowest int is written
// as a difference because 2147483648 is no int literal. In the last two rows the unit stays 1, so
// 4.0 is position 4.
INSTANTIATE_TEST_SUITE_P(
    Table, SliderArithmetic,
    ::testing::Values(
        // 0.29 * 100 is 28.999...: still position 29; 0.3 * 100 is no 31 at the top.
        SliderNumbers{0.0, 0.3, 0.01, 0.29, 0, 30, 1, 29},
        SliderNumbers{0.0, 100.0, 49.0, 49.0, 0, 3, 1, 1},
        // A maximum far beyond int is clamped.
        SliderNumbers{0.0, 1e12, 0.01, 5.0, 0, 2147483647, 1, 500},
        SliderNumbers{-1e12, 0.0, 0.01, 0.0, -2147483647 - 1, 0, 1, 0},
        // An increment of 0 or below keeps the units the slider had.
        SliderNumbers{0.0, 10.0, 0.0, 4.0, 0, 10, 0, 4},
        SliderNumbers{0.0, 10.0, -1.0, 4.0, 0, 10, 0, 4}));

TEST_F(Slider, UpdatesWhileTheHandleIsHeldWaitForTheRelease) {
    NodeSlider* slider = bind("Width");
    number("Width", NodeType::Integer, qlonglong(0), qlonglong(1000), qlonglong(1), qlonglong(100));
    // Puts the slider in the state of a held handle without needing mouse events or a visible
    // window.
    slider->setSliderDown(true);
    // Both the range and the value change, since either one would move the handle under the user's
    // hand.
    camera->change("Width", {{Feature::MaximumRole, qlonglong(500)}, {Feature::ValueRole, qlonglong(300)}});
    EXPECT_EQ(slider->maximum(), 1000);
    EXPECT_EQ(slider->value(), 100);

    // Dragging writes once at every move.
    emit slider->sliderMoved(40);
    emit slider->sliderMoved(41);
    slider->setSliderDown(false);  // emits sliderReleased
    // The release catches up with what was held back: the maximum of 500 and the value 300. The
    // dragged 41 gives way, because the feature never announced it.
    EXPECT_EQ(slider->maximum(), 500);
    EXPECT_EQ(slider->value(), 300);
    EXPECT_EQ(writtenValues(), QList<double>({40.0, 41.0}));  // the release writes nothing
}

TEST_F(Slider, AClickBesideTheHandleAWheelTurnAndAnArrowKeyReleaseWrite) {
    NodeSlider* slider = bind("Width");
    number("Width", NodeType::Integer, qlonglong(0), qlonglong(100), qlonglong(1), qlonglong(0));
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));

    // The slider is 201 pixels wide for 100 positions, so x = 50 is 24.88 and rounds to 25. The
    // click jumps there directly instead of moving by a page.
    QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(50, 10));
    ASSERT_FALSE(camera->writes.empty());
    EXPECT_EQ(camera->writes.back().value.toDouble(), 25.0);  // 50 / 201 * 100
    EXPECT_EQ(slider->value(), 25);

    // A click on the current value writes nothing of its own.
    camera->writes.clear();
    // Puts the handle where the click will land, so that the release finds nothing to change.
    // Setting the value from the program writes nothing either, as the empty list below shows.
    slider->setValue(25);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(50, 10), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(slider, &release);
    EXPECT_TRUE(camera->writes.empty());

    // Sends one wheel event with the given angle; 120 is one notch of an ordinary wheel. The pixel
    // delta stays empty, as with a mouse that reports notches only.
    const auto wheel = [slider](int delta) {
        QWheelEvent event(QPointF(50, 10), slider->mapToGlobal(QPoint(50, 10)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(slider, &event);
    };
    camera->writes.clear();
    slider->setValue(25);
    // One notch is exactly one position, 25 to 26. The handle is put back to 25 before the next
    // turn, so each direction is measured from the same place.
    wheel(120);
    ASSERT_EQ(camera->writes.size(), 1U);
    EXPECT_EQ(camera->writes[0].value.toDouble(), 26.0);
    slider->setValue(25);
    wheel(-120);
    ASSERT_EQ(camera->writes.size(), 2U);
    EXPECT_EQ(camera->writes[1].value.toDouble(), 24.0);

    camera->writes.clear();
    slider->setValue(25);
    // Only releases are sent, without a press, so the step and its write both come from the
    // handling of the release: 25 + 1 and, after the reset, 25 - 1.
    QTest::keyRelease(slider, Qt::Key_Right);
    slider->setValue(25);
    QTest::keyRelease(slider, Qt::Key_Left);
    QTest::keyRelease(slider, Qt::Key_Up);  // not an arrow of a horizontal slider
    EXPECT_EQ(writtenValues(), QList<double>({26.0, 24.0}));
}

TEST_F(Slider, ALogarithmicUseCaseMovesInSteps) {
    auto* logarithmic = new libkelvane::LogarithmicFeatureUseCase(fixture.proxy.get(), "ExposureTime", form.get());
    auto* slider = new NodeSlider(form.get());
    slider->init(logarithmic);
    number("ExposureTime", NodeType::Float, 10.0, 1e6, 0.01, 100.0);
    // The slider has 1000 positions whatever the increment. From 10 to 1e6 is five decades, hence
    // 200 positions for each: 100 is one decade up, position 200, and position 500 is 10 * 10^2.5
    // = 3162.28.
    EXPECT_EQ(slider->maximum(), 1000);
    EXPECT_EQ(slider->singleStep(), 1);
    EXPECT_EQ(slider->value(), 200);
    emit slider->sliderMoved(500);
    ASSERT_EQ(camera->writes.size(), 1U);
    EXPECT_NEAR(camera->writes[0].value.toDouble(), 3162.28, 0.01);
}

// ---------------------------------------------------------------------------------------------

struct Typed {
    // Typed key by key into the box, in place of the number it shows.
    QString text;
    double written;  // NAN: nothing written
};

class SpinBoxRounding : public Controls, public ::testing::WithParamInterface<Typed> {};

TEST_P(SpinBoxRounding, EnterWritesTheNearestMultipleOfTheStep) {
    auto* useCase = new RangeFeatureUseCase(fixture.proxy.get(), "OffsetX", form.get());
    auto* box = new libkelvane::NodeSpinBox(form.get());
    box->init(useCase);
    number("OffsetX", NodeType::Integer, qlonglong(-100), qlonglong(100), qlonglong(10), qlonglong(0));
    focus(box);
    // With everything selected, the first key replaces the shown 0 instead of being added to it.
    box->selectAll();
    QTest::keyClicks(box, GetParam().text);
    QTest::keyClick(box, Qt::Key_Enter);
    // NAN is not equal even to itself, so the mark for "nothing written" needs isnan().
    if (std::isnan(GetParam().written)) {
        EXPECT_TRUE(camera->writes.empty());
    } else {
        // Exactly one write: the 1 on the way to 14 must not be sent, only what stands there at
        // Enter.
        EXPECT_EQ(writtenValues(), QList<double>({GetParam().written}));
        EXPECT_EQ(camera->writes[0].value.userType(), QMetaType::Double);  // clamped writes go as double
    }
    // Until the feature announces the written value, the box shows the feature's last one.
    EXPECT_EQ(box->value(), 0);
}

// With a step of 10, 14 goes to 10 and 16 to 20, while 15, halfway, goes down to 10. The 4 becomes
// 0, which the feature already has, so nothing is written.
INSTANTIATE_TEST_SUITE_P(Table, SpinBoxRounding,
                         ::testing::Values(Typed{"14", 10}, Typed{"16", 20}, Typed{"15", 10}, Typed{"-16", -10},
                                           Typed{"-15", -10}, Typed{"30", 30}, Typed{"4", NAN}));

TEST_F(Controls, SpinBoxesKeepTheUsersInputWhileEditingAndWriteEachStep) {
    auto* useCase = new RangeFeatureUseCase(fixture.proxy.get(), "OffsetX", form.get());
    auto* box = new libkelvane::NodeSpinBox(form.get());
    box->init(useCase);
    number("OffsetX", NodeType::Integer, qlonglong(0), qlonglong(100), qlonglong(10), qlonglong(20));
    EXPECT_EQ(box->singleStep(), 10);
    focus(box);
    box->selectAll();
    QTest::keyClicks(box, "7");
    // Arrives while the 7 is typed but not finished. Taking it over now would wipe out the user's
    // text, so value and maximum both have to wait.
    camera->change("OffsetX", {{Feature::ValueRole, qlonglong(50)}, {Feature::MaximumRole, qlonglong(60)}});
    EXPECT_EQ(box->value(), 7);
    EXPECT_EQ(box->maximum(), 100);
    box->clearFocus();  // finishes editing: 7 rounds to 10
    EXPECT_EQ(writtenValues(), QList<double>({10.0}));
    // The written 10 was not announced by the feature, so the box shows the update that had
    // waited: value 50 and maximum 60.
    EXPECT_EQ(box->value(), 50);
    EXPECT_EQ(box->maximum(), 60);

    camera->writes.clear();
    focus(box);
    QTest::keyClick(box, Qt::Key_Down);
    // An arrow key writes at once, without Enter or loss of focus: 50 - 10 = 40.
    EXPECT_EQ(writtenValues(), QList<double>({40.0}));

    // Updates made by the program without the focus are shown at once.
    box->clearFocus();
    camera->change("OffsetX", {{Feature::ValueRole, qlonglong(30)}});
    EXPECT_EQ(box->value(), 30);
}

TEST_F(Controls, DoubleSpinBoxWritesOnlyAValueTheUserChanged) {
    auto* useCase = new RangeFeatureUseCase(fixture.proxy.get(), "ExposureTime", form.get());
    auto* box = new libkelvane::NodeDoubleSpinBox(form.get());
    box->setDecimals(2);
    box->init(useCase);
    number("ExposureTime", NodeType::Float, 10.0, 1e6, 0.01, 1234.567);
    // Two decimals turn 1234.567 into 1234.57, so the box differs from the feature although nobody
    // has edited it. Comparing the two when editing ends would therefore see a change that the
    // user never made.
    EXPECT_DOUBLE_EQ(box->value(), 1234.57);
    focus(box);
    box->clearFocus();  // nothing typed: the rounded value is not written back
    EXPECT_TRUE(camera->writes.empty());

    focus(box);
    box->selectAll();
    // The box reads text in its locale, so the digits are typed with that locale's decimal point.
    QTest::keyClicks(box, QLocale().toString(2000.5, 'f', 2));
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(writtenValues(), QList<double>({2000.5}));
    // No announcement of 2000.5 has come, so the box returns to the feature's last value.
    EXPECT_DOUBLE_EQ(box->value(), 1234.57);
}

TEST_F(Controls, ADoubleSpinBoxUnderASelectorEntryWritesThatEntry) {
    // The selector stands at AnalogAll throughout, so a write that reaches DigitalAll must have
    // named its entry.
    camera->addFeature("GainSelector", NodeType::Enumeration,
                       {{Feature::ValueRole, "AnalogAll"},
                        {Feature::EntrySymbolicNamesRole, QStringList{"AnalogAll", "DigitalAll"}}});
    SelectedNodeData digital;
    digital.minimum = 1.0;
    digital.maximum = 8.0;
    digital.increment = 0.5;
    digital.value = 3.0;
    camera->selected["DigitalAll"] = digital;
    SelectorBlock block;
    // The entry's data is kept twice: under its name in the camera's selected data and in the
    // selector's block. Only the copy in the block gets an access status, here ReadWrite.
    block.entries["DigitalAll"].features["Gain"] = digital;
    block.entries["DigitalAll"].features["Gain"].accessStatus =
        QVariant::fromValue(torv::core::nodes::NodeAccessStatus::ReadWrite);
    camera->set("GainSelector", {{Feature::SelectorBlockRole, QVariant::fromValue(block)}});
    auto* useCase = new libkelvane::SelectorFeatureUseCase(fixture.proxy.get(), "Gain", "GainSelector", "DigitalAll",
                                                           form.get());
    auto* box = new libkelvane::NodeDoubleSpinBox(form.get());
    box->init(useCase);
    fixture.manager->addCamera("B");
    // The features were set before the use case existed and are not announced. Leaving "A" and
    // coming back makes a fresh selection, which brings the entry's data to the box.
    fixture.select("B");
    fixture.select("A");
    EXPECT_DOUBLE_EQ(box->maximum(), 8.0);
    EXPECT_DOUBLE_EQ(box->value(), 3.0);
    focus(box);
    QTest::keyClick(box, Qt::Key_Up);
    // One step up is 3.0 + 0.5 = 3.5. The write names selector, entry and feature together.
    EXPECT_EQ(camera->selectorWrites, QStringList({"GainSelector=DigitalAll Gain=3.5"}));
}

// ---------------------------------------------------------------------------------------------

TEST_F(Controls, TheCheckBoxWritesTheUsersChangesAndNeverEchoesTheFeatures) {
    camera->addFeature("ReverseX", NodeType::Boolean, {{Feature::ValueRole, false}});
    auto* useCase = new libkelvane::BooleanFeatureUseCase(fixture.proxy.get(), "ReverseX", form.get());
    auto* box = new libkelvane::NodeCheckBox(form.get());
    box->init(useCase);
    // Changes in both directions, as checking and unchecking from the program each emit toggled; a
    // write tied to that signal would send the feature's own value back.
    camera->change("ReverseX", {{Feature::ValueRole, true}});
    EXPECT_TRUE(box->isChecked());
    camera->change("ReverseX", {{Feature::ValueRole, false}});
    EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(camera->writes.empty());

    box->click();
    ASSERT_EQ(camera->writes.size(), 1U);
    // A click on the unchecked box sends the new state, true.
    EXPECT_EQ(camera->writes[0].value, QVariant(true));
}

TEST_F(Controls, TheComboBoxFollowsTheCurrentEntryAndWritesTheChosenDisplayName) {
    camera->addFeature("TriggerMode", NodeType::Enumeration, {});
    auto* useCase = new libkelvane::EnumerationFeatureUseCase(fixture.proxy.get(), "TriggerMode", form.get());
    auto* box = new libkelvane::NodeComboBox(form.get());
    box->init(useCase);
    // Names, unavailable names and current entry come in one change, so the list is there when the
    // current text is looked up in it.
    camera->change("TriggerMode", {{Feature::EntryDisplayNamesRole, QStringList{"Off", "On", "Burst"}},
                                   {Feature::UnavailableEntryDisplayNamesRole, QStringList{"Burst"}},
                                   {Feature::ValueRole, "On"},
                                   {Feature::ValueTextRole, "On"}});
    EXPECT_EQ(box->count(), 3);
    EXPECT_EQ(box->currentText(), "On");
    // An entry that is not in the model leaves the selection as it was.
    camera->change("TriggerMode", {{Feature::ValueTextRole, "Unknown"}});
    EXPECT_EQ(box->currentText(), "On");
    EXPECT_TRUE(camera->writes.empty());

    // The user can choose neither the unavailable entry nor anything but a display name.
    auto* model = qobject_cast<QStandardItemModel*>(box->model());
    ASSERT_NE(model, nullptr);
    // Item 2 is "Burst", third among the display names and listed as unavailable. It stays in the
    // list but cannot be chosen.
    EXPECT_FALSE(model->item(2)->isEnabled());
    focus(box);
    QTest::keyClick(box, Qt::Key_Down);
    EXPECT_EQ(box->currentText(), "On");  // Burst cannot be reached
    QTest::keyClick(box, Qt::Key_Up);
    // A single write for two keys: Down had no entry to go to and sent nothing, Up went from "On"
    // to "Off".
    ASSERT_EQ(camera->writes.size(), 1U);
    EXPECT_EQ(camera->writes[0].value, QVariant("Off"));
}

TEST_F(Controls, ThePushButtonExecutesWhenItGoesDown) {
    camera->addFeature("TriggerSoftware", NodeType::Command, {});
    auto* useCase = new libkelvane::CommandFeatureUseCase(fixture.proxy.get(), "TriggerSoftware", form.get());
    auto* button = new libkelvane::NodePushButton(form.get());
    button->resize(80, 30);
    button->init(useCase);
    form->show();
    // Only a press, so the write must come before the button is released. clicked would come too
    // late for this.
    QTest::mousePress(button, Qt::LeftButton);
    ASSERT_EQ(camera->writes.size(), 1U);
    // A command has no value to carry; its write holds an invalid QVariant.
    EXPECT_FALSE(camera->writes[0].value.isValid());
    // Released outside the button: nothing more.
    QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
    EXPECT_EQ(camera->writes.size(), 1U);
}

TEST_F(Controls, LabelsShowFloatingPointRangesWithTwoDecimalsAndFollowTheirCameraOnly) {
    // Each label formats one role on its own, so it does not matter that the minimum lies above
    // the maximum. The minimum has five digits before the point, enough for a group separator to
    // appear if it were not left out.
    camera->addFeature("ExposureTime", NodeType::Float,
                       {{Feature::MaximumRole, 24.0}, {Feature::MinimumRole, 12345.678}, {Feature::ValueRole, 3.5}});
    camera->addFeature("Width", NodeType::Integer, {{Feature::MaximumRole, qlonglong(1936)}});
    auto* exposure = new libkelvane::FeatureChangedUseCase(fixture.proxy.get(), "ExposureTime", form.get());
    auto* width = new libkelvane::StringFeatureUseCase(fixture.proxy.get(), "Width", form.get());
    auto* maximum = new libkelvane::NodeLabel(form.get());
    auto* minimum = new libkelvane::NodeLabel(form.get());
    auto* value = new libkelvane::NodeLabel(form.get());
    auto* widthMaximum = new libkelvane::NodeLabel(form.get());
    maximum->init(exposure, Feature::MaximumRole);
    minimum->init(exposure, Feature::MinimumRole);
    value->init(exposure, Feature::ValueRole);
    widthMaximum->init(width, Feature::MaximumRole);
    camera->announce("ExposureTime", {272});
    camera->announce("Width", {272});

    QLocale system = QLocale::system();
    system.setNumberOptions(QLocale::OmitGroupSeparator);
    EXPECT_EQ(maximum->text(), system.toString(24.0, 'f', 2));
    EXPECT_EQ(minimum->text(), system.toString(12345.678, 'f', 2));
    EXPECT_FALSE(minimum->text().contains(system.groupSeparator()));
    // The two decimals are for the floating-point range only: the value stays "3.5", and the
    // integer maximum below has no decimals.
    EXPECT_EQ(value->text(), "3.5");
    EXPECT_EQ(widthMaximum->text(), "1936");

    // Bound while "A" was selected: another camera's changes are not shown.
    fixture.manager->addCamera("B");
    // The labels stay bound to "A". "B" has a feature of the same name with a different maximum,
    // 640, which would show if the name alone decided.
    fixture.select("B");
    fixture.camera("B")->addFeature("Width", NodeType::Integer, {{Feature::MaximumRole, qlonglong(640)}});
    fixture.camera("B")->announce("Width", {272});
    EXPECT_EQ(widthMaximum->text(), "1936");
}

TEST_F(Controls, ASelectorLabelShowsTheEntrysRange) {
    camera->addFeature("GainSelector", NodeType::Enumeration,
                       {{Feature::EntrySymbolicNamesRole, QStringList{"DigitalAll"}}});
    SelectedNodeData digital;
    digital.minimum = 1.0;
    digital.maximum = 8.0;
    digital.value = 3.0;
    camera->selected["DigitalAll"] = digital;
    auto* useCase = new libkelvane::SelectorFeatureUseCase(fixture.proxy.get(), "Gain", "GainSelector", "DigitalAll",
                                                           form.get());
    auto* maximum = new libkelvane::NodeLabel(form.get());
    auto* value = new libkelvane::NodeLabel(form.get());
    // A text that must disappear, so the empty label at the end is known to be the result of an
    // update and not its initial state.
    value->setText("untouched");
    maximum->init(useCase, Feature::MaximumRole);
    value->init(useCase, Feature::ValueRole);
    fixture.manager->addCamera("B");
    // The data was set without an announcement; selecting "B" and then "A" again loads the entry
    // for the labels.
    fixture.select("B");
    fixture.select("A");
    QLocale system = QLocale::system();
    // 8.0 has no thousands, so the locale needs no option against group separators here.
    EXPECT_EQ(maximum->text(), system.toString(8.0, 'f', 2));
    // Under a selector entry the label shows the range but no value, although the entry has one,
    // 3.0.
    EXPECT_EQ(value->text(), "");
}

}  // namespace
}  // namespace widgets_test
