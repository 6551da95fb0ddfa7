// The updater's scheduling against the simulated producers: the first run, merged requests,
// pausing, destruction during a discovery, the auto-update cadence and a failing task. A slow
// discovery comes from the producers' update delay.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "sim_modules_fixture.h"
#include "sim_producer/sim_control.h"

namespace module_tree_test {
namespace {

using utilx::log::Level;

class ModuleUpdaterTest : public SimModules {
protected:
    void TearDown() override {
        SetDelay(0);
        SetStall(0);
        // A discovery still held by the stall has ended before the SDK closes.
        Settle();
        SimModules::TearDown();
    }

    // Every list update of the GigE Vision producer takes this long, whatever its time-out: a
    // producer that hangs. 0 ends the stalls in progress.
    void SetStall(std::uint32_t milliseconds) {
        ASSERT_EQ(sim<PKelvaneSim_SetUpdateStall>("GEV", "KelvaneSim_SetUpdateStall")(milliseconds), 0);
    }
    std::uint32_t StalledUpdates() const {
        std::uint32_t count = 99;
        EXPECT_EQ(sim<PKelvaneSim_GetStalledUpdates>("GEV", "KelvaneSim_GetStalledUpdates")(&count), 0);
        return count;
    }

    // Each step of a discovery (the interface list, each device list) takes this long.
    void SetDelay(std::uint32_t milliseconds) {
        for (const char* transport : {"GEV", "U3V"}) {
            ASSERT_EQ(sim<PKelvaneSim_SetUpdateDelay>(transport, "KelvaneSim_SetUpdateDelay")(milliseconds), 0);
        }
    }

    // An updater whose start-up requests have all been served, with the journal emptied.
    void MakeSettledUpdater() {
        MakeUpdater();
        Settle();
        TakeEntries();
    }

