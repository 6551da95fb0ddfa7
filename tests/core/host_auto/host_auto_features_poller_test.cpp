// The poller of the host automatic modes on a manager without a camera: it announces the
// changes the manager makes by itself, once, and nothing that the GUI entered first.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include <QString>
#include <QVector>

#include <host_auto/auto_features_manager.h>
#include <libkelvane/host_auto/host_auto_features_poller.h>

namespace host_auto_test {
namespace {

using libkelvane::HostAutoFeaturesPoller;
using Mode = AutoFeaturesManager::ExposureAutoMode;

bool WaitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class PollerTest : public ::testing::Test {
protected:
    // Counts the announcements of "ExposureAuto" with the value role only.
    void watch(HostAutoFeaturesPoller& poller) {
        QObject::connect(
            &poller, &HostAutoFeaturesPoller::dataChanged, &poller,
            [this](const QString& name, const QVector<int>& roles) {
                if (name == QLatin1String("ExposureAuto") && roles == QVector<int>{269}) {
                    ++announced;
                } else {
                    ++others;
                }
            },
            Qt::DirectConnection);
    }
    // Returns once a whole poll has run after the call: whatever was changed before is seen.
    static void letItPoll(const HostAutoFeaturesPoller& poller) {
        const std::uint64_t before = poller.pollCount();
        ASSERT_TRUE(WaitUntil([&] { return poller.pollCount() >= before + 2; }));
    }

    AutoFeaturesManager manager{nullptr};
    std::atomic<int> announced{0};
    std::atomic<int> others{0};
};

TEST_F(PollerTest, ANullManagerIsRefusedBeforeAnythingStarts) {
    try {
        HostAutoFeaturesPoller poller(nullptr, 10);
        FAIL() << "a poller without a manager was built";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "autoFeaturesManager == nullptr");
    }
}

TEST_F(PollerTest, AModeTheManagerChangedByItselfIsAnnouncedOnce) {
    HostAutoFeaturesPoller poller(&manager, 10);
    watch(poller);
    poller.setPublishChangesExposureAutoMode(true);
    manager.SetExposureAutoMode(Mode::Once);  // not entered in the poller: the manager's own change
    ASSERT_TRUE(WaitUntil([&] { return announced > 0; }));
    ASSERT_NO_FATAL_FAILURE(letItPoll(poller));
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(others, 0);

    manager.SetExposureAutoMode(Mode::Off);  // a Once that ended
    ASSERT_TRUE(WaitUntil([&] { return announced > 1; }));
    ASSERT_NO_FATAL_FAILURE(letItPoll(poller));
    EXPECT_EQ(announced, 2);
}

TEST_F(PollerTest, ChangesEnteredByTheGuiOrUnpublishedAreNotAnnounced) {
    HostAutoFeaturesPoller poller(&manager, 10);
    watch(poller);
    poller.setPublishChangesExposureAutoMode(true);
    poller.setExposureAutoMode(Mode::Continuous);
    manager.SetExposureAutoMode(Mode::Continuous);
    ASSERT_NO_FATAL_FAILURE(letItPoll(poller));
    EXPECT_EQ(announced, 0);

    poller.setPublishChangesExposureAutoMode(false);
    manager.SetExposureAutoMode(Mode::Off);
    ASSERT_NO_FATAL_FAILURE(letItPoll(poller));
    EXPECT_EQ(announced, 0);

    // Publishing again later does not announce the change made while unpublished.
    poller.setPublishChangesExposureAutoMode(true);
    ASSERT_NO_FATAL_FAILURE(letItPoll(poller));
    EXPECT_EQ(announced, 0);
    EXPECT_EQ(others, 0);
}

TEST_F(PollerTest, InvalidatingAnnouncesThePublishedModesInOrder) {
    HostAutoFeaturesPoller poller(&manager, 60 * 60 * 1000);
    QStringList names;
    QObject::connect(&poller, &HostAutoFeaturesPoller::dataChanged,
                     [&names](const QString& name, const QVector<int>& roles) {
                         EXPECT_EQ(roles, QVector<int>{269});
                         names << name;
                     });
    poller.invalidateFeatures();
    EXPECT_TRUE(names.isEmpty());
    poller.setPublishChangesBalanceWhiteAutoMode(true);
    poller.setPublishChangesExposureAutoMode(true);
    poller.invalidateFeatures();
    EXPECT_EQ(names, QStringList({"ExposureAuto", "BalanceWhiteAuto"}));
    poller.setPublishChangesGainAutoMode(true);
    names.clear();
    poller.invalidateFeatures();
    EXPECT_EQ(names, QStringList({"ExposureAuto", "GainAuto", "BalanceWhiteAuto"}));
}

TEST_F(PollerTest, ShuttingDownWakesALongWaitAndCanBeRepeated) {
    // With an hour between polls, only the wake-up lets these return. They run on a thread of
    // their own, so a missed wake-up fails here instead of hanging the test until the runner's
    // time-out; such a thread is left behind, since joining it would hang as well.
    auto stepsDone = std::make_shared<std::atomic<int>>(0);
    std::thread([this, stepsDone] {
        auto poller = std::make_unique<HostAutoFeaturesPoller>(&manager, 60 * 60 * 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let it enter its wait
        poller->Shutdown();
        ++*stepsDone;
        poller->Shutdown();
        ++*stepsDone;
        poller.reset();
        ++*stepsDone;
        auto destroyedWhileWaiting = std::make_unique<HostAutoFeaturesPoller>(&manager, 60 * 60 * 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        destroyedWhileWaiting.reset();
        ++*stepsDone;
    }).detach();
    const bool done = WaitUntil([stepsDone] { return *stepsDone == 4; });
    ASSERT_TRUE(done) << "stuck after step " << stepsDone->load();
}

}  // namespace
}  // namespace host_auto_test
