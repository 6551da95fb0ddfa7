// The brightness measure and the exposure, gain and combined laws of the host functions.

#include "host_auto/auto_features_manager.h"

#include "gain_selection.h"
#include "law_math.h"

#include <torv/core/node_map.h>
#include <torv/core/nodes/float_node.h>
#include <torv/ipl/pixel_format.h>

#include <cmath>
#include <exception>

using torv::core::nodes::FloatNode;
using torv::core::nodes::NodeCacheUsePolicy;
using namespace host_auto;

namespace {

// Within this distance (exposure-time units) the exposure time counts as at its bound.
constexpr double kExposureAtBound = 100.0;

}  // namespace

std::uint8_t AutoFeaturesManager::CalculateBrightnessAutoMedian(const torv::ipl::Image& mono8Image) {
    Roi roi;
    double percentile = 0.0;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        roi = brightnessAutoRoi_;
        percentile = brightnessAutoPercentile_;
    }
    const std::uint8_t brightness = MeasureBrightness(mono8Image.Data(), mono8Image.Width(), mono8Image.Height(),
                                                      roi.x, roi.y, roi.width, roi.height, percentile);
    lastBrightnessAutoMedian_ = brightness;
    return brightness;
}

std::uint8_t AutoFeaturesManager::MeasureLastImage(const LawInputs& inputs) {
    const torv::ipl::Image mono = inputs.converter->Convert(lastImage_, torv::ipl::PixelFormatName::Mono8);
    return CalculateBrightnessAutoMedian(mono);
}

void AutoFeaturesManager::CalculateExposureAuto() {
    const LawInputs inputs = CopyLawInputs();
    const std::uint8_t brightness = MeasureLastImage(inputs);
    const auto& nodeMap = inputs.nodeMap;

    double upperLimit = inputs.exposureTimeUpperLimit;
    try {
        const double frameRate = nodeMap->FindNode<FloatNode>("AcquisitionFrameRate")->Value(NodeCacheUsePolicy::UseCache);
        const double exposureTimeMax = nodeMap->FindNode<FloatNode>("ExposureTime")->Maximum();
        upperLimit = ExposureUpperLimit(frameRate, exposureTimeMax);
        StoreExposureLimits(exposureTimeMax, upperLimit);
    } catch (const std::exception&) {
        // A camera without a frame rate is bounded by its exposure maximum alone.
        try {
            const double exposureTimeMax = nodeMap->FindNode<FloatNode>("ExposureTime")->Maximum();
            upperLimit = exposureTimeMax;
            StoreExposureLimits(exposureTimeMax, upperLimit);
        } catch (const std::exception&) {
            // The previous limit stays.
        }
    }

    if (WithinTolerance(inputs.target, brightness, inputs.tolerance)) {
        if (exposureAutoMode_ == ExposureAutoMode::Once) exposureAutoFinished_ = true;
        return;
    }
    // A black image gives an infinite ratio, which the clamp turns into the upper limit.
    const double ratio = static_cast<double>(inputs.target) / brightness;
    try {
        const auto exposure = nodeMap->FindNode<FloatNode>("ExposureTime");
        const double current = exposure->Value(NodeCacheUsePolicy::UseCache);
        if (const auto next = NextExposure(current, ratio, inputs.exposureTimeMin, upperLimit)) {
            exposure->SetValue(*next);
        }
    } catch (const std::exception&) {
        // The law ends without effect.
    }
}

void AutoFeaturesManager::CalculateGainAuto() {
    const LawInputs inputs = CopyLawInputs();
    const std::uint8_t brightness = MeasureLastImage(inputs);
    if (WithinTolerance(inputs.target, brightness, inputs.tolerance)) {
        if (gainAutoMode_ == GainAutoMode::Once) gainAutoFinished_ = true;
        return;
    }
    const double ratio = static_cast<double>(inputs.target) / brightness;
    try {
        // The lock keeps other users of the map from seeing the temporary selector entry; the
        // restorer, made after it, puts the entry back before the lock is given up.
        const auto mapLock = inputs.nodeMap->Lock();
        GainSelectorRestorer selector(inputs.nodeMap);
        selector.Select(inputs.gainTypeAll, GainChannel::All);
        const auto gainNode = inputs.nodeMap->FindNode<FloatNode>("Gain");
        const double gain = gainNode->Value(NodeCacheUsePolicy::UseCache);
        if (const auto next = NextGain(gain, ratio, inputs.gainAllMin, inputs.gainAllUpperLimit)) {
            gainNode->SetValue(*next);
        }
    } catch (const std::exception&) {
        // Nothing is reported; the selector is back where it was.
    }
}

void AutoFeaturesManager::CalculateExposureAutoAndGainAuto() {
    const LawInputs inputs = CopyLawInputs();
    const std::uint8_t brightness = MeasureLastImage(inputs);
    const auto& nodeMap = inputs.nodeMap;
    try {
        const auto exposureNode = nodeMap->FindNode<FloatNode>("ExposureTime");
        const double frameRate = nodeMap->FindNode<FloatNode>("AcquisitionFrameRate")->Value(NodeCacheUsePolicy::UseCache);
        const double exposureTimeMax = exposureNode->Maximum();
        const double upperLimit = ExposureUpperLimit(frameRate, exposureTimeMax);
        StoreExposureLimits(exposureTimeMax, upperLimit);
        const double exposure = exposureNode->Value(NodeCacheUsePolicy::UseCache);

        const auto mapLock = nodeMap->Lock();
        GainSelectorRestorer selector(nodeMap);
        selector.Select(inputs.gainTypeAll, GainChannel::All);
        const auto gainNode = nodeMap->FindNode<FloatNode>("Gain");
        const double gain = gainNode->Value(NodeCacheUsePolicy::UseCache);
        const bool exposureAtBound = std::fabs(exposure - upperLimit) <= kExposureAtBound;
        const bool gainAtMinimum = NearlyEqual(gain, inputs.gainAllMin);

        // The exposure time moves only while the gain sits at its minimum: bring it there first.
        if (!exposureAtBound && !gainAtMinimum) {
            gainNode->SetValue(inputs.gainAllMin);
            return;
        }
        if (WithinTolerance(inputs.target, brightness, inputs.tolerance)) {
            if (exposureAutoMode_ == ExposureAutoMode::Once) exposureAutoFinished_ = true;
            if (gainAutoMode_ == GainAutoMode::Once) gainAutoFinished_ = true;
            return;
        }
        // A saturated image says nothing about how far off it is: halve instead.
        const double ratio = brightness == 255 ? 0.5 : static_cast<double>(inputs.target) / brightness;
        if (exposureAtBound) {
            if (const auto next = NextGain(gain, ratio, inputs.gainAllMin, inputs.gainAllUpperLimit)) {
                gainNode->SetValue(*next);
            }
        }
        if (gainAtMinimum) {
            if (const auto next = NextExposure(exposure, ratio, inputs.exposureTimeMin, upperLimit)) {
                exposureNode->SetValue(*next);
            }
        }
    } catch (const std::exception&) {
        // Nothing is reported; the selector is back where it was.
    }
}
