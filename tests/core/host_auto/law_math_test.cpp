// The arithmetic of the host laws on its own: the brightness measure, the values each law
// writes, white-balance normalisation, and which "GainSelector" entries are used.

#include "gain_selection.h"
#include "law_math.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace host_auto;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A W x H Mono8 image whose pixel values are given row by row.
struct Mono8 {
    std::uint32_t width;
    std::uint32_t height;
    std::vector<std::uint8_t> pixels;
};

// Ten pixels 0, 10, ..., 90 in one row.
Mono8 Ramp() {
    Mono8 image{10, 1, {}};
    for (int i = 0; i < 10; ++i) image.pixels.push_back(static_cast<std::uint8_t>(10 * i));
    return image;
}

TEST(MeasureBrightness, FindsThePercentileOfTheClippedRegion) {
    struct Case {
        const char* what;
        Mono8 image;
        std::uint32_t x, y, width, height;
        double percentile;
        int expected;
    };
    // 4 x 2: the left half 10, the right half 200.
    const Mono8 halves{4, 2, {10, 10, 200, 200, 10, 10, 200, 200}};
    const Case cases[] = {
        // t = trunc(0.87 x 10) = 8: the eighth value from the bottom.
        {"default percentile", Ramp(), 0, 0, 10, 1, 13.0, 70},
        {"median", Ramp(), 0, 0, 10, 1, 50.0, 40},
        {"percentile 0: the brightest", Ramp(), 0, 0, 10, 1, 0.0, 90},
        {"percentile 100: no pixel to reach", Ramp(), 0, 0, 10, 1, 100.0, 0},
        {"share below one pixel", Ramp(), 0, 0, 10, 1, 95.0, 0},
        {"region of zero pixels", Ramp(), 0, 0, 0, 1, 13.0, 0},
        {"region starting at the right edge", Ramp(), 10, 0, 5, 1, 13.0, 0},
        {"region starting below the image", Ramp(), 0, 1, 10, 1, 13.0, 0},
        {"region clipped at the right edge", Ramp(), 7, 0, 100, 1, 0.0, 90},
        {"region inside", Ramp(), 2, 0, 3, 1, 0.0, 40},
        {"left half of two rows", halves, 0, 0, 2, 2, 13.0, 10},
        {"right half of the second row", halves, 2, 1, 2, 1, 50.0, 200},
        {"both halves, median", halves, 0, 0, 4, 2, 50.0, 10},
        {"both halves, 13 %", halves, 0, 0, 4, 2, 13.0, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MeasureBrightness(c.image.pixels.data(), c.image.width, c.image.height, c.x, c.y, c.width, c.height,
                                    c.percentile),
                  c.expected);
    }
}

TEST(MeasureBrightness, SaturatedImageMeasures255) {
    const std::vector<std::uint8_t> white(64, 255);
    EXPECT_EQ(MeasureBrightness(white.data(), 8, 8, 0, 0, 8, 8, 13.0), 255);
}

TEST(LawValues, ExposureIsClampedAndNeverANonNumber) {
    struct Case {
        const char* what;
        double exposure, ratio, lower, upper;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"brightness 100, target 150", 400.0, 1.5, 10.0, 800.0, 600.0},
        {"above the upper limit", 750.0, 1.5, 10.0, 800.0, 800.0},
        {"below the minimum", 20.0, 0.1, 10.0, 800.0, 10.0},
        {"black image: infinite ratio reaches the upper limit", 400.0, kInfinity, 10.0, 800.0, 800.0},
        {"unchanged value is still written", 400.0, 1.0, 10.0, 800.0, 400.0},
        {"exposure 0 of a black image is no number", 0.0, kInfinity, 0.0, 800.0, std::nullopt},
        {"infinite ratio without an upper bound", 400.0, kInfinity, 10.0, kInfinity, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(NextExposure(c.exposure, c.ratio, c.lower, c.upper), c.expected);
    }
}

TEST(LawValues, GainIsClampedLowerBoundFirstAndSkippedWhenUnchanged) {
    struct Case {
        const char* what;
        double gain, ratio, lower, upper;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"brightness 100, target 150", 1.0, 1.5, 1.0, 8.0, 1.5},
        {"above the upper limit", 6.0, 1.5, 1.0, 8.0, 8.0},
        {"below the minimum", 2.0, 0.25, 1.0, 8.0, 1.0},
        {"lower bound wins over an upper limit below it", 2.0, 0.25, 1.0, 0.5, 1.0},
        {"already at the computed value", 2.0, 1.0, 1.0, 8.0, std::nullopt},
        {"at the minimum and asked lower", 1.0, 0.5, 1.0, 8.0, std::nullopt},
        {"within four epsilons", 2.0, 1.0 + DBL_EPSILON, 1.0, 8.0, std::nullopt},
        {"black image: infinite ratio reaches the upper limit", 1.0, kInfinity, 1.0, 8.0, 8.0},
        // A gain of 0 (a camera whose gain starts at 0) times an infinite ratio is no number.
        {"gain 0 of a black image is no number", 0.0, kInfinity, 0.0, 8.0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(NextGain(c.gain, c.ratio, c.lower, c.upper), c.expected);
    }
}

TEST(LawValues, NearlyEqualIsRelative) {
    EXPECT_TRUE(NearlyEqual(1.0, 1.0 + 4 * DBL_EPSILON));
    EXPECT_FALSE(NearlyEqual(1.0, 1.0 + 8 * DBL_EPSILON));
    EXPECT_TRUE(NearlyEqual(1e6, 1e6 + 1e6 * 2 * DBL_EPSILON));
    EXPECT_TRUE(NearlyEqual(0.0, 0.0));
    EXPECT_FALSE(NearlyEqual(0.0, 1e-300));
}

