// The feature use cases over the real camera proxy, with table cameras whose roles each test
// sets: change relay, the entries model, range and logarithmic writes, selector entries, the
// access-mode decision and the acquisition state.

#include <cmath>

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStandardItemModel>
#include <QWidget>

#include <libkelvane/widgets/acquisition_state_use_case.h>
#include <libkelvane/widgets/check_access_mode_use_case.h>
#include <libkelvane/widgets/feature_use_cases.h>
#include <libkelvane/widgets/selector_feature_use_case.h>

#include "table_camera.h"

namespace widgets_test {
namespace {

using libkelvane::BooleanFeatureUseCase;
using libkelvane::CheckAccessModeUseCase;
using libkelvane::CommandFeatureUseCase;
using libkelvane::EnumerationFeatureUseCase;
using libkelvane::FeatureChangedUseCase;
using libkelvane::LogarithmicFeatureUseCase;
using libkelvane::RangeFeatureUseCase;
using libkelvane::SelectorFeatureUseCase;
using torv::core::nodes::NodeAccessStatus;
using torv::core::nodes::NodeType;

class UseCases : public ::testing::Test {
protected:
    TableFixture fixture;
    libkelvane::CameraProxy* proxy = fixture.proxy.get();
};

TEST_F(UseCases, ChangesOfWatchedFeaturesAreRelayedWhileTheConditionHolds) {
    TableCamera* camera = fixture.select("A");
    bool open = true;
    FeatureChangedUseCase relay(proxy, QStringList{"Width", "Height"}, nullptr, [&open] { return open; });
    QSignalSpy spy(&relay, &FeatureChangedUseCase::dataChanged);

    camera->announce("Width", {269, 272});
    camera->announce("OffsetX", {269});
    camera->announce("width", {269});
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "Width");
    EXPECT_EQ(spy.at(0).at(1).value<QVector<int>>(), QVector<int>({269, 272}));
    open = false;
    camera->announce("Height", {269});
    EXPECT_EQ(spy.count(), 1);

