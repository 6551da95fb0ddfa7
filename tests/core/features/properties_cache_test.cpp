// The cache around the query: background reruns, change detection, the sweep's own writes,
// deletion, and concurrent reading and refreshing.
#include <atomic>
#include <thread>


#include "feature_fixture.h"
#include "libkelvane/features/feature.h"
#include "libkelvane/features/properties_cache.h"

namespace {

using feature_test::CameraTest;
using feature_test::settle;
using feature_test::waitFor;
using libkelvane::Feature;
using libkelvane::PropertiesCache;
namespace nodes = torv::core::nodes;

class Cache : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(openTestCamera("node_kinds.xml"));
    }

    std::unique_ptr<PropertiesCache> makeCache(const std::string& name) {
        auto cache = std::make_unique<PropertiesCache>("[N0001]", nodeMap_, nodeMap_->FindNode(name));
        QObject::connect(cache.get(), &PropertiesCache::cacheUpdated,
                         [this](QVector<int> roles) { announced_.push_back(roles); });
        settle();  // the placeholder task has been reported finished
        return cache;
    }

    // Waits until every node-changed delivery made before now has reached the GUI thread.
    void drainNotifications() {
        std::atomic<bool> arrived{false};
        auto marker = node<nodes::IntegerNode>("OffsetY");
        auto handle = marker->RegisterChangedCallback([&](const std::shared_ptr<nodes::Node>&) { arrived = true; });
        marker->SetValue(marker->Value() == 4 ? 5 : 4);
        EXPECT_TRUE(waitFor([&] { return arrived.load(); }));
        marker->UnregisterChangedCallback(handle);
        settle();
    }

    std::vector<QVector<int>> announced_;
};

TEST_F(Cache, NotificationsDuringAQueryCollapseIntoOneRerun) {
    // Every read of "Counter" gives a new number, so every query announces its value.
    auto cache = makeCache("Counter");
    std::atomic<int> delivered{0};
    auto counter = node<nodes::IntegerNode>("Counter");
    auto handle = counter->RegisterChangedCallback([&](const std::shared_ptr<nodes::Node>&) { ++delivered; });
    {
        // The first query waits for the lock held here, while five changes are reported.
        auto lock = nodeMap_->Lock();
        cache->updateAsync();
        auto binning = node<nodes::IntegerNode>("Binning");
        for (int value = 2; value <= 6; ++value) {
            binning->SetValue(value % 4 + 1);
        }
        ASSERT_TRUE(waitFor([&] { return delivered.load() == 5; }));
        QCoreApplication::processEvents();
    }
    counter->UnregisterChangedCallback(handle);
    ASSERT_TRUE(waitFor([&] { return announced_.size() == 2; }));
    settle();
    EXPECT_EQ(announced_.size(), 2u);
}

TEST_F(Cache, AnnouncesOnlyTheRolesThatChanged) {
    auto cache = makeCache("Binning");
    node<nodes::IntegerNode>("Binning")->SetValue(3);
    ASSERT_TRUE(waitFor([&] { return !announced_.empty(); }));
    settle();
    ASSERT_EQ(announced_.size(), 1u);
    EXPECT_EQ(announced_.front(), QVector<int>({Feature::ValueRole}));
    EXPECT_EQ(cache->data(Feature::ValueRole), QVariant(qlonglong(3)));

    // A query that finds nothing new announces nothing.
    cache->updateAsync();
    settle();
    EXPECT_EQ(announced_.size(), 1u);
}

TEST_F(Cache, ChangeDetectionReportsDifferingAndNewRolesOnly) {
    auto cache = makeCache("Binning");
    const QMap<int, QVariant> oldMap{{269, 1}, {271, 0}, {272, 4}};
    EXPECT_TRUE(cache->getChangedRoles(oldMap, {{269, 1}, {271, 0}}).isEmpty());
    EXPECT_EQ(cache->getChangedRoles(oldMap, {{269, 2}, {271, 0}}), QVector<int>({269}));
    EXPECT_EQ(cache->getChangedRoles(oldMap, {{269, 1}, {271, 0}, {272, 4}, {275, "px"}}), QVector<int>({275}));
}

TEST_F(Cache, SetDataReplacesOnlyRolesItHolds) {
    auto cache = makeCache("Binning");
    cache->setData(Feature::ValueRole, qlonglong(4));
    EXPECT_EQ(cache->data(Feature::ValueRole), QVariant(qlonglong(4)));
    cache->setData(Feature::AddressRole, qlonglong(7));
    EXPECT_FALSE(cache->data(Feature::AddressRole).isValid());
    EXPECT_FALSE(cache->roles().contains(Feature::AddressRole));
}

// A write stores the value it asked for while a query runs that had taken its snapshot before:
// the camera kept another value (a mode "Once" that falls back to "Off" at once), so the query
// reads what the snapshot held and finds no role changed. The stored value must still give way to
// what the camera holds; no notice would come later to correct it.
TEST_F(Cache, AValueStoredDuringAQueryThatFindsNothingNewIsReadAgain) {
    auto cache = makeCache("Binning");
    const QVariant held = cache->data(Feature::ValueRole);
    ASSERT_TRUE(held.isValid());
    cache->updateAsync();
    // As the submitter stores the value it wrote, before the query's result is taken.
    cache->setData(Feature::ValueRole, qlonglong(held.toLongLong() + 1));
    settle();
    EXPECT_EQ(cache->data(Feature::ValueRole), held);
}