TEST(LawValues, ToleranceAndExposureBound) {
    EXPECT_TRUE(WithinTolerance(150, 148, 3));
    EXPECT_TRUE(WithinTolerance(150, 153, 3));
    EXPECT_FALSE(WithinTolerance(150, 154, 3));
    EXPECT_FALSE(WithinTolerance(150, 0, 32));
    EXPECT_DOUBLE_EQ(ExposureUpperLimit(30.0, 1e6), 950000.0 / 30.0);
    EXPECT_DOUBLE_EQ(ExposureUpperLimit(1.0, 1e5), 1e5);
}

TEST(WhiteBalance, GainsMoveEveryChannelToTheMean) {
    const ChannelValues ones = {1.0, 1.0, 1.0};
    const ChannelValues wide = {1.0, 1.0, 1.0};
    const ChannelValues high = {4.0, 4.0, 4.0};
    struct Case {
        const char* what;
        ChannelValues averages, gains, minimum, maximum;
        ChannelValues expected;
    };
    const Case cases[] = {
        // mean 83.33: 1.667, 0.833, 0.833, normalised by green (the tie rule) to 2, 1, 1.
        {"red cast away", {50, 100, 100}, ones, wide, high, {2.0, 1.0, 1.0}},
        {"clamped to the red maximum", {20, 100, 100}, ones, wide, {3.0, 4.0, 4.0}, {3.0, 1.0, 1.0}},
        {"red smallest keeps 1", {100, 50, 100}, ones, wide, high, {1.0, 2.0, 1.0}},
        {"blue smallest keeps 1", {50, 50, 100}, ones, wide, high, {2.0, 2.0, 1.0}},
        {"current gains multiply", {50, 100, 100}, {2.0, 1.0, 1.0}, wide, high, {4.0, 1.0, 1.0}},
        // A black channel counts as 1.0: its factor is the mean itself.
        {"black blue", {100, 100, 0}, ones, wide, {1000.0, 1000.0, 1000.0}, {1.0, 1.0, 100.0}},
        {"raised to a minimum", {100, 100, 50}, ones, {1.0, 1.5, 1.0}, high, {1.0, 1.5, 2.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChannelGains gains = BalancedGains(c.averages, c.gains, c.minimum, c.maximum);
        for (int channel = 0; channel < 3; ++channel) {
            ASSERT_TRUE(gains[channel].has_value());
            EXPECT_NEAR(*gains[channel], c.expected[channel], 1e-9) << "channel " << channel;
        }
    }
}

TEST(WhiteBalance, AZeroGainGivesNoNumberForThatChannel) {
    const ChannelGains gains = BalancedGains({50, 100, 100}, {0.0, 0.0, 1.0}, {0, 0, 0}, {4, 4, 4});
    EXPECT_FALSE(gains[0].has_value());
    EXPECT_FALSE(gains[1].has_value());
}

TEST(WhiteBalance, BalancedWithinOneGreyLevelOfTruncatedAverages) {
    EXPECT_TRUE(Balanced({100, 100, 100}));
    EXPECT_TRUE(Balanced({100.9, 101.2, 101.99}));
    // 100, 101, 102: red and blue two levels apart.
    EXPECT_FALSE(Balanced({100.9, 101.2, 102.0}));
    EXPECT_FALSE(Balanced({50, 100, 100}));
    // A black channel counts as 1.
    EXPECT_TRUE(Balanced({0, 1, 2}));
}

TEST(GainEntries, FamiliesAreChosenAnalogThenDigitalThenGeneric) {
    struct Case {
        std::vector<std::string> entries;
        GainType all;
        GainType colour;
    };
    const Case cases[] = {
        {{"All", "DigitalAll", "AnalogAll"}, GainType::Analog, GainType::NoEntry},
        {{"DigitalAll", "All"}, GainType::Digital, GainType::NoEntry},
        {{"All"}, GainType::Generic, GainType::NoEntry},
        {{"Tap1", "Tap2"}, GainType::NoEntry, GainType::NoEntry},
        {{}, GainType::NoEntry, GainType::NoEntry},
        {{"DigitalRed", "DigitalGreen", "DigitalBlue"}, GainType::NoEntry, GainType::Digital},
        {{"All", "Red", "Green", "Blue", "DigitalRed", "AnalogRed"}, GainType::Generic, GainType::Analog},
        {{"DigitalAll", "Red"}, GainType::Digital, GainType::Generic},
    };
    for (const Case& c : cases) {
        const FoundGainEntries found = FindGainEntries(c.entries);
        EXPECT_EQ(OverallGainType(found), c.all);
        EXPECT_EQ(ColourGainType(found), c.colour);
    }
}

TEST(GainEntries, EntryNamesPerFamilyAndChannel) {
    EXPECT_EQ(GainEntryName(GainType::Analog, GainChannel::All), "AnalogAll");
    EXPECT_EQ(GainEntryName(GainType::Digital, GainChannel::Green), "DigitalGreen");
    EXPECT_EQ(GainEntryName(GainType::Generic, GainChannel::All), "All");
    EXPECT_EQ(GainEntryName(GainType::Generic, GainChannel::Blue), "Blue");
    EXPECT_EQ(GainEntryName(GainType::NoEntry, GainChannel::Red), "");
    EXPECT_EQ(GainEntryName(GainType::Unavailable, GainChannel::All), "");
}

}  // namespace