    static void ProcessEventsFor(std::chrono::milliseconds duration) {
        const auto end = std::chrono::steady_clock::now() + duration;
        ProcessEventsUntil([&] { return std::chrono::steady_clock::now() >= end; });
    }
};

TEST_F(ModuleUpdaterTest, TheFirstDiscoveryAndAccessStatusBuildRunOnceTheEventLoopRuns) {
    MakeUpdater();
    EXPECT_EQ(Documents().size(), 0u);
    Settle();

    // The start-up requests one access-status build, the first discovery (which changes nothing)
    // another: each is served once.
    EXPECT_EQ(ModulesCount(), 1);
    EXPECT_EQ(AccessStatusCount(), 2);
    EXPECT_FALSE(Devs(Last("modules")).isEmpty());

    const Entries entries = TakeEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.front().message, "Device update started");
    EXPECT_EQ(entries.back().message, "Device update finished");
    for (const auto& entry : entries) {
        EXPECT_EQ(entry.level, Level::Info);
        EXPECT_EQ(entry.category, "");
        EXPECT_EQ(entry.module, "");
        EXPECT_EQ(entry.location, "");
        EXPECT_EQ(entry.status, utilx::StatusCode::Success);
    }
}

TEST_F(ModuleUpdaterTest, RequestsDuringARunningTaskCollapseIntoOneFollowUp) {
    MakeSettledUpdater();
    const int modulesBefore = ModulesCount();
    const int accessBefore = AccessStatusCount();
    SetDelay(200);

    updater->update(500);
    for (int press = 0; press < 5; ++press) {
        updater->update(500);
        updater->updateDeviceAccessStatus();
    }
    Settle();

    // One discovery at once and one after it; the access-status requests made meanwhile give one
    // build at once and one after it, and each discovery that changed nothing asks for another.
    EXPECT_EQ(ModulesCount(), modulesBefore + 2);
    const Entries entries = TakeEntries();
    EXPECT_EQ(Starting(entries, "Device update started").size(), 2u);
    EXPECT_EQ(Starting(entries, "Device update finished").size(), 2u);
    EXPECT_GE(AccessStatusCount(), accessBefore + 2);
    EXPECT_LE(AccessStatusCount(), accessBefore + 4);
}

TEST_F(ModuleUpdaterTest, PausingWaitsForTheRunningDiscoveryAndThenSilencesEveryTask) {
    MakeSettledUpdater();
    const int modulesBefore = ModulesCount();
    SetDelay(300);
    updater->update(500);
    WaitForEntry("Device update started");

    updater->pauseAutoUpdate(true);
    // The discovery that was running has emitted its document before the pause took hold.
    EXPECT_EQ(ModulesCount(), modulesBefore + 1);
    Settle();
    SetDelay(0);
    TakeEntries();

    const size_t documentsWhilePaused = Documents().size();
    updater->setAutoUpdateInterval(20);
    updater->startAutoUpdate(true);
    updater->update(500);
    updater->updateDeviceAccessStatus();
    ProcessEventsFor(std::chrono::milliseconds(300));
    updater->startAutoUpdate(false);
    Settle();
    EXPECT_EQ(Documents().size(), documentsWhilePaused);
    EXPECT_TRUE(TakeEntries().empty());

    updater->pauseAutoUpdate(false);
    updater->update(500);
    Settle();
    EXPECT_EQ(ModulesCount(), modulesBefore + 2);
    EXPECT_EQ(Starting(TakeEntries(), "Device update started").size(), 1u);
}

// The viewer's end: the updater goes while a discovery is held by a producer that hangs. It
// does not wait for it, and the discovery, once it ends, emits nothing.
TEST_F(ModuleUpdaterTest, DestroyingTheUpdaterDuringADiscoveryDoesNotWaitForIt) {
    MakeSettledUpdater();
    const int modulesBefore = ModulesCount();
    SetStall(600000);
    updater->update(500);
    WaitForEntry("Device update started");
    ProcessEventsUntil([&] { return StalledUpdates() == 1; });

    updater.reset();
    EXPECT_EQ(StalledUpdates(), 1u) << "the producer's call is still out";
    SetStall(0);
    Settle();
    EXPECT_EQ(ModulesCount(), modulesBefore);
    EXPECT_TRUE(Starting(TakeEntries(), "Device update finished").size() <= 1u);
}

// One producer hangs in its list updates: the other producer's cameras still come and go with
// each discovery, the hanging one is named once in the journal, and its cameras listed before
// stay listed.
TEST_F(ModuleUpdaterTest, AProducerThatHangsHoldsBackOnlyItsOwnCameras) {
    MakeSettledUpdater();
    const auto unplug = sim<PKelvaneSim_UnplugDevice>("U3V", "KelvaneSim_UnplugDevice");
    const auto plug = sim<PKelvaneSim_PlugDevice>("U3V", "KelvaneSim_PlugDevice");
    const auto listed = [](const QJsonObject& document, const char* serial) {
        return std::any_of(Devs(document).begin(), Devs(document).end(), [serial](const QJsonValue& device) {
                   return device.toObject().value("serialnumber").toString() == serial;
               });
    };
    SetStall(600000);
    ASSERT_EQ(unplug("HO0042"), 0);
    updater->update(500);
    const QJsonObject without =
        WaitForDocument("modules", [&](const QJsonObject& document) { return !listed(document, "HO0042"); });
    EXPECT_TRUE(listed(without, "50002001"));
    EXPECT_TRUE(listed(without, "40001001")) << "listed before the producer hung";
    EXPECT_EQ(StalledUpdates(), 1u);

    ASSERT_EQ(plug("HO0042"), 0);
    updater->update(500);
    WaitForDocument("modules", [&](const QJsonObject& document) { return listed(document, "HO0042"); });
    EXPECT_EQ(StalledUpdates(), 1u) << "not called again while its call is out";
    const auto named = Starting(TakeEntries(), "Module update error:[CTI - ");
    ASSERT_EQ(named.size(), 1u);
    EXPECT_NE(named[0].message.find("kelvane_sim_gev.cti]: the producer has not returned"), std::string::npos)
        << named[0].message;
}

// The timer's cadence with the producers' update delay at none, 500 ms and 1500 ms (a step
// waits at most the discovery's time-out of 500 ms): with a delay, every discovery outlasts the
// one-second interval, so the timer fires while it runs.
class ModuleUpdaterCadenceTest : public ModuleUpdaterTest, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(ModuleUpdaterCadenceTest, TheTimerRunsADiscoveryEachIntervalEachFollowedByAnAccessStatusDocument) {
    MakeSettledUpdater();
    SetDelay(GetParam());
    const size_t before = Documents().size();
    const int modulesBefore = ModulesCount();