    EXPECT_EQ(relay.featureName(1), "Height");
    EXPECT_EQ(relay.featureName(-1), "");
    EXPECT_EQ(relay.featureName(2), "");
    EXPECT_EQ(relay.cameraProxy(), proxy);
}

class EntriesModel : public UseCases {
protected:
    QStringList rows(const EnumerationFeatureUseCase& useCase) const {
        QStringList result;
        auto* model = useCase.getEntriesModel();
        for (int row = 0; row < model->rowCount(); ++row) {
            const Qt::ItemFlags flags = model->flags(model->index(row, 0));
            const bool choosable = (flags & Qt::ItemIsEnabled) && (flags & Qt::ItemIsSelectable);
            result << model->index(row, 0).data().toString() + (choosable ? "" : " (off)");
        }
        return result;
    }
    void entries(TableCamera* camera, const QStringList& all, const QStringList& unavailable) {
        camera->change("ExposureAuto", {{Feature::EntryDisplayNamesRole, all},
                                        {Feature::UnavailableEntryDisplayNamesRole, unavailable}});
    }
};

TEST_F(EntriesModel, RowsFollowTheEntriesAndTheirAvailabilityAndAnnounceOnlyChanges) {
    TableCamera* camera = fixture.select("A");
    EnumerationFeatureUseCase useCase(proxy, "ExposureAuto", nullptr);
    QSignalSpy spy(&useCase, &EnumerationFeatureUseCase::entriesModelChanged);

    entries(camera, {"Off", "Once", "Continuous"}, {"Once"});
    EXPECT_EQ(rows(useCase), QStringList({"Off", "Once (off)", "Continuous"}));
    EXPECT_EQ(spy.count(), 1);
    entries(camera, {"Off", "Once", "Continuous"}, {"Once"});
    EXPECT_EQ(spy.count(), 1);
    entries(camera, {"Off", "Once", "Continuous"}, {});
    EXPECT_EQ(rows(useCase), QStringList({"Off", "Once", "Continuous"}));
    EXPECT_EQ(spy.count(), 2);

    // A lost entry loses its row, a new one gets a row at its place.
    entries(camera, {"Off", "Timed", "Continuous"}, {});
    EXPECT_EQ(rows(useCase), QStringList({"Off", "Timed", "Continuous"}));
    // Rows kept from another order, and two entries with one display name.
    entries(camera, {"Continuous", "Off", "Off"}, {"Off"});
    EXPECT_EQ(rows(useCase), QStringList({"Continuous", "Off (off)"}));
    EXPECT_EQ(spy.count(), 4);

    // Another feature's change rebuilds nothing; a camera without the feature empties the model.
    camera->change("GainAuto", {{Feature::EntryDisplayNamesRole, QStringList{"X"}}});
    EXPECT_EQ(rows(useCase).size(), 2);
    fixture.select("B");
    camera = fixture.camera("B");
    camera->announce("ExposureAuto", {269});
    EXPECT_TRUE(rows(useCase).isEmpty());
    EXPECT_EQ(spy.count(), 5);
}

TEST_F(EntriesModel, TheCurrentEntryIsReadAsDisplayNameAndWrittenAsGiven) {
    TableCamera* camera = fixture.select("A");
    camera->addFeature("PixelFormat", NodeType::Enumeration,
                       {{Feature::ValueRole, "Mono8"}, {Feature::ValueTextRole, "Mono 8"}});
    EnumerationFeatureUseCase useCase(proxy, "PixelFormat", nullptr);
    EXPECT_EQ(useCase.getCurrentEntry(), "Mono 8");
    EXPECT_TRUE(useCase.setCurrentEntry("Bayer RG 8"));
    ASSERT_EQ(camera->writes.size(), 1U);
    EXPECT_EQ(camera->writes[0].value, QVariant("Bayer RG 8"));
    EXPECT_EQ(camera->writes[0].role, Feature::ValueRole);
}

TEST_F(UseCases, RangeWritesAreClampedToTheBoundsAsTheFeatureReportsThem) {
    TableCamera* camera = fixture.select("A");
    camera->addFeature("Width", NodeType::Integer,
                       {{Feature::MinimumRole, qlonglong(16)}, {Feature::MaximumRole, qlonglong(1936)},
                        {Feature::IncrementRole, qlonglong(4)}, {Feature::ValueRole, qlonglong(640)}});
    RangeFeatureUseCase useCase(proxy, "Width", nullptr);
    EXPECT_EQ(useCase.getMin(), QVariant(16.0));
    EXPECT_EQ(useCase.getInc().userType(), QMetaType::Double);
    EXPECT_EQ(useCase.getValue(), QVariant(640.0));

    useCase.setValue(2.0);
    useCase.setValue(5000);
    useCase.setValue(800);
    ASSERT_EQ(camera->writes.size(), 3U);
    EXPECT_EQ(camera->writes[0].value, QVariant(qlonglong(16)));
    EXPECT_EQ(camera->writes[0].value.userType(), QMetaType::LongLong);
    EXPECT_EQ(camera->writes[1].value, QVariant(qlonglong(1936)));
    EXPECT_EQ(camera->writes[2].value.userType(), QMetaType::Double);
    EXPECT_EQ(camera->writes[2].value.toDouble(), 800.0);

    // Without a camera everything reads 0 and no write is accepted.
    fixture.manager->removeCamera("A");
    EXPECT_EQ(useCase.getMax(), QVariant(0.0));
    EXPECT_FALSE(useCase.setValue(100));
}

struct LogCase {
    double min;
    double max;
    double value;            // the feature's current value
    double expectedPosition; // getValue()
    int position;            // written through setValue
    double expectedWrite;
};

class Logarithmic : public UseCases, public ::testing::WithParamInterface<LogCase> {};

TEST_P(Logarithmic, PositionsStayOnTheSliderAndWritesInTheRange) {
    const LogCase c = GetParam();
    TableCamera* camera = fixture.select("A");
    camera->addFeature("ExposureTime", NodeType::Float,
                       {{Feature::MinimumRole, c.min}, {Feature::MaximumRole, c.max}, {Feature::ValueRole, c.value}});
    LogarithmicFeatureUseCase useCase(proxy, "ExposureTime", nullptr);
    EXPECT_EQ(useCase.getMin(), QVariant(0));
    EXPECT_EQ(useCase.getMax(), QVariant(1000));
    EXPECT_EQ(useCase.getInc(), QVariant(1));

    const double position = useCase.getValue().toDouble();
    EXPECT_TRUE(std::isfinite(position));
    EXPECT_NEAR(position, c.expectedPosition, 1e-3);
    useCase.setValue(c.position);
    ASSERT_EQ(camera->writes.size(), 1U);
    EXPECT_NEAR(camera->writes[0].value.toDouble(), c.expectedWrite, 0.01 + 1e-9 * c.expectedWrite);
}

INSTANTIATE_TEST_SUITE_P(
    Mapping, Logarithmic,
    ::testing::Values(
        // Factor 0.005: ten decades per 2000 steps.
        LogCase{10, 1e6, 100, 200, 500, 3162.28}, LogCase{10, 1e6, 1e6, 1000, 1000, 1e6},
        LogCase{10, 1e6, 10, 0, 0, 10},
        // A minimum of 0 counts from 1; position 0 is the minimum itself.
        LogCase{0, 1000, 1000, 1000, 1, 1.00693}, LogCase{0, 1000, 1, 0, 0, 0}, LogCase{0, 1000, 10, 333.333, 1000, 1000},
        // Values and minima of 0 or below, and a range without decades, stay on the slider.
        LogCase{0, 1000, 0, 0, 500, 31.62}, LogCase{0, 1000, -5, 0, 1000, 1000}, LogCase{-10, 100, 50, 849.485, 0, -10},
        LogCase{50, 50, 50, 0, 700, 50}, LogCase{100, 10, 20, 0, 300, 100},
        // A minimum between 0 and 1: the top of the scale is clamped to the maximum, values below 1 sit at 0.
        LogCase{0.5, 100, 0.7, 0, 1000, 100}, LogCase{0.5, 100, 1e9, 1000, 999, 100}));

TEST_F(UseCases, TextsBooleansAndCommandsGoThroughTheValueRole) {
    TableCamera* camera = fixture.select("A");
    camera->addFeature("ReverseX", NodeType::Boolean, {{Feature::ValueRole, true}});
    camera->addFeature("DeviceUserID", NodeType::String,
                       {{Feature::ValueRole, "line 3"}, {Feature::MaximumRole, qlonglong(64)}});
    camera->addFeature("TriggerSoftware", NodeType::Command, {});
    BooleanFeatureUseCase flag(proxy, "ReverseX", nullptr);
    libkelvane::StringFeatureUseCase text(proxy, "DeviceUserID", nullptr);
    CommandFeatureUseCase command(proxy, "TriggerSoftware", nullptr);

    EXPECT_TRUE(flag.isChecked());
    flag.setChecked(false);
    EXPECT_EQ(text.getText(Feature::ValueRole), "line 3");
    EXPECT_EQ(text.getText(Feature::MaximumRole), "64");
    command.execute();
    ASSERT_EQ(camera->writes.size(), 2U);
    EXPECT_EQ(camera->writes[0].value, QVariant(false));
    EXPECT_EQ(camera->writes[1].name, "TriggerSoftware");
    EXPECT_FALSE(camera->writes[1].value.isValid());
    EXPECT_EQ(camera->writes[1].role, Feature::ValueRole);
}

// ---------------------------------------------------------------------------------------------

class Selector : public UseCases {
protected:
    void SetUp() override {
        camera = fixture.select("A");
        camera->addFeature("GainSelector", NodeType::Enumeration,
                           {{Feature::ValueRole, "AnalogAll"},
                            {Feature::EntrySymbolicNamesRole, QStringList{"AnalogAll", "DigitalAll"}}});
        camera->addFeature("Gain", NodeType::Float,
                           {{Feature::MinimumRole, 1.0}, {Feature::MaximumRole, 16.0}, {Feature::IncrementRole, 0.5},
                            {Feature::ValueRole, 2.0}});
        SelectedNodeData digital;
        digital.minimum = 1.0;
        digital.maximum = 8.0;
        digital.increment = 0.5;
        digital.value = 3.0;
        camera->selected["DigitalAll"] = digital;
    }
    TableCamera* camera = nullptr;
};

TEST_F(Selector, TheCacheComesFromTheEntryOnACameraChangeAndFromTheFeatureOnlyWhileTheSelectorIsThere) {
    SelectorFeatureUseCase useCase(proxy, "Gain", "GainSelector", "DigitalAll", nullptr);
    QSignalSpy spy(&useCase, &SelectorFeatureUseCase::dataChanged);
    fixture.manager->addCamera("B");
    fixture.camera("B")->set("GainSelector", {{Feature::EntrySymbolicNamesRole, QStringList{"DigitalAll"}}});
    fixture.camera("B")->selected["DigitalAll"] = camera->selected["DigitalAll"];
    fixture.select("B");
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(1).value<QVector<int>>(), QVector<int>({271, 272, 273, 269}));
    EXPECT_EQ(useCase.getMax(), QVariant(8.0));
    EXPECT_EQ(useCase.getValue(), QVariant(3.0));

