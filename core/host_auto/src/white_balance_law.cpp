// The white-balance law of the host functions: scales the camera's colour gains so that the
// red, green and blue averages of the region meet at their mean.

#include "host_auto/auto_features_manager.h"

#include "gain_selection.h"
#include "law_math.h"

#include <torv/core/node_map.h>
#include <torv/core/nodes/float_node.h>
#include <torv/ipl/pixel_format.h>

#include <exception>

using torv::core::nodes::FloatNode;
using torv::core::nodes::NodeCacheUsePolicy;
using namespace host_auto;

void AutoFeaturesManager::CalculateBalanceWhiteAuto() {
    const LawInputs inputs = CopyLawInputs();
    const torv::ipl::Image bgr = inputs.converter->Convert(lastImage_, torv::ipl::PixelFormatName::BGR8);
    const std::uint32_t imageWidth = bgr.Width();
    const auto bytesPerPixel = static_cast<std::size_t>(
        torv::ipl::PixelFormat(bgr.PixelFormat()).CalculateStorageSizeOfPixels(1));
    const Roi& roi = inputs.balanceWhiteRoi;
    const ClippedRegion region = ClipRegion(roi.x, roi.y, roi.width, roi.height, imageWidth, bgr.Height());

    std::uint64_t sumBlue = 0;
    std::uint64_t sumGreen = 0;
    std::uint64_t sumRed = 0;
    const std::uint8_t* data = bgr.Data();
    const std::size_t stride = std::size_t{imageWidth} * bytesPerPixel;
    for (std::uint32_t row = region.y; row < region.y + region.height; ++row) {
        const std::uint8_t* pixel = data + row * stride + std::size_t{region.x} * bytesPerPixel;
        for (std::uint32_t column = 0; column < region.width; ++column, pixel += bytesPerPixel) {
            sumBlue += pixel[0];
            sumGreen += pixel[1];
            sumRed += pixel[2];
        }
    }

    const std::uint64_t count = region.PixelCount();
    if (count == 0) {
        // Nothing to measure (the region lies outside the image): nothing to correct either.
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            lastAverageRed_ = lastAverageGreen_ = lastAverageBlue_ = 0;
        }
        if (balanceWhiteAutoMode_ == BalanceWhiteAutoMode::Once) balanceWhiteAutoFinished_ = true;
        return;
    }
    const auto average = [count](std::uint64_t sum) {
        const double value = static_cast<double>(sum) / static_cast<double>(count);
        // A black channel counts as 1.0 so that its factor stays finite.
        return value == 0.0 ? 1.0 : value;
    };
    const ChannelValues averages = {average(sumRed), average(sumGreen), average(sumBlue)};
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        lastAverageRed_ = static_cast<std::uint8_t>(averages[0]);
        lastAverageGreen_ = static_cast<std::uint8_t>(averages[1]);
        lastAverageBlue_ = static_cast<std::uint8_t>(averages[2]);
    }
    if (Balanced(averages)) {
        if (balanceWhiteAutoMode_ == BalanceWhiteAutoMode::Once) balanceWhiteAutoFinished_ = true;
        return;
    }
    const GainType type = inputs.gainTypeColor;
    if (type != GainType::Analog && type != GainType::Digital && type != GainType::Generic) return;

    try {
        // Under the map's lock from the first selector switch to its restoring.
        const auto mapLock = inputs.nodeMap->Lock();
        GainSelectorRestorer selector(inputs.nodeMap);
        const auto gainNode = inputs.nodeMap->FindNode<FloatNode>("Gain");
        constexpr GainChannel kChannels[3] = {GainChannel::Red, GainChannel::Green, GainChannel::Blue};
        ChannelValues gains{};
        for (std::size_t channel = 0; channel < 3; ++channel) {
            selector.Select(type, kChannels[channel]);
            gains[channel] = gainNode->Value(NodeCacheUsePolicy::UseCache);
        }
        const ChannelGains next =
            BalancedGains(averages, gains, {inputs.gainRedMin, inputs.gainGreenMin, inputs.gainBlueMin},
                          {inputs.gainRedMax, inputs.gainGreenMax, inputs.gainBlueMax});
        // Written in the order red, green, blue, each even when unchanged.
        for (std::size_t channel = 0; channel < 3; ++channel) {
            if (!next[channel]) continue;
            selector.Select(type, kChannels[channel]);
            gainNode->SetValue(*next[channel]);
        }
    } catch (const std::exception&) {
        // Gains already written stay written; the selector is back where it was.
    }
}
