// The exposure, gain, combined and white-balance laws on a simulated camera's node map, fed
// with images of known brightness.

#include "sim_camera_fixture.h"

#include <gtest/gtest.h>

namespace host_auto_test {
namespace {

using Manager = AutoFeaturesManager;

class Laws : public SimCameraFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open(kColourSerial));
        // 950000 / 1000 Hz: the exposure time's upper limit is 950 us.
        SetFloat("AcquisitionFrameRate", 1000.0);
        // The laws must leave the selector on whatever entry the user left it.
        SetGainSelectorEntry("DigitalGreen");
        manager_ = std::make_unique<Manager>(nodeMap_);
        manager_->SetSkipFrames(1);
    }

    void TearDown() override {
        manager_.reset();
        SimCameraFixture::TearDown();
    }

    // One whole cycle of one skipped frame: a calculation on image, then image counted. Checks
    // the selector came back.
    void Calculate(const torv::ipl::Image& image) {
        ASSERT_EQ(ProcessAndWait(*manager_, image), Manager::kImageTaken);
        EXPECT_EQ(GainSelectorEntry(), "DigitalGreen");
        ASSERT_EQ(manager_->ProcessImage(image), Manager::kImageTaken);
        ASSERT_EQ(manager_->GetSkipFramesCounter(), 0);
    }

    std::unique_ptr<Manager> manager_;
};