    // The same values again: announced with no roles.
    fixture.select("A");
    ASSERT_EQ(spy.count(), 2);
    EXPECT_TRUE(spy.at(1).at(1).value<QVector<int>>().isEmpty());

    // "Gain" changes under AnalogAll belong to another entry.
    camera->change("Gain", {{Feature::ValueRole, 5.0}});
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(useCase.getValue(), QVariant(3.0));
    camera->set("GainSelector", {{Feature::ValueRole, "Digital All"}});
    camera->change("Gain", {{Feature::ValueRole, 6.0}});
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(useCase.getValue(), QVariant(6.0));
    // A change of the selector alone, or of roles that are no range, refreshes nothing.
    camera->announce("GainSelector", {269});
    camera->announce("Gain", {266});
    EXPECT_EQ(spy.count(), 3);

    // A refreshed selector block brings the entry's values wherever the selector stands, as
    // when an automatic function changed them; unchanged values announce nothing.
    camera->set("GainSelector", {{Feature::ValueRole, "AnalogAll"}});
    camera->selected["DigitalAll"].value = 7.0;
    camera->announce("GainSelector", {Feature::SelectorBlockRole});
    ASSERT_EQ(spy.count(), 4);
    EXPECT_TRUE(spy.at(3).at(1).value<QVector<int>>().contains(Feature::ValueRole));
    EXPECT_EQ(useCase.getValue(), QVariant(7.0));
    camera->announce("GainSelector", {Feature::SelectorBlockRole});
    EXPECT_EQ(spy.count(), 4);

