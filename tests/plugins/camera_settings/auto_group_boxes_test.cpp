// Exposure, gain, brightness and white balance forms on the simulated cameras through the real
// camera, manager and proxy: the host-auto availability rule (and its agreement with the access
// watcher), the gain rows per selector entries, the logarithmic exposure slider and the host's
// brightness parameters.

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QVBoxLayout>

#include <libkelvane/acquisition/acquisition_controller.h>
#include <libkelvane/features/feature_meta_types.h>
#include <libkelvane/features/selector_data.h>
#include <libkelvane/widgets/node_check_box.h>
#include <libkelvane/widgets/node_double_spin_box.h>
#include <libkelvane/widgets/node_slider.h>
#include <libkelvane/widgets/node_spin_box.h>
#include <torv/core/nodes/node_enums.h>

#include "brightness_widget.h"
#include "exposure_auto_group_box.h"
#include "gain_auto_group_box.h"
#include "gain_display_use_case.h"
#include "host_auto_availability.h"
#include "settings_fixture.h"
#include "white_balance_auto_group_box.h"

namespace camera_settings_test {
namespace {

using libkelvane::Feature;
using torv::core::nodes::NodeAccessStatus;

// Tests when a host-auto box may be used and which rows and values the settings forms show. Two
// table tests call the rules as plain functions; the others run real widgets. There the fixture
// puts three forms into one host widget and connects them to one proxy, select() picks a camera,
// and a test then writes through the proxy or acts on a widget. Since changes may reach the other
// side later, waitFor() comes before checks that depend on them. A derived fixture runs the same
// forms with another camera configuration.
struct EntryCase {
    const char* what;
    bool entryPresent;
    bool featurePresent;
    QVariant status;
    bool available;
};

// The match is a case-sensitive look at the start: RGB8Mono holds Mono at the wrong end, mono8 has
// the wrong case, and Mon is shorter than the prefix.
TEST(IsHostAutoAllowed, TheFormatMustStartWithAPrefixInItsOwnCase) {
    const QStringList exposurePrefixes = {"Bayer", "Mono"};
    const struct {
        const char* format;
        bool allowed;
    } cases[] = {
        {"Mono8", true},      {"BayerRG12p", true}, {"mono8", false}, {"bayerRG8", false},
        {"RGB8Mono", false},  {"YUVBayer", false},  {"Mon", false},   {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isHostAutoAllowed(QString::fromLatin1(c.format), exposurePrefixes), c.allowed) << c.format;
    }
    EXPECT_FALSE(isHostAutoAllowed("Mono8", {"Bayer"})) << "white balance allows Bayer formats only";
}

TEST(IsSelectorEntryAvailable, NeedsTheEntryTheFeatureAndAnAvailableStatus) {
    // Write-only and read-only both count as available, so the rule asks whether the node can be
    // reached, not whether it can be changed. A status stored as a plain number is accepted too,
    // while a text that does not convert and an invalid value count as unavailable.
    const std::vector<EntryCase> cases = {
        {"entry missing", false, true, QVariant::fromValue(NodeAccessStatus::ReadWrite), false},
        {"feature missing", true, false, QVariant::fromValue(NodeAccessStatus::ReadWrite), false},
        {"not implemented", true, true, QVariant::fromValue(NodeAccessStatus::NotImplemented), false},
        {"not available", true, true, QVariant::fromValue(NodeAccessStatus::NotAvailable), false},
        {"write-only", true, true, QVariant::fromValue(NodeAccessStatus::WriteOnly), true},
        {"read-only", true, true, QVariant::fromValue(NodeAccessStatus::ReadOnly), true},
        {"read-write", true, true, QVariant::fromValue(NodeAccessStatus::ReadWrite), true},
        {"plain number", true, true, QVariant(4), true},
        {"unconvertible", true, true, QVariant(QStringLiteral("writable")), false},
        {"invalid", true, true, QVariant(), false},
    };
    for (const EntryCase& c : cases) {
        SelectorBlock block;
        if (c.entryPresent) {
            SelectorBlock::EntryBlock entry;
            SelectedNodeData data;
            data.accessStatus = c.status;
            // For a missing feature the entry stays but holds BlackLevel, so the lookup for Gain
            // fails on the name and not on an empty map.
            entry.features.insert(c.featurePresent ? QStringLiteral("Gain") : QStringLiteral("BlackLevel"), data);
            block.entries.insert(QStringLiteral("AnalogAll"), entry);
        } else {
            block.entries.insert(QStringLiteral("DigitalAll"), {});
        }
        EXPECT_EQ(isSelectorEntryAvailable(QStringLiteral("AnalogAll"), block, QStringLiteral("Gain")), c.available)
            << c.what;
    }
}

class AutoGroupBoxes : public SettingsTest {
protected:
    void SetUp() override {
        // Must run first: host and proxy, used right below, come from the base fixture.
        SettingsTest::SetUp();
        auto* layout = new QVBoxLayout(host.get());
        brightness = new BrightnessWidget(host.get());
        brightnessAuto = new BrightnessAutoGroupBox(host.get());
        whiteBalance = new WhiteBalanceAutoGroupBox(host.get());
        layout->addWidget(brightness);
        layout->addWidget(brightnessAuto);
        layout->addWidget(whiteBalance);
        brightness->init(proxy.get());
        brightnessAuto->init(proxy.get());
        whiteBalance->init(proxy.get());
        // Without a shown host no child would count as visible, and the isVisible() checks in the
        // tests would fail.
        host->show();
        // The exposure and gain boxes are not built here but found by name once the forms exist.
        // The name checkBoxHost is used in three boxes, so each search starts at its own box and
        // not at host.
        exposure = host->findChild<ExposureAutoGroupBox*>("groupBoxExposureAuto");
        gain = host->findChild<GainAutoGroupBox*>("groupBoxGainAuto");
        exposureHost = exposure->findChild<QCheckBox*>("checkBoxHost");
        gainHost = gain->findChild<QCheckBox*>("checkBoxHost");
        whiteBalanceHost = whiteBalance->findChild<QCheckBox*>("checkBoxHost");
    }
    template <typename T>
    T* in(QWidget* box, const char* name) const {
        // A missing child is reported here with its name, but null is still returned to the
        // caller.
        T* found = box->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Returns once the proxy reads back the new format and the queued events have run, so that the
    // boxes can react before the caller checks them. A failed wait ends just this helper; the test
    // goes on.
    void setPixelFormat(const char* format) {
        proxy->setData("PixelFormat", format, Feature::ValueRole);
        ASSERT_TRUE(waitFor([&] { return value("PixelFormat").toString() == format; })) << format;
        QApplication::processEvents();
    }
    std::vector<QCheckBox*> hostBoxes() const { return {exposureHost, gainHost, whiteBalanceHost}; }

    // The forms are children of host, which owns them; these raw pointers are borrowed and valid
    // as long as host lives.
    BrightnessWidget* brightness = nullptr;
    BrightnessAutoGroupBox* brightnessAuto = nullptr;
    WhiteBalanceAutoGroupBox* whiteBalance = nullptr;
    ExposureAutoGroupBox* exposure = nullptr;
    GainAutoGroupBox* gain = nullptr;
    QCheckBox* exposureHost = nullptr;
    QCheckBox* gainHost = nullptr;
    QCheckBox* whiteBalanceHost = nullptr;
};

// The long tips begin with this one, so the tests compare whole strings. The order matters as
// well: the two below are built from this one at start-up.
const QString kShortTip = QStringLiteral("Enables Auto Feature control via the host side");
const QString kMonoBayerTip = kShortTip + " (only available for Bayer, Mono source pixel formats)";
const QString kBayerTip = kShortTip + " (only available for Bayer source pixel formats)";

struct FormatCase {
    const char* format;
    bool monoOrBayer;
    bool bayer;
};

TEST_F(AutoGroupBoxes, TheHostBoxesFollowThePixelFormatPrefixes) {
    select("40001001");
    const std::vector<FormatCase> cases = {
        {"Mono8", true, false},   {"BayerBG12", true, true}, {"BayerRG10g40VYN", true, true},
        {"RGB8", false, false},   {"BGR8", false, false},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.format);
        setPixelFormat(c.format);
        ASSERT_TRUE(waitFor([&] { return exposureHost->toolTip() == (c.monoOrBayer ? kShortTip : kMonoBayerTip); }));
        for (QCheckBox* box : {exposureHost, gainHost}) {
            EXPECT_EQ(box->isEnabled(), c.monoOrBayer);
            EXPECT_EQ(box->toolTip(), c.monoOrBayer ? kShortTip : kMonoBayerTip);
            EXPECT_FALSE(box->isChecked());
        }
        EXPECT_EQ(whiteBalanceHost->isEnabled(), c.bayer);
        EXPECT_EQ(whiteBalanceHost->toolTip(), c.bayer ? kShortTip : kBayerTip);
        EXPECT_FALSE(whiteBalanceHost->isChecked());
    }
}

TEST_F(AutoGroupBoxes, LeavingBayerWithEveryHostBoxCheckedLeavesThemAllOffAndDisabled) {
    select("40001001");
    setPixelFormat("BayerRG8");
    for (QCheckBox* box : hostBoxes()) {
        // click() does nothing on a disabled button, so each box has to be enabled first.
        ASSERT_TRUE(waitFor([&] { return box->isEnabled(); }));
        box->click();
    }
    ASSERT_TRUE(waitFor([&] {
        return value("ExposureAutoHostEnable").toBool() && value("GainAutoHostEnable").toBool() &&
               value("BalanceWhiteAutoHostEnable").toBool();
    }));

    // The white balance rule writes false, the host announces its names again and the other
    // boxes' watchers run after their rules: none of them may come back enabled.
    setPixelFormat("RGB8");
    // The condition is never true, so this spends the whole 200 ms. Waiting for the boxes to be
    // disabled would stop at the first good moment and miss a later watcher that enables one
    // again.
    waitFor([] { return false; }, std::chrono::milliseconds(200));
    for (QCheckBox* box : hostBoxes()) {
        EXPECT_FALSE(box->isEnabled()) << box->parentWidget()->metaObject()->className();
        EXPECT_FALSE(box->isChecked()) << box->parentWidget()->metaObject()->className();
    }
    // An unchecked box does not prove that the function is off, so the values are read as well.
    EXPECT_FALSE(value("ExposureAutoHostEnable").toBool());
    EXPECT_FALSE(value("GainAutoHostEnable").toBool());
    EXPECT_FALSE(value("BalanceWhiteAutoHostEnable").toBool());

    // Back on Bayer: usable again, but nothing is switched back on.
    setPixelFormat("BayerBG12");
    for (QCheckBox* box : hostBoxes()) {
        EXPECT_TRUE(waitFor([&] { return box->isEnabled(); }));
        EXPECT_FALSE(box->isChecked());
    }
}

TEST_F(AutoGroupBoxes, OnlyAnAnnouncedValueRunsTheRuleAndALanguageChangeResetsTheTip) {
    select("40001001");
    setPixelFormat("RGB8");
    ASSERT_TRUE(waitFor([&] { return exposureHost->toolTip() == kMonoBayerTip; }));
    // Gives access to the camera signal, so the test can announce a role by hand without a value
    // changing.
    auto* camera = static_cast<libkelvane::CameraInterface*>(proxy.get());
    setPixelFormat("Mono8");
    // Announcements of other roles (or other names) leave the box as it is.
    exposureHost->setToolTip("untouched");
    // Mono8 is set by now, so a run of the rule would replace the marker with the short tip. The
    // first announcement has the right name with a wrong role, the second the right role with a
    // wrong name.
    emit camera->dataChanged("PixelFormat", {Feature::EntryDisplayNamesRole});
    emit camera->dataChanged("Width", {Feature::ValueRole});
    EXPECT_EQ(exposureHost->toolTip(), "untouched");
    // No wait follows, so the rule has to run within the emit itself.
    emit camera->dataChanged("PixelFormat", {Feature::ValueRole});
    EXPECT_EQ(exposureHost->toolTip(), kShortTip);

    MarkingTranslator translator;
    // Installing the translator causes a language change, which puts the form's own rich text back
    // as the tip. The next value announcement replaces it with the rule's plain tip, translated at
    // that moment, as the T: mark shows.
    QCoreApplication::installTranslator(&translator);
    QApplication::processEvents();
    EXPECT_EQ(exposureHost->toolTip(),
              "T:<html><head/><body><p>Enables Auto Feature control via the host side</p></body></html>");
    emit camera->dataChanged("PixelFormat", {Feature::ValueRole});
    EXPECT_EQ(exposureHost->toolTip(), "T:Enables Auto Feature control via the host side");
    QCoreApplication::removeTranslator(&translator);
}

TEST_F(AutoGroupBoxes, TheExposureSliderStartsAtTheMinimumAndTheSpinBoxGroupsDigits) {
    select("40001001");
    auto* slider = in<libkelvane::NodeSlider>(exposure, "sliderExposure");
    auto* spinBox = in<libkelvane::NodeSpinBox>(exposure, "spinBoxExposure");
    EXPECT_EQ(slider->maximum(), 1000);
    EXPECT_EQ(spinBox->suffix(), QString::fromUtf8(" µs"));
    EXPECT_TRUE(spinBox->isGroupSeparatorShown());
    proxy->setData("ExposureTime", 123456.0, Feature::ValueRole);
    ASSERT_TRUE(waitFor([&] { return spinBox->value() == 123456; }));
    EXPECT_EQ(spinBox->text(), QString::fromUtf8("123,456 µs"));
    // sliderMoved is what a drag by the user emits; setting the value from code would not.
    // Position 0 of the 1000 stands for the minimum on the logarithmic scale and writes 10, not 0.
    emit slider->sliderMoved(0);
    ASSERT_TRUE(waitFor([&] { return value("ExposureTime").toDouble() == 10.0; })) << value("ExposureTime").toDouble();
}

// The rows the gain and colour boxes show: (name, visible).
void expectVisible(QWidget* box, const std::vector<std::pair<const char*, bool>>& rows) {
    for (const auto& [name, visible] : rows) {
        auto* w = box->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(w, nullptr) << name;
        EXPECT_EQ(w->isVisible(), visible) << name;
    }
}

TEST_F(AutoGroupBoxes, GainAndColourRowsFollowTheSelectorEntriesAndFallBackWithoutACamera) {
    expectVisible(gain, {{"sliderAll", true}, {"sliderAnalogAll", false}, {"sliderDigitalAll", false}});
    expectVisible(whiteBalance, {{"sliderRed", true}, {"sliderRedAnalog", false}, {"sliderRedDigital", false}});
    EXPECT_EQ(in<QLabel>(gain, "labelAllMin")->text(), "0");

    select("40001001");
    ASSERT_TRUE(waitFor([&] { return in<QWidget>(gain, "sliderAnalogAll")->isVisible(); }));
    // The gain box shows the rows of several entries at once, unlike the colour rows below, which
    // settle on a single kind.
    expectVisible(gain, {{"labelAll", true}, {"sliderAll", true}, {"sliderAnalogAll", true},
                         {"labelDigitalAllMax", true}});
    // Analog wins over digital, and neither is the plain row.
    expectVisible(whiteBalance, {{"sliderRedAnalog", true}, {"labelRedDigital", false}, {"doubleSpinBoxRed", false},
                                 {"sliderGreenAnalog", true}, {"sliderBlueAnalog", true}});

    select("HO0042");  // no gain selector
    ASSERT_TRUE(waitFor([&] { return !in<QWidget>(gain, "sliderAnalogAll")->isVisible(); }));
    expectVisible(gain, {{"sliderAll", true}, {"sliderDigitalAll", false}});
    expectVisible(whiteBalance, {{"sliderRed", true}, {"sliderRedAnalog", false}, {"sliderBlueDigital", false}});
    // Shown does not mean usable: the plain row is visible here yet disabled.
    EXPECT_FALSE(in<QWidget>(whiteBalance, "sliderRed")->isEnabled());

    // Goes back to the camera with entries first: the plain rows are on show for HO0042 already,
    // so closing from there could not show the fallback at work.
    select("40001001");
    ASSERT_TRUE(waitFor([&] { return in<QWidget>(gain, "sliderAnalogAll")->isVisible(); }));
    closeCamera("40001001");
    closeCamera("HO0042");
    // Both selected cameras are closed, for the fallback applies when the proxy has no camera
    // left, which the empty key shows.
    ASSERT_TRUE(proxy->getKey().isEmpty());
    expectVisible(gain, {{"sliderAll", true}, {"sliderAnalogAll", false}, {"sliderDigitalAll", false}});
    expectVisible(whiteBalance, {{"sliderRed", true}, {"sliderRedAnalog", false}});
}

TEST_F(AutoGroupBoxes, EachGainRowWritesUnderItsOwnEntryOnly) {
    select("40001001");
    const std::vector<const char*> entries = {"All", "AnalogAll", "DigitalAll"};
    for (const char* entry : entries) {
        SCOPED_TRACE(entry);
        // Read anew in each round, because the rounds before have raised their own entries by 1:
        // in the AnalogAll round the expected value of All is the raised one.
        std::map<QString, double> before;
        for (const char* other : entries) {
            before[other] = proxy->selectorData("GainSelector", other, "Gain").value.toDouble();
        }
        auto* spinBox = in<libkelvane::NodeDoubleSpinBox>(gain, (std::string("doubleSpinBox") + entry).c_str());
        ASSERT_TRUE(spinBox->isEnabled());
        const double target = before[entry] + 1.0;
        spinBox->setValue(target);
        // setValue() does not emit editingFinished, so the end of the user's input is played by
        // hand.
        emit spinBox->editingFinished();
        ASSERT_TRUE(waitFor([&] {
            return std::abs(proxy->selectorData("GainSelector", entry, "Gain").value.toDouble() - target) < 1e-6;
        })) << proxy->selectorData("GainSelector", entry, "Gain").value.toDouble();
        for (const char* other : entries) {
            if (QString::fromLatin1(other) != entry) {
                EXPECT_DOUBLE_EQ(proxy->selectorData("GainSelector", other, "Gain").value.toDouble(), before[other])
                    << other;
            }
        }
    }
}

TEST_F(AutoGroupBoxes, HostExposureEnablesTheBrightnessRowsAndSharesTheSkipCount) {
    select("40001001");
    setPixelFormat("BayerRG8");
    auto* target = in<QWidget>(brightnessAuto, "sliderTarget");
    auto* skip = in<libkelvane::NodeSpinBox>(brightnessAuto, "spinBoxSkipFrames");
    // isHidden() asks whether the widget itself was hidden, whatever its parents do, so a match
    // means that the row is off and not just that the window is not shown.
    ASSERT_TRUE(waitFor([&] { return !target->isEnabled() && skip->isHidden(); }));

    exposureHost->click();
    ASSERT_TRUE(waitFor([&] { return target->isEnabled() && skip->isVisible(); }));
    EXPECT_TRUE(in<QWidget>(brightnessAuto, "doubleSpinBoxPercentile")->isEnabled());
    EXPECT_TRUE(in<QWidget>(brightnessAuto, "sliderTargetTolerance")->isEnabled());
    EXPECT_EQ(in<QLabel>(brightnessAuto, "labelSkipFramesMin")->text(), "1");
    EXPECT_EQ(in<QLabel>(brightnessAuto, "labelSkipFramesMax")->text(), "10");
    EXPECT_EQ(in<QLabel>(brightnessAuto, "labelSkipFrames")->text(), "Damping \n(Skip Frames):");
    EXPECT_EQ(in<QLabel>(brightnessAuto, "labelPercentile")->text(), "Percentile:");
    EXPECT_EQ(in<libkelvane::NodeDoubleSpinBox>(brightnessAuto, "doubleSpinBoxPercentile")->suffix(), "%");

    // The two names keep one count. A write under either must show under the other, so 7 goes in
    // by SkipFrames and 3 comes back by the white balance name.
    proxy->setData("SkipFrames", 7, Feature::ValueRole);
    ASSERT_TRUE(waitFor([&] { return value("BalanceWhiteAutoHostSkipFrames").toInt() == 7 && skip->value() == 7; }));
    auto* whiteBalanceSkip = in<libkelvane::NodeSpinBox>(whiteBalance, "spinBoxSkipFrames");
    proxy->setData("BalanceWhiteAutoHostSkipFrames", 3, Feature::ValueRole);
    ASSERT_TRUE(waitFor([&] { return value("SkipFrames").toInt() == 3 && skip->value() == 3; }));
    EXPECT_EQ(whiteBalanceSkip->value(), 3);

    exposureHost->click();
    EXPECT_TRUE(waitFor([&] { return !target->isEnabled() && skip->isHidden(); }));
}

TEST_F(AutoGroupBoxes, ACameraWithItsOwnBrightnessFeaturesShowsItsRows) {
    select("50002001");
    auto* target = in<QWidget>(brightnessAuto, "sliderTarget");
    // Enabled here without a click on a host box, in contrast to the test before: the camera's own
    // features suffice.
    ASSERT_TRUE(waitFor([&] { return target->isEnabled(); }));
    // The camera's own limits (its target runs from 1 to 254), with no host function switched on.
    EXPECT_EQ(in<QLabel>(brightnessAuto, "labelTargetMax")->text(), "254");
    EXPECT_FALSE(exposureHost->isChecked());
    EXPECT_FALSE(gainHost->isChecked());
}

// A colour camera whose host white balance the core does not offer (no gain selector).
class HostBoxesWithoutGainSelector : public AutoGroupBoxes {
protected:
    void SetUp() override {
        // The configuration has to be named before the base SetUp() brings up the proxy and the
        // forms.
        useU3vConfig(KELVANE_GAIN_PROFILES_U3V_CONFIG);
        AutoGroupBoxes::SetUp();
    }
    // A click on the box's indicator, as the user gives it.
    static void clickIndicator(QCheckBox* box) {
        // Sends a real mouse click, which a disabled widget does not act on, whereas setChecked()
        // would work on it. Aiming at the indicator matters too, since the centre of a wide check
        // box may lie outside the part that reacts.
        QStyleOptionButton option;
        option.initFrom(box);
        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, indicator.center());
        QApplication::processEvents();
    }
};

// An unchecked box is usable when the format fits and the core offers the function; a checked one
// stays usable so that it can be switched off.
TEST_F(HostBoxesWithoutGainSelector, TheWhiteBalanceHostBoxIsOfferedOnlyWhileTheCoreOffersItAndCanBeSwitchedOff) {
    select("60001006");
    auto* cameraWhiteBalance = in<QWidget>(whiteBalance, "comboBoxWhiteBalance");
    // Selecting announces every feature again, the pixel format among them: the rule has run
    // once the short tip is set.
    ASSERT_TRUE(waitFor([&] { return whiteBalanceHost->toolTip() == kShortTip; }));
    ASSERT_TRUE(value("PixelFormat").toString().startsWith("Bayer"));
    // Together with the Bayer format this singles out the second condition: the format rule alone
    // would enable the box, the core's status does not.
    ASSERT_EQ(libkelvane::accessStatusOf(proxy->data("BalanceWhiteAutoHostEnable", Feature::AccessStatusRole)),
              static_cast<int>(NodeAccessStatus::NotAvailable));
    EXPECT_FALSE(whiteBalanceHost->isEnabled());
    EXPECT_TRUE(exposureHost->isEnabled());
    EXPECT_TRUE(gainHost->isEnabled());
    ASSERT_TRUE(cameraWhiteBalance->isEnabled());

    // The user's click on the disabled box switches nothing on; the camera's own white balance
    // stays reachable.
    clickIndicator(whiteBalanceHost);
    // Runs the full 100 ms, since a change that must not come cannot be waited for.
    waitFor([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_FALSE(value("BalanceWhiteAutoHostEnable").toBool());
    EXPECT_FALSE(whiteBalanceHost->isChecked());
    EXPECT_TRUE(cameraWhiteBalance->isEnabled());

    // Switched on by a program all the same: the box shows it and the user can switch it off.
    proxy->setData("BalanceWhiteAutoHostEnable", true, Feature::ValueRole);
    ASSERT_TRUE(waitFor([&] { return whiteBalanceHost->isChecked(); }));
    EXPECT_TRUE(whiteBalanceHost->isEnabled());
    clickIndicator(whiteBalanceHost);
    EXPECT_TRUE(waitFor([&] { return !value("BalanceWhiteAutoHostEnable").toBool(); }));
    EXPECT_FALSE(whiteBalanceHost->isChecked());
    // With the function off, the core's status decides again and the box is locked as at the
    // start.
    EXPECT_FALSE(whiteBalanceHost->isEnabled());
    EXPECT_TRUE(waitFor([&] { return cameraWhiteBalance->isEnabled(); }));

    // The exposure box works as ever: clicked on, clicked off.
    clickIndicator(exposureHost);
    EXPECT_TRUE(waitFor([&] { return value("ExposureAutoHostEnable").toBool(); }));
    EXPECT_TRUE(exposureHost->isEnabled());
    clickIndicator(exposureHost);
    EXPECT_TRUE(waitFor([&] { return !value("ExposureAutoHostEnable").toBool(); }));
}

}  // namespace
}  // namespace camera_settings_test
