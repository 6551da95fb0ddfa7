// What a property query reads from each kind of node: exactly which roles, in which types.
#include <set>

#include <QByteArray>
#include <QStringList>
#include <QVariantMap>

#include "feature_fixture.h"
#include "libkelvane/features/feature.h"
#include "libkelvane/features/properties_cache.h"

namespace {

using feature_test::CameraTest;
using libkelvane::Feature;
using libkelvane::PropertiesCache;
namespace nodes = torv::core::nodes;

std::set<int> keys(const QMap<int, QVariant>& map) {
    std::set<int> result;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        result.insert(it.key());
    }
    return result;
}

std::set<int> with(std::set<int> base, std::initializer_list<int> more) {
    base.insert(more);
    return base;
}

const std::set<int> kCommon = {257, 258, 259, 260, 264, 265, 266, 267, 268, 290, 291, 292};
const std::set<int> kInteger = with(kCommon, {271, 272, 273, 274, 275, 276, 283, 284});
const std::set<int> kFloat = with(kInteger, {277, 278});
const std::set<int> kEnumeration = with(kCommon, {279, 281, 282, 283, 284, 285, 286});

class PropertyQuery : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(openTestCamera("node_kinds.xml"));
    }

    // What the cache's first query, made while it is built, stored.
    QMap<int, QVariant> query(const std::string& name) {
        PropertiesCache cache("[N0001]", nodeMap_, nodeMap_->FindNode(name));
        QMap<int, QVariant> map;
        for (int role : cache.roles()) {
            map.insert(role, cache.data(role));
        }
        return map;
    }
};

TEST_F(PropertyQuery, EachNodeKindHasExactlyItsRoles) {
    const struct {
        const char* name;
        std::set<int> roles;
    } cases[] = {
        {"Hidden", kCommon},  // not available: no type facts, no value
        {"Binning", with(kInteger, {269})},
        {"Listed", with(kInteger, {269})},
        {"WriteOnly", kInteger},  // write-only: no value
        {"Counter", with(kInteger, {269})},
        {"Exposure", with(kFloat, {269})},
        {"FloatNoInc", with(kFloat, {269})},
        {"Flag", with(kCommon, {269})},
        {"UserName", with(kCommon, {269, 289})},
        {"Lut", with(kCommon, {269, 288, 289})},
        {"Mode", with(kEnumeration, {269})},
        {"QuickCommand", kCommon},
        {"AOI", with(kCommon, {269})},
        {"Numbers", kCommon},
        {"LineLevel", with(kInteger, {269, 287})},
        {"Gain", with(kFloat, {269, 287})},
        {"GainSelector", with(kEnumeration, {269, 270})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keys(query(c.name)), c.roles) << c.name;
    }
    EXPECT_TRUE(takeJournal().empty());
}

TEST_F(PropertyQuery, AccessFlagsFollowTheAccessStatus) {
    const auto hidden = query("Hidden");
    EXPECT_FALSE(hidden.value(257).toBool());
    EXPECT_FALSE(hidden.value(258).toBool());
    EXPECT_TRUE(hidden.value(259).toBool());
    EXPECT_EQ(hidden.value(290).value<nodes::NodeAccessStatus>(), nodes::NodeAccessStatus::NotAvailable);

    const auto writeOnly = query("WriteOnly");
    EXPECT_FALSE(writeOnly.value(257).toBool());
    EXPECT_TRUE(writeOnly.value(258).toBool());

    const auto counter = query("Counter");
    EXPECT_TRUE(counter.value(257).toBool());
    EXPECT_FALSE(counter.value(258).toBool());
}