    // A camera whose selector lacks the entry keeps the cache and announces nothing.
    fixture.manager->addCamera("C");
    fixture.select("C");
    EXPECT_EQ(spy.count(), 4);
    EXPECT_EQ(useCase.getValue(), QVariant(7.0));
}

TEST_F(Selector, WritesAreClampedToTheCachedRangeAndScaledByTheIncrementFactor) {
    SelectorFeatureUseCase useCase(proxy, "Gain", "GainSelector", "DigitalAll", nullptr);
    fixture.manager->addCamera("B");
    fixture.select("B");
    fixture.select("A");  // fills the cache from the entry
    useCase.setValue(20.0);
    useCase.setValue(0.0);
    useCase.setFactorFromInc();
    EXPECT_EQ(useCase.getInc(), QVariant(1.0));
    EXPECT_EQ(useCase.getMax(), QVariant(16.0));
    useCase.setValue(8.0);
    EXPECT_EQ(camera->selectorWrites,
              QStringList({"GainSelector=DigitalAll Gain=8", "GainSelector=DigitalAll Gain=1",
                           "GainSelector=DigitalAll Gain=4"}));

    // An increment of 0 leaves the factor as it was: the control gets finite numbers.
    SelectedNodeData zero = camera->selected["DigitalAll"];
    zero.increment = 0.0;
    useCase.updateCache(zero);
    EXPECT_EQ(useCase.getInc(), QVariant(0.0));
    EXPECT_EQ(useCase.getMax(), QVariant(16.0));
}

TEST_F(Selector, ScaledByTheIncrementARefreshAnnouncesOnlyRealChanges) {
    // The camera settings' gain rows: the range in units of the increment, refreshed by every
    // sweep of the selector while an automatic function runs.
    SelectorFeatureUseCase useCase(proxy, "Gain", "GainSelector", "DigitalAll", nullptr);
    useCase.setFactorFromInc();
    fixture.manager->addCamera("B");
    fixture.select("B");
    fixture.select("A");
    EXPECT_EQ(useCase.getInc(), QVariant(1.0));  // a control reads the increment first
    EXPECT_EQ(useCase.getMax(), QVariant(16.0));
    EXPECT_EQ(useCase.getValue(), QVariant(6.0));
    QSignalSpy spy(&useCase, &SelectorFeatureUseCase::dataChanged);
    for (int sweep = 0; sweep < 3; ++sweep) {
        camera->announce("GainSelector", {Feature::SelectorBlockRole});
    }
    EXPECT_EQ(spy.count(), 0);

    camera->selected["DigitalAll"].value = 3.5;
    camera->announce("GainSelector", {Feature::SelectorBlockRole});
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(1).value<QVector<int>>(), QVector<int>({Feature::ValueRole}));
    EXPECT_EQ(useCase.getValue(), QVariant(7.0));
    camera->announce("GainSelector", {Feature::SelectorBlockRole});
    EXPECT_EQ(spy.count(), 1);

    // Under the entry itself, an echo of the same values from the feature announces no roles.
    camera->set("GainSelector", {{Feature::ValueRole, "DigitalAll"}});
    camera->set("Gain", {{Feature::MinimumRole, 1.0}, {Feature::MaximumRole, 8.0}, {Feature::ValueRole, 3.5}});
    camera->change("Gain", {{Feature::ValueRole, 3.5}});
    ASSERT_EQ(spy.count(), 2);
    EXPECT_TRUE(spy.at(1).at(1).value<QVector<int>>().isEmpty());
}