    updater->startAutoUpdate(true);
    ASSERT_TRUE(ProcessEventsUntil([&] { return ModulesCount() >= modulesBefore + 3; }, std::chrono::minutes(2)));
    updater->startAutoUpdate(false);
    Settle();

    const int discoveries = ModulesCount() - modulesBefore;
    const Entries entries = TakeEntries();
    // One discovery at a time: each start is followed by its finish before the next start.
    std::vector<std::string> sequence;
    for (const auto& entry : entries) {
        if (entry.message == "Device update started" || entry.message == "Device update finished") {
            sequence.push_back(entry.message);
        }
    }
    ASSERT_EQ(sequence.size(), static_cast<size_t>(2 * discoveries));
    for (size_t i = 0; i < sequence.size(); ++i) {
        EXPECT_EQ(sequence[i], i % 2 == 0 ? "Device update started" : "Device update finished") << "entry " << i;
    }
    // Nothing was found or lost, so every modules document is followed by an access-status one.
    const auto all = Documents();
    for (size_t i = before; i < all.size(); ++i) {
        if (all[i].contains("modules")) {
            ASSERT_LT(i + 1, all.size());
            EXPECT_TRUE(all[i + 1].contains("deviceAccessStatus")) << "after document " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(UpdateDelay, ModuleUpdaterCadenceTest, ::testing::Values(0u, 500u, 1500u),
                         [](const ::testing::TestParamInfo<std::uint32_t>& info) {
                             return std::to_string(info.param) + "ms";
                         });

TEST_F(ModuleUpdaterTest, OnlyADiscoveryThatChangedNothingIsFollowedByAnAccessStatusDocument) {
    MakeSettledUpdater();
    const auto unplug = sim<PKelvaneSim_UnplugDevice>("GEV", "KelvaneSim_UnplugDevice");
    const auto plug = sim<PKelvaneSim_PlugDevice>("GEV", "KelvaneSim_PlugDevice");
    // Each discovery's documents: whether its modules document lists the camera, and whether an
    // access-status document followed it.
    const auto discover = [&] {
        const size_t before = Documents().size();
        updater->update(500);
        Settle();
        const auto all = Documents();
        EXPECT_EQ(all.size() - before, all.size() > before && all.back().contains("deviceAccessStatus") ? 2u : 1u);
        EXPECT_TRUE(all.at(before).contains("modules"));
        bool listed = false;
        for (const auto& device : Devs(all.at(before))) {
            listed = listed || device.toObject().value("serialnumber").toString() == "40001002";
        }
        return std::make_pair(listed, all.back().contains("deviceAccessStatus"));
    };
    ASSERT_EQ(unplug("40001002"), 0);
    EXPECT_EQ(discover(), std::make_pair(false, false)) << "a camera was lost";
    EXPECT_EQ(discover(), std::make_pair(false, true)) << "nothing changed";
    ASSERT_EQ(plug("40001002"), 0);
    EXPECT_EQ(discover(), std::make_pair(true, false)) << "a camera was found";
    EXPECT_EQ(discover(), std::make_pair(true, true)) << "nothing changed";
}

TEST_F(ModuleUpdaterTest, ATaskFailingWithAStandardExceptionIsLoggedAndEmitsNothing) {
    // A camera manager over another backend has no device manager to ask.
    auto withoutDevices = std::make_shared<libkelvane::CameraManager>(libkelvane::CameraManager::Backend{});
    MakeUpdater(withoutDevices);
    Settle();

    EXPECT_TRUE(Documents().empty());
    const Entries entries = TakeEntries();
    EXPECT_EQ(Starting(entries, "Device update started").size(), 1u);
    EXPECT_TRUE(Starting(entries, "Device update finished").empty());
    // The failed discovery, the start-up's access-status build and the one the failed discovery
    // asked for.
    const auto failures = Starting(entries, "Device update failed: The camera manager has no device manager.");
    EXPECT_EQ(failures.size(), 3u);
    for (const auto& entry : failures) {
        EXPECT_EQ(entry.level, Level::Error);
        EXPECT_EQ(entry.category, "");
    }
    updater.reset();
}

}  // namespace
}  // namespace module_tree_test