TEST_F(Cache, TheSweepsOwnSelectorWritesNeverTriggerItAgain) {
    auto cache = makeCache("GainSelector");
    cache->updateAsync();
    ASSERT_TRUE(waitFor([&] { return announced_.size() == 1; }));
    // A fresh selector block never equals the stored one.
    EXPECT_TRUE(announced_.front().contains(Feature::SelectorBlockRole));
    drainNotifications();
    EXPECT_EQ(announced_.size(), 1u);
    EXPECT_EQ(node<nodes::EnumerationNode>("GainSelector")->CurrentEntry()->SymbolicValue(), "DigitalAll");
}

class SimulatedSweep : public CameraTest {};

TEST_F(SimulatedSweep, OneQueryOfTheColourCamerasGainSelectorCausesNoOtherQuery) {
    ASSERT_NO_FATAL_FAILURE(openSimulatedCamera("40001001"));
    PropertiesCache cache("[40001001]", nodeMap_, nodeMap_->FindNode("GainSelector"));
    ASSERT_TRUE(cache.data(Feature::SelectorBlockRole).canConvert<SelectorBlock>());
    std::vector<QVector<int>> announced;
    QObject::connect(&cache, &PropertiesCache::cacheUpdated, [&](QVector<int> roles) { announced.push_back(roles); });
    settle();
    const std::string before = node<nodes::EnumerationNode>("GainSelector")->CurrentEntry()->SymbolicValue();

    cache.updateAsync();
    ASSERT_TRUE(waitFor([&] { return announced.size() == 1; }));
    std::atomic<bool> arrived{false};
    auto marker = node<nodes::FloatNode>("ExposureTime");
    auto handle = marker->RegisterChangedCallback([&](const std::shared_ptr<nodes::Node>&) { arrived = true; });
    marker->SetValue(marker->Value() + 1.0);
    ASSERT_TRUE(waitFor([&] { return arrived.load(); }));
    marker->UnregisterChangedCallback(handle);
    settle();
    EXPECT_EQ(announced.size(), 1u);
    EXPECT_EQ(node<nodes::EnumerationNode>("GainSelector")->CurrentEntry()->SymbolicValue(), before);
}

TEST_F(Cache, DeletionWaitsForTheRunningQueryThenStopsListening) {
    auto cache = makeCache("Binning");
    int ready = 0;
    QObject::connect(cache.get(), &PropertiesCache::readyForDeletion, [&] { ++ready; });
    {
        auto lock = nodeMap_->Lock();
        node<nodes::IntegerNode>("Binning")->SetValue(2);
        cache->updateAsync();
        cache->getReadyForDeletion();
        cache->updateAsync();
        QCoreApplication::processEvents();
        EXPECT_EQ(ready, 0);  // the query still waits for the lock
    }
    ASSERT_TRUE(waitFor([&] { return ready == 1; }));
    EXPECT_TRUE(cache->isReadyForDeletion());
    settle();
    const size_t before = announced_.size();
    node<nodes::IntegerNode>("Binning")->SetValue(4);
    drainNotifications();
    EXPECT_EQ(announced_.size(), before);
    EXPECT_EQ(ready, 1);
}

TEST_F(Cache, RefreshRequestedRightAfterConstructionRunsOnce) {
    PropertiesCache cache("[N0001]", nodeMap_, nodeMap_->FindNode("Counter"));
    int announcements = 0;
    QObject::connect(&cache, &PropertiesCache::cacheUpdated, [&](QVector<int>) { ++announcements; });
    cache.updateAsync();
    ASSERT_TRUE(waitFor([&] { return announcements == 1; }));
    settle();
    EXPECT_EQ(announcements, 1);
}

TEST_F(Cache, ReadingWhileAnotherThreadRefreshesIsSafe) {
    // A plain thread: the race detector sees every hand-over between the two sides, while it
    // ignores races with a frame in Qt, whose own locks it cannot see.
    auto cache = makeCache("Mode");
    std::atomic<bool> stop{false};
    std::thread refresher([&] {
        while (!stop) {
            cache->update();
            cache->setData(Feature::ValueRole, QString("C"));
        }
    });
    auto mode = node<nodes::EnumerationNode>("Mode");
    for (int round = 0; round < 200; ++round) {
        if (round % 20 == 0) {
            mode->SetCurrentEntry(round % 40 == 0 ? "A" : "C");
        }
        const QString value = cache->data(Feature::ValueRole).toString();
        EXPECT_TRUE(value == "A" || value == "C") << value.toStdString();
        EXPECT_TRUE(cache->roles().contains(Feature::EntrySymbolicNamesRole));
    }
    stop = true;
    refresher.join();
}

}  // namespace
