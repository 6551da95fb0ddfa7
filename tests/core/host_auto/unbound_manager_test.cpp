// A manager that no camera was bound to, and its parameters' limits.

#include <host_auto/auto_features_manager.h>
#include <torv/ipl/image.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using Manager = AutoFeaturesManager;

torv::ipl::Image Uniform(torv::ipl::PixelFormatName format) {
    torv::ipl::Image image(format, 16, 8);
    std::memset(image.Data(), 100, torv::ipl::PixelFormat(format).CalculateStorageSizeOfPixels(16 * 8));
    return image;
}

TEST(UnboundManager, RefusesWhatNeedsACamera) {
    Manager manager(nullptr);
    EXPECT_EQ(manager.GetGainTypeAll(), Manager::GainType::Unavailable);
    EXPECT_EQ(static_cast<int>(manager.GetGainTypeColor()), 4);
    EXPECT_FALSE(manager.SetGainAutoMode(Manager::GainAutoMode::Continuous));
    EXPECT_FALSE(manager.SetBalanceWhiteAutoMode(Manager::BalanceWhiteAutoMode::Once));
    EXPECT_EQ(manager.GetGainAutoMode(), Manager::GainAutoMode::Off);
    EXPECT_EQ(manager.GetBalanceWhiteAutoMode(), Manager::BalanceWhiteAutoMode::Off);

    manager.SetExposureAutoMode(Manager::ExposureAutoMode::Continuous);
    EXPECT_EQ(manager.ProcessImage(Uniform(torv::ipl::PixelFormatName::Mono8)), Manager::kNotApplicable);
    EXPECT_FALSE(manager.IsCalculating());
    EXPECT_EQ(manager.GetSkipFramesCounter(), 0);

    EXPECT_TRUE(manager.SetNodemapRemoteDevice(nullptr));
    EXPECT_FALSE(manager.SetBrightnessAutoRoi(0, 0, 1, 1));
    std::uint32_t x = 9, y = 9, width = 9, height = 9;
    manager.GetBrightnessAutoRoi(x, y, width, height);
    EXPECT_EQ(x + y + width + height, 0u);
    EXPECT_FALSE(manager.SetBalanceWhiteAutoRoi(0, 0, 1, 1));
    EXPECT_FALSE(manager.GetBalanceWhiteAutoRoi(x, y, width, height));
    std::uint8_t red = 0, green = 0, blue = 0;
    EXPECT_FALSE(manager.GetLastBalanceWhiteAutoAverages(red, green, blue));
}

TEST(UnboundManager, DefaultsAndParameterLimits) {
    Manager manager(nullptr);
    EXPECT_EQ(manager.GetBrightnessAutoTarget(), 150);
    EXPECT_EQ(manager.GetBrightnessAutoTargetTolerance(), 3);
    EXPECT_DOUBLE_EQ(manager.GetBrightnessAutoPercentile(), 13.0);
    EXPECT_EQ(manager.GetSkipFrames(), 2);
    EXPECT_EQ(manager.GetExposureAutoMode(), Manager::ExposureAutoMode::Off);

    struct Case {
        int value;
        bool accepted;
    };
    for (const Case c : {Case{0, false}, Case{1, true}, Case{32, true}, Case{33, false}}) {
        EXPECT_EQ(manager.SetBrightnessAutoTargetTolerance(static_cast<std::uint8_t>(c.value)), c.accepted) << c.value;
    }
    EXPECT_EQ(manager.GetBrightnessAutoTargetTolerance(), 32);
    for (const Case c : {Case{0, false}, Case{1, true}, Case{10, true}, Case{11, false}}) {
        EXPECT_EQ(manager.SetSkipFrames(static_cast<std::uint8_t>(c.value)), c.accepted) << c.value;
    }
    EXPECT_EQ(manager.GetSkipFrames(), 10);
    for (const double percentile : {0.0, 100.0, 50.5}) {
        EXPECT_TRUE(manager.SetBrightnessAutoPercentile(percentile)) << percentile;
    }
    for (const double percentile : {-0.1, 100.1, std::nan("")}) {
        EXPECT_FALSE(manager.SetBrightnessAutoPercentile(percentile)) << percentile;
    }
    EXPECT_DOUBLE_EQ(manager.GetBrightnessAutoPercentile(), 50.5);
    EXPECT_TRUE(manager.SetBrightnessAutoTarget(0));
    EXPECT_TRUE(manager.SetBrightnessAutoTarget(255));
    EXPECT_EQ(manager.GetBrightnessAutoTarget(), 255);
}

TEST(UnboundManager, MeasuresBayerAndMonoButNothingElse) {
    const Manager manager(nullptr);
    using torv::ipl::PixelFormatName;
    for (const auto format : {PixelFormatName::Mono8, PixelFormatName::Mono12, PixelFormatName::BayerRG8,
                              PixelFormatName::BayerGB12, PixelFormatName::BayerRG12p}) {
        EXPECT_TRUE(manager.IsPixelFormatSupported(Uniform(format))) << torv::ipl::ToString(format);
    }
    for (const auto format : {PixelFormatName::RGB8, PixelFormatName::BGRa8}) {
        EXPECT_FALSE(manager.IsPixelFormatSupported(Uniform(format))) << torv::ipl::ToString(format);
    }
}

}  // namespace