TEST_F(Laws, ExposureScalesByTargetOverBrightnessWithinItsLimits) {
    manager_->SetExposureAutoMode(Manager::ExposureAutoMode::Continuous);
    struct Case {
        const char* what;
        double exposure;
        std::uint8_t brightness;
        double expected;
    };
    const Case cases[] = {
        {"brightness 100, target 150", 400.0, 100, 600.0},
        {"clamped to the frame period's bound", 800.0, 100, 950.0},
        {"a black image goes straight to the bound", 400.0, 0, 950.0},
        {"saturated: target / 255", 20.0, 255, 11.76470588235294},
        {"within tolerance: nothing is written", 400.0, 148, 400.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetFloat("ExposureTime", c.exposure);
        Calculate(UniformMono8(c.brightness));
        EXPECT_NEAR(Float("ExposureTime"), c.expected, 1e-9);
        EXPECT_EQ(manager_->GetLastBrightnessAutoMedian(), c.brightness);
        EXPECT_DOUBLE_EQ(GainOf("AnalogAll"), 1.0) << "exposure alone leaves the gain";
    }
    SetFloat("ExposureTime", 12.0);
    Calculate(UniformMono8(255));
    EXPECT_DOUBLE_EQ(Float("ExposureTime"), 10.0) << "not below the camera's minimum";
}

TEST_F(Laws, GainUsesTheOverallAnalogEntryAndItsLimits) {
    ASSERT_TRUE(manager_->SetGainAutoMode(Manager::GainAutoMode::Continuous));
    SetFloat("ExposureTime", 400.0);
    Calculate(UniformMono8(100));
    EXPECT_DOUBLE_EQ(GainOf("AnalogAll"), 1.5);
    EXPECT_DOUBLE_EQ(GainOf("All"), 1.0);
    EXPECT_DOUBLE_EQ(GainOf("DigitalGreen"), 1.0);
    // AnalogAll ends at 8 on this camera (All would go to 16).
    Calculate(UniformMono8(1));
    EXPECT_DOUBLE_EQ(GainOf("AnalogAll"), 8.0);
    Calculate(UniformMono8(255));
    EXPECT_NEAR(GainOf("AnalogAll"), 8.0 * 150.0 / 255.0, 1e-12) << "gain alone uses target / 255 when saturated";
    EXPECT_DOUBLE_EQ(Float("ExposureTime"), 400.0);
}

TEST_F(Laws, CombinedMovesTheGainOnlyWithTheExposureAtItsBound) {
    manager_->SetExposureAutoMode(Manager::ExposureAutoMode::Continuous);
    ASSERT_TRUE(manager_->SetGainAutoMode(Manager::GainAutoMode::Continuous));
    struct Case {
        const char* what;
        double exposure, gain;
        std::uint8_t brightness;
        double expectedExposure, expectedGain;
    };
    const Case cases[] = {
        // 900 is within 100 of 950; the gain read was at its minimum, so the exposure moves too.
        {"at the bound: gain and exposure", 900.0, 1.0, 100, 950.0, 1.5},
        {"gain above its minimum is reset first, alone", 500.0, 4.0, 100, 500.0, 1.0},
        {"below the bound: exposure only", 400.0, 1.0, 100, 600.0, 1.0},
        {"saturated: halved whatever the target", 400.0, 1.0, 255, 200.0, 1.0},
        {"saturated at the bound with gain: gain halved", 950.0, 4.0, 255, 950.0, 2.0},
        {"within tolerance: nothing", 400.0, 1.0, 151, 400.0, 1.0},
        {"black at the bound: gain to its limit", 950.0, 1.0, 0, 950.0, 8.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetFloat("ExposureTime", c.exposure);
        SetGainOf("AnalogAll", c.gain);
        Calculate(UniformMono8(c.brightness));
        EXPECT_DOUBLE_EQ(Float("ExposureTime"), c.expectedExposure);
        EXPECT_DOUBLE_EQ(GainOf("AnalogAll"), c.expectedGain);
    }
}

TEST_F(Laws, CombinedIsBoundByTheExposureMaximumAtSlowFrameRates) {
    // 950000 / 0.1 Hz lies far beyond the camera's maximum of 1 s.
    SetFloat("AcquisitionFrameRate", 0.1);
    manager_->SetExposureAutoMode(Manager::ExposureAutoMode::Continuous);
    ASSERT_TRUE(manager_->SetGainAutoMode(Manager::GainAutoMode::Continuous));
    SetFloat("ExposureTime", 999950.0);
    Calculate(UniformMono8(100));
    EXPECT_DOUBLE_EQ(Float("ExposureTime"), 1000000.0);
    EXPECT_DOUBLE_EQ(GainOf("AnalogAll"), 1.5);
}

TEST_F(Laws, WhiteBalanceRaisesTheWeakChannelsRelativeToTheStrongest) {
    ASSERT_TRUE(manager_->SetBalanceWhiteAutoMode(Manager::BalanceWhiteAutoMode::Continuous));
    Calculate(UniformBayerRG8(50, 100, 100));
    std::uint8_t red = 0, green = 0, blue = 0;
    ASSERT_TRUE(manager_->GetLastBalanceWhiteAutoAverages(red, green, blue));
    EXPECT_EQ(std::vector<int>({red, green, blue}), std::vector<int>({50, 100, 100}));
    EXPECT_DOUBLE_EQ(GainOf("AnalogRed"), 2.0);
    EXPECT_DOUBLE_EQ(GainOf("AnalogGreen"), 1.0);
    EXPECT_DOUBLE_EQ(GainOf("AnalogBlue"), 1.0);
    EXPECT_DOUBLE_EQ(GainOf("Red"), 1.0) << "only the analog family is used";

    // Colour gains end at 4 on this camera; with red at 4 the next cast needs 8.
    SetGainOf("AnalogRed", 4.0);
    Calculate(UniformBayerRG8(50, 100, 100));
    EXPECT_DOUBLE_EQ(GainOf("AnalogRed"), 4.0);
}

TEST_F(Laws, GreyOrEmptyRegionsAreBalanced) {
    ASSERT_TRUE(manager_->SetBalanceWhiteAutoMode(Manager::BalanceWhiteAutoMode::Once));
    SetGainOf("AnalogRed", 1.25);
    Calculate(UniformBayerRG8(100, 101, 100));
    EXPECT_DOUBLE_EQ(GainOf("AnalogRed"), 1.25) << "within one grey level: nothing is written";
    EXPECT_TRUE(manager_->IsBalanceWhiteAutoFinished());

    // A region the camera's image had room for, beyond a smaller image: no pixels measured.
    ASSERT_TRUE(manager_->SetBalanceWhiteAutoMode(Manager::BalanceWhiteAutoMode::Once));
    ASSERT_TRUE(manager_->SetBalanceWhiteAutoRoi(256, 0, 256, kHeight));
    Calculate(UniformBayerRG8(50, 100, 100, 128, kHeight));
    std::uint8_t red = 9, green = 9, blue = 9;
    ASSERT_TRUE(manager_->GetLastBalanceWhiteAutoAverages(red, green, blue));
    EXPECT_EQ(std::vector<int>({red, green, blue}), std::vector<int>({0, 0, 0}));
    EXPECT_DOUBLE_EQ(GainOf("AnalogRed"), 1.25);
    EXPECT_TRUE(manager_->IsBalanceWhiteAutoFinished()) << "an empty region counts as balanced";
}

class MonoLaws : public SimCameraFixture {};

TEST_F(MonoLaws, WhiteBalanceWithoutColourEntriesMeasuresButNeverWrites) {
    ASSERT_NO_FATAL_FAILURE(Open(kMonoSerial));
    Manager manager(nodeMap_);
    ASSERT_TRUE(manager.SetBalanceWhiteAutoMode(Manager::BalanceWhiteAutoMode::Continuous));
    SetGainSelectorEntry("DigitalAll");
    ASSERT_EQ(ProcessAndWait(manager, UniformBayerRG8(50, 100, 100)), Manager::kImageTaken);
    std::uint8_t red = 0, green = 0, blue = 0;
    ASSERT_TRUE(manager.GetLastBalanceWhiteAutoAverages(red, green, blue));
    EXPECT_EQ(red, 50);
    for (const char* entry : {"All", "AnalogAll", "DigitalAll"}) {
        EXPECT_DOUBLE_EQ(GainOf(entry), 1.0) << entry;
    }
    EXPECT_EQ(GainSelectorEntry(), "DigitalAll");
}

}  // namespace
}  // namespace host_auto_test
