// The statistics value, the frame-rate tracker (on a clock the test moves) and the exception
// the engine throws for its thread's errors.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "torv_common/acquisition_statistics.h"

namespace {

using torv_common::AcquisitionException;
using torv_common::AcquisitionStatistics;
using torv_common::AcquisitionTracker;
using Clock = AcquisitionTracker::Clock;

static_assert(Clock::is_steady, "a wall clock set backwards would give negative rates");

// A clock that stands still until the test moves it.
struct ManualClock {
    Clock::time_point now{};
    AcquisitionTracker::ClockFunction Function() {
        return [this] { return now; };
    }
};

struct RateCase {
    const char* name;
    uint64_t window;
    int frames;
    std::chrono::microseconds interval;
    double fps;
};

void PrintTo(const RateCase& c, std::ostream* out) { *out << c.name; }

class TrackerRates : public ::testing::TestWithParam<RateCase> {};

TEST_P(TrackerRates, RateIsOverTheStampsHeld) {
    const RateCase& c = GetParam();
    ManualClock clock;
    AcquisitionTracker tracker(c.window, clock.Function());
    for (int i = 0; i < c.frames; ++i) {
        EXPECT_EQ(tracker.TrackFrame(), static_cast<uint64_t>(i + 1));
        clock.now += c.interval;
    }
    EXPECT_EQ(tracker.GetFrames(), static_cast<uint64_t>(c.frames));
    EXPECT_NEAR(tracker.GetFps(), c.fps, c.fps * 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrackerRates,
    ::testing::Values(
        // 200 frames every 20 ms: the last 50 stamps, 49 intervals.
        RateCase{"steady20ms", 50, 200, std::chrono::milliseconds(20), 50.0},
        RateCase{"oneFrame", 50, 1, std::chrono::milliseconds(20), 0.0},
        RateCase{"twoFrames", 50, 2, std::chrono::milliseconds(4), 250.0},
        RateCase{"partWindow", 50, 10, std::chrono::milliseconds(10), 100.0},
        RateCase{"exactWindow", 50, 50, std::chrono::microseconds(33333), 1e6 / 33333.0},
        RateCase{"windowOfTwo", 2, 100, std::chrono::milliseconds(1), 1000.0},
        RateCase{"subMillisecond", 50, 60, std::chrono::microseconds(250), 4000.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Tracker, TheRateFollowsOnlyTheLastWindow) {
    ManualClock clock;
    AcquisitionTracker tracker(50, clock.Function());
    const auto at = [&](int ms) {
        clock.now = Clock::time_point(std::chrono::milliseconds(ms));
        tracker.TrackFrame();
    };
    for (int i = 0; i < 100; ++i) {
        at(10 * i);
    }
    EXPECT_NEAR(tracker.GetFps(), 100.0, 1e-9);
    for (int k = 1; k <= 49; ++k) {
        at(990 + 20 * k);
    }
    // The window holds the last 10 ms frame and 49 frames 20 ms apart.
    EXPECT_NEAR(tracker.GetFps(), 50.0, 1e-9);
}

// A rate over time: it falls to 0 once no frame has come for a second, or for twice the latest
// interval of a slower camera, also one that has just slowed down from a fast rate.
TEST(Tracker, TheRateFallsToZeroOnlyOnceNoFrameCameForLongerThanTheLatestIntervalAllows) {
    const struct {
        const char* what;
        int fastFrames;  // 33 ms apart
        int slowFrames;  // then 2 s apart
        int quietMs;     // since the last frame
        bool shown;
    } cases[] = {
        {"30 fps, quiet less than a second", 60, 0, 900, true},
        {"30 fps, quiet more than a second", 60, 0, 1100, false},
        {"slowed to one frame in 2 s, between two frames", 60, 3, 3500, true},
        {"slowed to one frame in 2 s, two intervals missed", 60, 3, 4100, false},
        {"one frame in 2 s from the start", 0, 5, 3900, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ManualClock clock;
        AcquisitionTracker tracker(50, clock.Function());
        for (int i = 0; i < c.fastFrames; ++i) {
            clock.now += std::chrono::milliseconds(33);
            tracker.TrackFrame();
        }
        for (int i = 0; i < c.slowFrames; ++i) {
            clock.now += std::chrono::seconds(2);
            tracker.TrackFrame();
        }
        const double fps = tracker.GetFps();
        ASSERT_GT(fps, 0.0);
        clock.now += std::chrono::milliseconds(c.quietMs);
        EXPECT_EQ(tracker.GetFps(), c.shown ? fps : 0.0);
    }
}

TEST(Tracker, ResetStartsOverAndTheFirstFrameGivesNoRate) {
    ManualClock clock;
    AcquisitionTracker tracker(50, clock.Function());
    for (int i = 0; i < 5; ++i) {
        tracker.TrackFrame();
        clock.now += std::chrono::milliseconds(10);
    }
    tracker.Reset();
    EXPECT_EQ(tracker.GetFrames(), 0u);
    EXPECT_EQ(tracker.GetFps(), 0.0);
    EXPECT_EQ(tracker.TrackFrame(), 1u);
    EXPECT_EQ(tracker.GetFps(), 0.0);
    clock.now += std::chrono::milliseconds(40);
    tracker.TrackFrame();
    EXPECT_NEAR(tracker.GetFps(), 25.0, 1e-9) << "no stamp from before the reset counts";
}

TEST(Tracker, IdenticalStampsGiveAnUnboundedRate) {
    ManualClock clock;
    AcquisitionTracker tracker(50, clock.Function());
    tracker.TrackFrame();
    tracker.TrackFrame();
    EXPECT_TRUE(std::isinf(tracker.GetFps()));
    EXPECT_GT(tracker.GetFps(), 0.0);
}

TEST(Tracker, UpdateStatisticsRecomputesFromTheStampsHeld) {
    ManualClock clock;
    AcquisitionTracker tracker(50, clock.Function());
    tracker.TrackFrame();
    clock.now += std::chrono::milliseconds(5);
    tracker.TrackFrame();
    tracker.UpdateStatistics();
    EXPECT_NEAR(tracker.GetFps(), 200.0, 1e-9);
}

// Two threads track into one tracker, as the engine's acquisition and consumer threads could.
TEST(Tracker, ConcurrentTrackingCountsEveryFrame) {
    AcquisitionTracker tracker(50);
    auto track = [&] {
        for (int i = 0; i < 1000; ++i) {
            tracker.TrackFrame();
            (void)tracker.GetFps();
        }
    };
    std::thread first(track);
    std::thread second(track);
    first.join();
    second.join();
    EXPECT_EQ(tracker.GetFrames(), 2000u);
    EXPECT_GT(tracker.GetFps(), 0.0);
}

TEST(Statistics, ADefaultValueIsAllZero) {
    const AcquisitionStatistics s;
    for (uint64_t counter : {s.acquiredFrames, s.framesWithImage, s.incompleteFrames, s.frameIdGaps,
                             s.deliveredFrames, s.underrunFrames, s.acquisitionErrors}) {
        EXPECT_EQ(counter, 0u);
    }
    EXPECT_TRUE(s.exceptions.empty());
    EXPECT_EQ(s.acquiredFps, 0.0);
    EXPECT_EQ(s.deliveredFps, 0.0);
}

std::string MessageOf(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& caught) {
        return caught.what();
    }
}

TEST(Statistics, KeepsTheLastTwentyExceptionsInOrder) {
    AcquisitionStatistics statistics;
    for (int i = 0; i < 25; ++i) {
        statistics.addException(std::make_exception_ptr(std::runtime_error("error " + std::to_string(i))));
    }
    ASSERT_EQ(statistics.exceptions.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(MessageOf(statistics.exceptions[i]), "error " + std::to_string(i + 5));
    }
    const AcquisitionStatistics copy = statistics;
    EXPECT_EQ(MessageOf(copy.exceptions.back()), "error 24") << "a copy rethrows the same exceptions";
}

TEST(Statistics, TheThreadsExceptionHasItsFixedText) {
    const AcquisitionException e;
    EXPECT_STREQ(e.what(), "Exception in acquisition thread.");
    const std::runtime_error& base = e;
    EXPECT_STREQ(base.what(), "Exception in acquisition thread.");
}

}  // namespace
