// The manager bound to simulated cameras: binding, regions, the cadence of calculations and
// the end of the Once modes.

#include "sim_camera_fixture.h"

#include <utilx/log/logging_journal.h>

#include <gtest/gtest.h>

#include <thread>

namespace host_auto_test {
namespace {

using Manager = AutoFeaturesManager;

class Binding : public SimCameraFixture {};

TEST_F(Binding, ColourCameraUsesTheAnalogEntriesAndLeavesTheSelectorWhereItWas) {
    ASSERT_NO_FATAL_FAILURE(Open(kColourSerial));
    SetGainSelectorEntry("DigitalBlue");
    Manager manager(nodeMap_);
    EXPECT_EQ(manager.GetGainTypeAll(), Manager::GainType::Analog);
    EXPECT_EQ(manager.GetGainTypeColor(), Manager::GainType::Analog);
    EXPECT_EQ(GainSelectorEntry(), "DigitalBlue");

    std::uint32_t x = 1, y = 1, width = 0, height = 0;
    manager.GetBrightnessAutoRoi(x, y, width, height);
    EXPECT_EQ(std::vector<std::uint32_t>({x, y, width, height}), std::vector<std::uint32_t>({0, 0, kWidth, kHeight}));
    ASSERT_TRUE(manager.GetBalanceWhiteAutoRoi(x, y, width, height));
    EXPECT_EQ(std::vector<std::uint32_t>({x, y, width, height}), std::vector<std::uint32_t>({0, 0, kWidth, kHeight}));
    EXPECT_TRUE(manager.SetGainAutoMode(Manager::GainAutoMode::Continuous));
    EXPECT_TRUE(manager.SetBalanceWhiteAutoMode(Manager::BalanceWhiteAutoMode::Continuous));
}

TEST_F(Binding, MonoCameraHasAnOverallGainButNoColourEntries) {
    ASSERT_NO_FATAL_FAILURE(Open(kMonoSerial));
    Manager manager(nullptr);
    ASSERT_TRUE(manager.SetNodemapRemoteDevice(nodeMap_));
    EXPECT_EQ(manager.GetGainTypeAll(), Manager::GainType::Analog);
    EXPECT_EQ(manager.GetGainTypeColor(), Manager::GainType::NoEntry);
    // Measured but never changed: the function may be switched on.
    EXPECT_TRUE(manager.SetBalanceWhiteAutoMode(Manager::BalanceWhiteAutoMode::Continuous));
}

TEST_F(Binding, CameraWithoutGainSelectorBindsForExposureAndSaysWhy) {
    ASSERT_NO_FATAL_FAILURE(Open(kNoSelectorSerial));
    utilx::log::LoggingJournal::Instance().FetchEntries();
    Manager manager(nullptr);
    ASSERT_TRUE(manager.SetNodemapRemoteDevice(nodeMap_));
    EXPECT_EQ(manager.GetGainTypeAll(), Manager::GainType::Unavailable);
    EXPECT_EQ(manager.GetGainTypeColor(), Manager::GainType::Unavailable);
    EXPECT_FALSE(manager.SetGainAutoMode(Manager::GainAutoMode::Once));
    EXPECT_FALSE(manager.SetBalanceWhiteAutoMode(Manager::BalanceWhiteAutoMode::Once));

    std::uint32_t x = 1, y = 1, width = 0, height = 0;
    manager.GetBrightnessAutoRoi(x, y, width, height);
    EXPECT_EQ(std::vector<std::uint32_t>({x, y, width, height}), std::vector<std::uint32_t>({0, 0, kWidth, kHeight}));

    int warnings = 0;
    for (const auto& entry : utilx::log::LoggingJournal::Instance().FetchEntries()) {
        if (entry.level == utilx::log::Level::Warning && entry.message.find("GainSelector") != std::string::npos) {
            ++warnings;
            EXPECT_EQ(entry.category, std::string("[") + kNoSelectorSerial + "]");
        }
    }
    EXPECT_EQ(warnings, 1);

    // Exposure control works: 10000 us at brightness 100 becomes 15000 us for target 150.
    SetFloat("AcquisitionFrameRate", 20.0);
    SetFloat("ExposureTime", 10000.0);
    manager.SetExposureAutoMode(Manager::ExposureAutoMode::Continuous);
    EXPECT_EQ(ProcessAndWait(manager, UniformMono8(100)), Manager::kImageTaken);
    EXPECT_DOUBLE_EQ(Float("ExposureTime"), 15000.0);
}

TEST_F(Binding, RebindingToACameraWithoutGainSelectorSwitchesGainOff) {
    ASSERT_NO_FATAL_FAILURE(Open(kColourSerial));
    Manager manager(nodeMap_);
    ASSERT_TRUE(manager.SetGainAutoMode(Manager::GainAutoMode::Continuous));
    ASSERT_TRUE(manager.SetNodemapRemoteDevice(nullptr));
    EXPECT_EQ(manager.GetGainTypeAll(), Manager::GainType::Analog) << "unbinding changes nothing else";
    Close();
    ASSERT_NO_FATAL_FAILURE(Open(kNoSelectorSerial));
    ASSERT_TRUE(manager.SetNodemapRemoteDevice(nodeMap_));
    EXPECT_EQ(manager.GetGainTypeAll(), Manager::GainType::Unavailable);
    EXPECT_EQ(manager.GetGainAutoMode(), Manager::GainAutoMode::Off);
}

TEST_F(Binding, RegionsMustLieInsideTheImage) {
    ASSERT_NO_FATAL_FAILURE(Open(kColourSerial));
    Manager manager(nodeMap_);
    EXPECT_TRUE(manager.SetBrightnessAutoRoi(10, 20, kWidth - 10, kHeight - 20));
    EXPECT_FALSE(manager.SetBrightnessAutoRoi(11, 0, kWidth - 10, 8)) << "one column past the right edge";
    EXPECT_FALSE(manager.SetBrightnessAutoRoi(0, 1, 8, kHeight)) << "one row past the bottom";
    EXPECT_FALSE(manager.SetBrightnessAutoRoi(0xFFFFFFF0u, 0, 0x20, 8)) << "an offset that wraps";
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    manager.GetBrightnessAutoRoi(x, y, width, height);
    EXPECT_EQ(std::vector<std::uint32_t>({x, y, width, height}),
              std::vector<std::uint32_t>({10, 20, kWidth - 10, kHeight - 20}));

    EXPECT_TRUE(manager.SetBalanceWhiteAutoRoi(kWidth, kHeight, 0, 0));
    ASSERT_TRUE(manager.GetBalanceWhiteAutoRoi(x, y, width, height));
    EXPECT_EQ(std::vector<std::uint32_t>({x, y, width, height}), std::vector<std::uint32_t>({kWidth, kHeight, 0, 0}));
}

class Cadence : public SimCameraFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open(kColourSerial));
        SetFloat("AcquisitionFrameRate", 20.0);
    }
};

