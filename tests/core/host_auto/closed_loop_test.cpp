// The host functions in a closed loop with simulated cameras whose image follows exposure,
// overall gain and colour gains: frames taken through the SDK binding and turned into images
// by the image-processing binding are handed to the manager as the image pipeline does.

#include "sim_camera_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace host_auto_test {
namespace {

using Manager = AutoFeaturesManager;

class ClosedLoop : public SimCameraFixture {
protected:
    // Feeds frames until calculations have run or the modes ended; returns the number of
    // calculations. after is called after each calculation.
    int Run(Manager& manager, int maximumCalculations, const std::function<void()>& after = {}) {
        int calculations = 0;
        for (int image = 0; image < 4 * maximumCalculations && calculations < maximumCalculations; ++image) {
            const torv::ipl::Image frame = TakeFrame();
            const int result = ProcessAndWait(manager, frame);
            if (result == Manager::kNotApplicable) break;  // every Once mode has ended
            if (result == Manager::kImageTaken && manager.GetSkipFramesCounter() == 1) {
                ++calculations;
                if (after) after();
            }
        }
        return calculations;
    }
};

TEST_F(ClosedLoop, OnceExposureReachesTheTargetAndSwitchesItselfOff) {
    for (const char* serial : {kColourSerial, kNoSelectorSerial}) {
        SCOPED_TRACE(serial);
        ASSERT_NO_FATAL_FAILURE(Open(serial));
        SetFloat("AcquisitionFrameRate", 50.0);
        SetFloat("ExposureTime", 10000.0);
        StartStreaming();
        {
            Manager manager(nodeMap_);
            manager.SetSkipFrames(1);
            manager.SetExposureAutoMode(Manager::ExposureAutoMode::Once);

            const int calculations = Run(manager, 6);
            EXPECT_LE(calculations, 3);
            EXPECT_TRUE(manager.IsExposureAutoFinished());
            EXPECT_EQ(manager.GetExposureAutoMode(), Manager::ExposureAutoMode::Off);
            EXPECT_LE(std::abs(int{manager.GetLastBrightnessAutoMedian()} - 150), 3);
        }
        EXPECT_GT(Float("ExposureTime"), 10000.0) << "the scene is darker than the target at 10 ms";
        Close();
    }
}

TEST_F(ClosedLoop, CombinedRaisesTheExposureToItsBoundFirstThenTheGain) {
    ASSERT_NO_FATAL_FAILURE(Open(kColourSerial));
    // 950000 / 200 Hz: the exposure bound of 4750 us is too short for the target.
    SetFloat("AcquisitionFrameRate", 200.0);
    SetFloat("ExposureTime", 1000.0);
    SetGainSelectorEntry("DigitalGreen");
    StartStreaming();
    Manager manager(nodeMap_);
    manager.SetSkipFrames(1);
    manager.SetExposureAutoMode(Manager::ExposureAutoMode::Once);
    ASSERT_TRUE(manager.SetGainAutoMode(Manager::GainAutoMode::Once));

    struct Step {
        double exposure;
        double gain;
    };
    std::vector<Step> steps;
    Run(manager, 8, [&] {
        steps.push_back({Float("ExposureTime"), GainOf("AnalogAll")});
        EXPECT_EQ(GainSelectorEntry(), "DigitalGreen");
    });
    ASSERT_GE(steps.size(), 3u);
    EXPECT_TRUE(manager.IsExposureAutoFinished());
    EXPECT_TRUE(manager.IsGainAutoFinished());
    EXPECT_LE(std::abs(int{manager.GetLastBrightnessAutoMedian()} - 150), 3);
    EXPECT_DOUBLE_EQ(steps.front().exposure, 4750.0) << "1000 us times the ratio is beyond the bound";
    EXPECT_DOUBLE_EQ(steps.front().gain, 1.0);
    for (const Step& step : steps) {
        if (step.gain > 1.0) {
            EXPECT_DOUBLE_EQ(step.exposure, 4750.0) << "the gain moves only with the exposure at its bound";
        }
    }
    EXPECT_GT(steps.back().gain, 2.0);
}

TEST_F(ClosedLoop, WhiteBalanceCorrectsAColourCastInOneStep) {
    ASSERT_NO_FATAL_FAILURE(Open(kColourSerial));
    SetFloat("AcquisitionFrameRate", 200.0);
    SetGainSelectorEntry("All");
    StartStreaming();
    Manager manager(nodeMap_);
    manager.SetSkipFrames(1);
    ASSERT_TRUE(manager.SetBalanceWhiteAutoMode(Manager::BalanceWhiteAutoMode::Once));

    std::vector<std::vector<int>> averages;
    const int calculations = Run(manager, 4, [&] {
        std::uint8_t red = 0, green = 0, blue = 0;
        manager.GetLastBalanceWhiteAutoAverages(red, green, blue);
        averages.push_back({red, green, blue});
        EXPECT_EQ(GainSelectorEntry(), "All");
    });
    // The sensor sees red at 0.9 and blue at 0.7 of green: one correction, then balanced.
    EXPECT_EQ(calculations, 2);
    ASSERT_EQ(averages.size(), 2u);
    EXPECT_GT(averages[0][1] - averages[0][2], 10) << "blue starts well below green";
    EXPECT_LE(std::abs(averages[1][0] - averages[1][1]), 1);
    EXPECT_LE(std::abs(averages[1][2] - averages[1][1]), 1);
    EXPECT_TRUE(manager.IsBalanceWhiteAutoFinished());
    EXPECT_DOUBLE_EQ(GainOf("AnalogGreen"), 1.0) << "the strongest channel keeps gain 1";
    EXPECT_NEAR(GainOf("AnalogRed"), 1.0 / 0.9, 0.03);
    EXPECT_NEAR(GainOf("AnalogBlue"), 1.0 / 0.7, 0.03);
}

}  // namespace
}  // namespace host_auto_test