// ---------------------------------------------------------------------------------------------

struct AccessCase {
    const char* feature;
    int accessStatus;          // -1: the feature is missing
    bool implemented;
    QMap<QString, QString> others;  // values of the features the rule reads
    bool startsEnabled;
    bool enabled;
    bool visible;
};

class AccessMode : public UseCases, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(AccessMode, DecidesEnabledAndVisible) {
    const AccessCase c = GetParam();
    TableCamera* camera = fixture.camera("A");
    fixture.manager->addCamera("A");
    camera = fixture.camera("A");
    if (c.accessStatus >= 0) {
        camera->addFeature(c.feature, NodeType::Integer,
                           {{Feature::ImplementedRole, c.implemented},
                            {Feature::AccessStatusRole, QVariant::fromValue(NodeAccessStatus(c.accessStatus))}});
    }
    for (auto it = c.others.begin(); it != c.others.end(); ++it) {
        camera->addFeature(it.key(), NodeType::Enumeration, {{Feature::ValueRole, it.value()}});
    }
    QWidget parent;
    auto* widget = new QWidget(&parent);
    widget->setEnabled(c.startsEnabled);
    parent.show();
    CheckAccessModeUseCase useCase(proxy, c.feature, widget, nullptr);
    fixture.select("A");
    EXPECT_EQ(widget->isEnabled(), c.enabled);
    EXPECT_EQ(widget->isVisible(), c.visible);
}

constexpr int kMissing = -1;
const QMap<QString, QString> kNone;

INSTANTIATE_TEST_SUITE_P(
    Table, AccessMode,
    ::testing::Values(
        AccessCase{"DeviceUserID", 4, true, kNone, false, true, true},
        AccessCase{"DeviceUserID", 2, true, kNone, false, true, true},
        AccessCase{"DeviceUserID", 3, true, kNone, true, false, true},
        AccessCase{"DeviceUserID", 0, true, kNone, true, false, true},
        AccessCase{"DeviceUserID", 1, true, kNone, true, false, true},
        AccessCase{"DeviceUserID", 4, false, kNone, true, false, true},
        AccessCase{"DeviceUserID", kMissing, true, kNone, true, false, true},
        // A status beyond the known ones leaves the widget as it was.
        AccessCase{"DeviceUserID", 5, true, kNone, true, true, true},
        AccessCase{"DeviceUserID", 5, true, kNone, false, false, true},
        // The features the transport layer locks stay usable while read-only, not when unavailable.
        AccessCase{"Width", 3, true, kNone, false, true, true},
        AccessCase{"GainSelector", 3, true, kNone, false, true, true},
        AccessCase{"Width", 1, true, kNone, true, false, true},
        // "TriggerSoftware" is usable and shown only for software triggers that are on.
        AccessCase{"TriggerSoftware", 2, true, {{"TriggerSource", "Software"}, {"TriggerMode", "On"}}, false, true, true},
        AccessCase{"TriggerSoftware", 2, true, {{"TriggerSource", "Software"}, {"TriggerMode", "Off"}}, true, false, false},
        AccessCase{"TriggerSoftware", 2, true, {{"TriggerSource", "Line1"}, {"TriggerMode", "On"}}, true, false, false},
        // The frame rate is off while triggered, else follows its status (not the list).
        AccessCase{"AcquisitionFrameRate", 4, true, {{"TriggerMode", "On"}}, true, false, true},
        AccessCase{"AcquisitionFrameRate", 4, true, {{"TriggerMode", "Off"}}, false, true, true},
        AccessCase{"AcquisitionFrameRate", 3, true, {{"TriggerMode", "Off"}}, true, false, true},
        AccessCase{"AcquisitionFrameCount", 4, true, {{"AcquisitionMode", "Continuous"}}, true, false, true},
        AccessCase{"AcquisitionFrameCount", 4, true, {{"AcquisitionMode", "SingleFrame"}}, true, false, true},
        AccessCase{"AcquisitionFrameCount", 4, true, {{"AcquisitionMode", "MultiFrame"}}, false, true, true},
        AccessCase{"AcquisitionFrameCount", 3, true, {{"AcquisitionMode", "MultiFrame"}}, true, false, true},
        // The skip-frame rows are shown only while writable.
        AccessCase{"BalanceWhiteAutoHostSkipFrames", 3, true, kNone, true, false, false},
        AccessCase{"BalanceWhiteAutoHostSkipFrames", 4, true, kNone, false, true, true},
        AccessCase{"SkipFrames", 2, true, kNone, true, false, false}));