TEST_F(Cadence, CalculatesOnEveryThirdImageThatArrivesWhileNoneRuns) {
    Manager manager(nodeMap_);
    manager.SetExposureAutoMode(Manager::ExposureAutoMode::Continuous);
    // The brightness measured last tells which image the last calculation saw.
    const int expectedMeasured[] = {10, 10, 10, 40, 40, 40, 70};
    const int expectedCounter[] = {1, 2, 0, 1, 2, 0, 1};
    for (int image = 0; image < 7; ++image) {
        SCOPED_TRACE(image + 1);
        EXPECT_EQ(ProcessAndWait(manager, UniformMono8(static_cast<std::uint8_t>(10 * (image + 1)))),
                  Manager::kImageTaken);
        EXPECT_EQ(manager.GetLastBrightnessAutoMedian(), expectedMeasured[image]);
        EXPECT_EQ(manager.GetSkipFramesCounter(), expectedCounter[image]);
    }
}

TEST_F(Cadence, ImageDuringACalculationIsNeitherMeasuredNorCounted) {
    Manager manager(nodeMap_);
    manager.SetExposureAutoMode(Manager::ExposureAutoMode::Continuous);
    {
        // Holding the map's lock keeps the calculation from reaching the camera.
        const auto mapLock = nodeMap_->Lock();
        EXPECT_EQ(manager.ProcessImage(UniformMono8(100)), Manager::kImageTaken);
        EXPECT_TRUE(manager.IsCalculating());
        EXPECT_EQ(manager.ProcessImage(UniformMono8(100)), Manager::kCalculationRunning);
        EXPECT_EQ(manager.GetSkipFramesCounter(), 1);
    }
    while (manager.IsCalculating()) std::this_thread::yield();
    EXPECT_EQ(manager.ProcessImage(UniformMono8(100)), Manager::kImageTaken);
    EXPECT_EQ(manager.GetSkipFramesCounter(), 2);
}