TEST_F(PropertyQuery, ValuesCarryTheTypesTheRestOfTheSystemExpects) {
    const auto binning = query("Binning");
    EXPECT_EQ(binning.value(264).toString(), "Binning");
    EXPECT_EQ(binning.value(265).toString(), "Binning Factor");
    EXPECT_EQ(binning.value(268).userType(), qMetaTypeId<nodes::NodeType>());
    EXPECT_EQ(binning.value(268).value<nodes::NodeType>(), nodes::NodeType::Integer);
    EXPECT_EQ(binning.value(260).value<nodes::NodeVisibility>(), nodes::NodeVisibility::Expert);
    EXPECT_EQ(binning.value(269).userType(), int(QMetaType::LongLong));
    EXPECT_EQ(binning.value(271).userType(), int(QMetaType::LongLong));
    EXPECT_EQ(binning.value(273), QVariant(qlonglong(1)));
    EXPECT_EQ(binning.value(275).toString(), "px");
    EXPECT_EQ(binning.value(276).userType(), qMetaTypeId<nodes::NodeRepresentation>());
    EXPECT_TRUE(binning.value(283).toStringList().isEmpty());
    EXPECT_EQ(binning.value(292).userType(), int(QMetaType::LongLong));
    EXPECT_EQ(binning.value(291).userType(), qMetaTypeId<nodes::NodeCachingMode>());

    // A listed increment has no fixed step: the integer 1 stands for it.
    const auto listed = query("Listed");
    EXPECT_EQ(listed.value(273).userType(), int(QMetaType::Int));
    EXPECT_EQ(listed.value(273).toInt(), 1);

    const auto exposure = query("Exposure");
    EXPECT_EQ(exposure.value(269).userType(), int(QMetaType::Double));
    EXPECT_DOUBLE_EQ(exposure.value(271).toDouble(), 10.0);
    EXPECT_DOUBLE_EQ(exposure.value(272).toDouble(), 1000.0);
    EXPECT_EQ(exposure.value(277), QVariant(qlonglong(3)));
    EXPECT_EQ(exposure.value(278).userType(), qMetaTypeId<nodes::NodeDisplayNotation>());
    for (const char* noStep : {"FloatNoInc", "FloatList"}) {
        EXPECT_DOUBLE_EQ(query(noStep).value(273).toDouble(), 0.01) << noStep;
    }
    EXPECT_DOUBLE_EQ(query("Halves").value(273).toDouble(), 0.5);

    EXPECT_EQ(query("Flag").value(269).userType(), int(QMetaType::Bool));
    EXPECT_EQ(query("UserName").value(289), QVariant(qlonglong(16)));
}