TEST_F(UseCases, AccessModeFollowsTheFeaturesItDependsOnAndTheSelectorBlock) {
    fixture.manager->addCamera("A");
    TableCamera* camera = fixture.camera("A");
    camera->addFeature("TriggerSoftware", NodeType::Command, {});
    camera->addFeature("TriggerSource", NodeType::Enumeration, {{Feature::ValueRole, "Software"}});
    camera->addFeature("TriggerMode", NodeType::Enumeration, {{Feature::ValueRole, "Off"}});
    QWidget parent;
    auto* button = new QWidget(&parent);
    auto* gain = new QWidget(&parent);
    parent.show();
    CheckAccessModeUseCase triggerUseCase(proxy, "TriggerSoftware", button, nullptr);
    CheckAccessModeUseCase gainUseCase(proxy, "Gain", "GainSelector", "DigitalAll", gain, nullptr);
    // Nothing is decided before the first camera change.
    EXPECT_TRUE(button->isVisible());
    fixture.select("A");
    EXPECT_FALSE(button->isVisible());
    camera->change("TriggerMode", {{Feature::ValueRole, "On"}});
    EXPECT_TRUE(button->isVisible());
    EXPECT_TRUE(button->isEnabled());

    // Under a selector: the entry and the feature must be in the selector's block.
    EXPECT_FALSE(gain->isEnabled());
    SelectorBlock block;
    block.entries["AnalogAll"].features["Gain"].accessStatus = QVariant::fromValue(NodeAccessStatus::ReadWrite);
    camera->change("GainSelector", {{Feature::SelectorBlockRole, QVariant::fromValue(block)}});
    camera->announce("Gain", {269});
    EXPECT_FALSE(gain->isEnabled());
    block.entries["DigitalAll"].features["Gain"].accessStatus = QVariant::fromValue(NodeAccessStatus::ReadWrite);
    camera->set("GainSelector", {{Feature::SelectorBlockRole, QVariant::fromValue(block)}});
    camera->announce("Gain", {269});
    EXPECT_TRUE(gain->isEnabled());
    block.entries["DigitalAll"].features["Gain"].accessStatus = QVariant::fromValue(NodeAccessStatus::NotAvailable);
    camera->set("GainSelector", {{Feature::SelectorBlockRole, QVariant::fromValue(block)}});
    camera->announce("Gain", {269});
    EXPECT_FALSE(gain->isEnabled());

    // Without a camera both are disabled.
    fixture.manager->removeCamera("A");
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(gain->isEnabled());
}

TEST_F(UseCases, AcquisitionRunsExactlyWhileTheTransportLayerLockReadsOne) {
    libkelvane::AcquisitionStateUseCase state(proxy, nullptr);
    QSignalSpy spy(&state, &FeatureChangedUseCase::dataChanged);
    EXPECT_FALSE(state.isRunning());
    TableCamera* camera = fixture.select("A");
    EXPECT_FALSE(state.isRunning());
    for (const auto& [value, running] : std::vector<std::pair<QVariant, bool>>{
             {qlonglong(1), true}, {qlonglong(0), false}, {qlonglong(2), false}, {true, true}, {"1", true},
             {"locked", false}, {QVariant(), false}}) {
        camera->change("TLParamsLocked", {{Feature::ValueRole, value}});
        EXPECT_EQ(state.isRunning(), running) << value.toString().toStdString();
    }
    EXPECT_EQ(spy.count(), 7);
}

}  // namespace
}  // namespace widgets_test