TEST_F(Cadence, NothingHappensWhileEveryModeIsOffOrTheFormatIsNotMeasured) {
    Manager manager(nodeMap_);
    EXPECT_EQ(manager.ProcessImage(UniformMono8(100)), Manager::kNotApplicable);
    ASSERT_TRUE(manager.SetBalanceWhiteAutoMode(Manager::BalanceWhiteAutoMode::Continuous));
    EXPECT_EQ(manager.ProcessImage(UniformMono8(100)), Manager::kNotApplicable) << "white balance needs colour";
    EXPECT_EQ(manager.GetSkipFramesCounter(), 0);
    EXPECT_EQ(ProcessAndWait(manager, UniformBayerRG8(100, 100, 100)), Manager::kImageTaken);
}

TEST_F(Cadence, OnceEndsAtTheNextEndOfACycleAfterReachingTheTarget) {
    Manager manager(nodeMap_);
    manager.SetExposureAutoMode(Manager::ExposureAutoMode::Once);
    ASSERT_TRUE(manager.SetGainAutoMode(Manager::GainAutoMode::Once));
    ASSERT_TRUE(manager.SetBalanceWhiteAutoMode(Manager::BalanceWhiteAutoMode::Once));
    // Grey at the target brightness: every measure is within tolerance at once.
    const torv::ipl::Image onTarget = UniformBayerRG8(150, 150, 150);
    ProcessAndWait(manager, onTarget);
    EXPECT_EQ(manager.GetExposureAutoMode(), Manager::ExposureAutoMode::Once);
    EXPECT_FALSE(manager.IsExposureAutoFinished());
    ProcessAndWait(manager, onTarget);
    EXPECT_EQ(manager.GetGainAutoMode(), Manager::GainAutoMode::Once);
    ProcessAndWait(manager, onTarget);
    EXPECT_EQ(manager.GetExposureAutoMode(), Manager::ExposureAutoMode::Off);
    EXPECT_EQ(manager.GetGainAutoMode(), Manager::GainAutoMode::Off);
    EXPECT_EQ(manager.GetBalanceWhiteAutoMode(), Manager::BalanceWhiteAutoMode::Off);
    EXPECT_TRUE(manager.IsExposureAutoFinished());
    EXPECT_TRUE(manager.IsGainAutoFinished());
    EXPECT_TRUE(manager.IsBalanceWhiteAutoFinished());

    manager.SetExposureAutoMode(Manager::ExposureAutoMode::Once);
    EXPECT_FALSE(manager.IsExposureAutoFinished());
    EXPECT_TRUE(manager.IsGainAutoFinished());
}

TEST_F(Cadence, ContinuousNeverEnds) {
    Manager manager(nodeMap_);
    SetFloat("ExposureTime", 10000.0);
    manager.SetExposureAutoMode(Manager::ExposureAutoMode::Continuous);
    for (int image = 0; image < 6; ++image) ProcessAndWait(manager, UniformMono8(150));
    EXPECT_EQ(manager.GetExposureAutoMode(), Manager::ExposureAutoMode::Continuous);
    EXPECT_FALSE(manager.IsExposureAutoFinished());
    EXPECT_DOUBLE_EQ(Float("ExposureTime"), 10000.0) << "on target: nothing to write";
}

TEST_F(Cadence, ReplacingTheConverterKeepsMeasuring) {
    // A Bayer image is measured through the converter, so each replaced converter must serve.
    Manager manager(nodeMap_);
    manager.SetExposureAutoMode(Manager::ExposureAutoMode::Continuous);
    manager.ResetImageConverter();
    ASSERT_EQ(ProcessAndWait(manager, UniformBayerRG8(60, 60, 60)), Manager::kImageTaken);
    EXPECT_EQ(manager.GetLastBrightnessAutoMedian(), 60);
    manager.ResetImageConverter();
    for (int image = 0; image < 3; ++image) ProcessAndWait(manager, UniformBayerRG8(90, 90, 90));
    EXPECT_EQ(manager.GetLastBrightnessAutoMedian(), 90);
}

TEST_F(Cadence, DestructionWaitsForTheRunningCalculation) {
    SetFloat("ExposureTime", 10000.0);
    {
        Manager manager(nodeMap_);
        manager.SetExposureAutoMode(Manager::ExposureAutoMode::Continuous);
        ASSERT_EQ(manager.ProcessImage(UniformMono8(100)), Manager::kImageTaken);
    }
    EXPECT_DOUBLE_EQ(Float("ExposureTime"), 15000.0);
}

}  // namespace
}  // namespace host_auto_test