TEST_F(PropertyQuery, RegistersShowAtMostTheirFirstFourBytes) {
    node<nodes::RegisterNode>("Lut")->Write({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    node<nodes::RegisterNode>("Short")->Write({9, 8});
    const auto lut = query("Lut");
    EXPECT_EQ(lut.value(288), QVariant(qlonglong(0x200)));
    EXPECT_EQ(lut.value(289), QVariant(qlonglong(16)));
    EXPECT_EQ(lut.value(269).toByteArray(), QByteArray("\x01\x02\x03\x04", 4));
    EXPECT_EQ(query("Short").value(269).toByteArray(), QByteArray("\x09\x08", 2));
}

TEST_F(PropertyQuery, AreaOfInterestCategoryShowsOffsetsAndSize) {
    EXPECT_EQ(query("AOI").value(269).toString(), "[(8,4), 640 x 480]");
}

TEST_F(PropertyQuery, EnumerationListsFollowTheEntryOrderAndMarkUnavailableEntries) {
    const auto mode = query("Mode");
    EXPECT_EQ(mode.value(279).toStringList(), QStringList({"A", "B", "C"}));
    EXPECT_EQ(mode.value(283).toStringList(), QStringList({"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(mode.value(284).toStringList(), QStringList({"Beta"}));
    EXPECT_EQ(mode.value(285).toStringList(), QStringList({"first", "second", "third"}));
    EXPECT_EQ(mode.value(286).toStringList(), QStringList({"the first mode", "the second mode", "the third mode"}));
    EXPECT_EQ(mode.value(281).toString(), "A");
    EXPECT_EQ(mode.value(282).toString(), "Alpha");
    EXPECT_EQ(mode.value(269).toString(), "A");

    const auto entry = node<nodes::EnumerationNode>("Mode")->Entries().at(2);
    PropertiesCache entryCache("[N0001]", nodeMap_, entry);
    EXPECT_EQ(keys(entryCache.queryProperties()), with(kCommon, {269}));
    EXPECT_EQ(entryCache.data(269), QVariant(qlonglong(2)));
}

TEST_F(PropertyQuery, SelectorInformationNamesTheFirstSelectorAndItsValue) {
    const QVariantMap byInteger = query("LineLevel").value(287).toMap();
    EXPECT_EQ(byInteger.value("Name").toString(), "LineSelector");
    EXPECT_EQ(byInteger.value("Value"), QVariant(qlonglong(2)));

    const QVariantMap byEnumeration = query("Gain").value(287).toMap();
    EXPECT_EQ(byEnumeration.value("Name").toString(), "GainSelector");
    EXPECT_EQ(byEnumeration.value("Value").toString(), "DigitalAll");
}

TEST_F(PropertyQuery, SelectorOfAKindThatCannotSelectIsReportedAndLeavesTheInformationOut) {
    const auto victim = query("Victim");
    EXPECT_FALSE(victim.contains(287));
    EXPECT_TRUE(victim.contains(269));
    const auto journal = takeJournal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal.front().message,
              "Couldn't update value: Detected GenICam GenAPI standard violation! Node of type 'Float' cannot be a "
              "selector!");
    EXPECT_EQ(journal.front().category, "[N0001] Victim");
    EXPECT_EQ(journal.front().level, utilx::log::Level::Warning);
}

TEST_F(PropertyQuery, GainSelectorSweepRecordsEveryAvailableEntryAndStaysOnItsEntry) {
    auto selector = node<nodes::EnumerationNode>("GainSelector");
    selector->SetCurrentEntry("AnalogAll");
    node<nodes::FloatNode>("Gain")->SetValue(2.0);
    selector->SetCurrentEntry("DigitalAll");
    node<nodes::FloatNode>("Gain")->SetValue(8.0);
    node<nodes::StringNode>("Label")->SetValue("digital");

    const auto map = query("GainSelector");
    ASSERT_TRUE(map.value(270).canConvert<SelectorBlock>());
    SelectorBlock block = map.value(270).value<SelectorBlock>();
    EXPECT_EQ(block.entries.keys(), QStringList({"AnalogAll", "DigitalAll"}));  // Tap1 is not available
    EXPECT_DOUBLE_EQ(block.entries["AnalogAll"].features["Gain"].value.toDouble(), 2.0);
    EXPECT_DOUBLE_EQ(block.entries["DigitalAll"].features["Gain"].value.toDouble(), 8.0);
    EXPECT_DOUBLE_EQ(block.entries["DigitalAll"].features["Gain"].minimum.toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(block.entries["DigitalAll"].features["Gain"].maximum.toDouble(), 16.0);
    EXPECT_DOUBLE_EQ(block.entries["DigitalAll"].features["Gain"].increment.toDouble(), 0.01);
    // The label is one register whatever the entry.
    EXPECT_EQ(block.entries["AnalogAll"].features["Label"].value.toString(), "digital");
    EXPECT_EQ(block.entries["AnalogAll"].features["Label"].maximum, QVariant(qlonglong(8)));
    EXPECT_EQ(block.entries["AnalogAll"].features["Label"].accessStatus.value<nodes::NodeAccessStatus>(),
              nodes::NodeAccessStatus::ReadWrite);

    EXPECT_EQ(selector->CurrentEntry()->SymbolicValue(), "DigitalAll");
    // The selector's own flags come from its own access status.
    EXPECT_TRUE(map.value(257).toBool());
    EXPECT_TRUE(map.value(259).toBool());
}

class FailingSweep : public CameraTest {};

TEST_F(FailingSweep, SelectorReturnsToItsEntryAndTheCacheListensAgain) {
    ASSERT_NO_FATAL_FAILURE(openTestCamera("failing_sweep.xml"));
    auto selector = node<nodes::EnumerationNode>("GainSelector");
    ASSERT_EQ(selector->CurrentEntry()->SymbolicValue(), "AnalogAll");

    PropertiesCache cache("[N0001]", nodeMap_, selector);
    EXPECT_FALSE(cache.data(Feature::SelectorBlockRole).isValid());
    EXPECT_EQ(selector->CurrentEntry()->SymbolicValue(), "AnalogAll");
    const auto journal = takeJournal();
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.front().message.rfind("Couldn't update value: ", 0), 0u);
    EXPECT_EQ(journal.front().category, "[N0001] GainSelector");

    // Still listening: a change made elsewhere reaches the cache.
    int announcements = 0;
    QObject::connect(&cache, &PropertiesCache::cacheUpdated, [&](QVector<int>) { ++announcements; });
    feature_test::settle();
    node<nodes::IntegerNode>("GainSelectorValue")->SetValue(1);
    EXPECT_TRUE(feature_test::waitFor([&] { return announcements > 0; }));
    EXPECT_EQ(cache.data(Feature::ValueRole).toString(), "DigitalAll");
}

// Every node of a full simulated camera reads without a failure, with its value in the type of
// its kind.
class SimulatedCameraQuery : public CameraTest {};

TEST_F(SimulatedCameraQuery, EveryNodeOfTheColourCameraReadsCleanly) {
    ASSERT_NO_FATAL_FAILURE(openSimulatedCamera("40001001"));
    const std::map<nodes::NodeType, int> valueTypes = {
        {nodes::NodeType::Integer, QMetaType::LongLong}, {nodes::NodeType::Float, QMetaType::Double},
        {nodes::NodeType::Boolean, QMetaType::Bool},     {nodes::NodeType::String, QMetaType::QString},
        {nodes::NodeType::Register, QMetaType::QByteArray}, {nodes::NodeType::Enumeration, QMetaType::QString},
    };
    int checked = 0;
    for (const auto& each : nodeMap_->Nodes()) {
        const nodes::NodeType type = each->Type();
        if (valueTypes.count(type) == 0 || each->Name().rfind("Chunk", 0) == 0 || each->Name().rfind("Event", 0) == 0) {
            continue;
        }
        PropertiesCache cache("[40001001]", nodeMap_, each);
        const auto map = cache.queryProperties();
        EXPECT_EQ(map.value(264).toString().toStdString(), each->Name());
        if (map.value(257).toBool()) {
            EXPECT_EQ(map.value(269).userType(), valueTypes.at(type)) << each->Name();
            ++checked;
        }
    }
    EXPECT_GT(checked, 50);
    for (const auto& entry : takeJournal()) {
        ADD_FAILURE() << entry.category << ": " << entry.message;
    }
}

}  // namespace
