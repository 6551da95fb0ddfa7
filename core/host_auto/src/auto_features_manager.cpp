#include "host_auto/auto_features_manager.h"

#include "gain_selection.h"
#include "law_math.h"

#include <torv/core/node_map.h>
#include <torv/core/nodes/enumeration_node.h>
#include <torv/core/nodes/float_node.h>
#include <torv/core/nodes/integer_node.h>
#include <torv/core/nodes/string_node.h>
#include <torv/ipl/pixel_format.h>
#include <torv_call_wrappers/exceptions.h>
#include <utilx/log/logging_journal.h>

#include <chrono>
#include <exception>
#include <string>
#include <vector>

using torv::core::NodeMap;
using torv::core::nodes::EnumerationNode;
using torv::core::nodes::FloatNode;
using torv::core::nodes::IntegerNode;
using torv::core::nodes::NodeCacheUsePolicy;
using namespace host_auto;

namespace {

// The camera's source tag for the journal: its serial number in brackets.
std::string SourceTag(const std::shared_ptr<NodeMap>& nodeMap) {
    try {
        return "[" + nodeMap->FindNode<torv::core::nodes::StringNode>("DeviceSerialNumber")->Value() + "]";
    } catch (const std::exception&) {
        return "[n.a.]";
    }
}

// The symbolic names of the selector's entries, as far as they can be read.
std::vector<std::string> EntryNames(const EnumerationNode& selector) {
    std::vector<std::string> names;
    try {
        for (const auto& entry : selector.Entries()) {
            names.push_back(entry->SymbolicValue());
        }
    } catch (const std::exception&) {
        // The names read so far count.
    }
    return names;
}

// Reads the limits of "Gain" under the selector's current entry; 1.0 for both when they cannot
// be read.
void ReadGainRange(const std::shared_ptr<NodeMap>& nodeMap, double& min, double& max) {
    try {
        const auto gain = nodeMap->FindNode<FloatNode>("Gain");
        const double readMin = gain->Minimum();
        const double readMax = gain->Maximum();
        min = readMin;
        max = readMax;
    } catch (const std::exception&) {
        min = 1.0;
        max = 1.0;
    }
}

}  // namespace

AutoFeaturesManager::AutoFeaturesManager(std::shared_ptr<NodeMap> nodeMap)
    : imageConverter_(std::make_shared<const torv::ipl::ImageConverter>()) {
    SetNodemapRemoteDevice(std::move(nodeMap));
}

AutoFeaturesManager::~AutoFeaturesManager() {
    // Not under the mutex: the calculation takes it to store its results.
    try {
        if (calculation_.valid()) calculation_.wait();
    } catch (...) {
    }
}

bool AutoFeaturesManager::SetNodemapRemoteDevice(std::shared_ptr<NodeMap> nodeMap) {
    // One binding at a time. The camera is read without the manager's mutex, which is taken
    // only to store the results: the mutex is never held while waiting for the node map's lock,
    // so a thread that holds that lock may still hand over images.
    std::lock_guard<std::mutex> binding(bindingMutex_);
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        nodeMapRemoteDevice_ = nodeMap;
    }
    if (!nodeMap) return true;

    BindingReadout readout;
    try {
        ReadBinding(nodeMap, readout);
    } catch (...) {
        // What was read before the failure stays, as the steps before it would have stored it.
        StoreBinding(readout);
        throw;
    }
    StoreBinding(readout);
    if (readout.gainSelectorMissing) {
        utilx::log::LoggingJournal::Instance().Log(
            "The camera has no GainSelector: host automatic gain and white balance are unavailable, "
            "host automatic exposure works",
            SourceTag(nodeMap), "", "", utilx::log::Level::Warning, utilx::StatusCode::Success);
    }
    return readout.exposureRead && readout.regionRead;
}

void AutoFeaturesManager::ReadBinding(const std::shared_ptr<NodeMap>& nodeMap, BindingReadout& readout) {
    const auto mapLock = nodeMap->Lock();
    try {
        const auto exposure = nodeMap->FindNode<FloatNode>("ExposureTime");
        readout.exposureTimeMin = exposure->Minimum();
        readout.exposureTimeMax = exposure->Maximum();
        readout.exposureRead = true;
    } catch (const std::exception&) {
        return;
    }

    std::shared_ptr<EnumerationNode> selector;
    try {
        selector = nodeMap->FindNode<EnumerationNode>("GainSelector");
    } catch (const torv::core::NotFoundException&) {
    } catch (const torv::core::InvalidCastException&) {
    }
    if (selector) {
        ReadGainLimits(nodeMap, readout);
    } else {
        readout.gainSelectorMissing = true;
    }

    try {
        readout.width = static_cast<std::uint32_t>(
            nodeMap->FindNode<IntegerNode>("Width")->Value(NodeCacheUsePolicy::UseCache));
        readout.height = static_cast<std::uint32_t>(
            nodeMap->FindNode<IntegerNode>("Height")->Value(NodeCacheUsePolicy::UseCache));
        readout.regionRead = true;
    } catch (const std::exception&) {
    }
}

void AutoFeaturesManager::ReadGainLimits(const std::shared_ptr<NodeMap>& nodeMap, BindingReadout& readout) {
    // The selector is back on its entry when this returns, on every path.
    GainSelectorRestorer restorer(nodeMap);
    const FoundGainEntries found = FindGainEntries(EntryNames(*restorer.Selector()));
    readout.gainRead = true;

    if (OverallGainType(found) != GainType::NoEntry) {
        try {
            restorer.Select(OverallGainType(found), GainChannel::All);
            readout.gainTypeAll = OverallGainType(found);
            ReadGainRange(nodeMap, readout.gainAllMin, readout.gainAllMax);
        } catch (const std::exception&) {
        }
    }
    if (ColourGainType(found) != GainType::NoEntry) {
        try {
            restorer.Select(ColourGainType(found), GainChannel::Red);
            readout.gainTypeColor = ColourGainType(found);
            ReadGainRange(nodeMap, readout.gainRedMin, readout.gainRedMax);
        } catch (const std::exception&) {
        }
    }
    if (readout.gainTypeColor != GainType::NoEntry) {
        // Green and blue follow the red entry's family; their limits are read even when
        // switching the selector fails.
        try {
            restorer.Select(readout.gainTypeColor, GainChannel::Green);
        } catch (const std::exception&) {
        }
        ReadGainRange(nodeMap, readout.gainGreenMin, readout.gainGreenMax);
        try {
            restorer.Select(readout.gainTypeColor, GainChannel::Blue);
        } catch (const std::exception&) {
        }
        ReadGainRange(nodeMap, readout.gainBlueMin, readout.gainBlueMax);
    }
}

void AutoFeaturesManager::StoreBinding(const BindingReadout& readout) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!readout.exposureRead) return;
    exposureTimeMin_ = readout.exposureTimeMin;
    exposureTimeMax_ = readout.exposureTimeMax;
    if (readout.gainSelectorMissing) {
        // Gain and white balance cannot work without the selector: they are switched off.
        gainTypeAll_ = GainType::Unavailable;
        gainTypeColor_ = GainType::Unavailable;
        gainAutoMode_ = GainAutoMode::Off;
        balanceWhiteAutoMode_ = BalanceWhiteAutoMode::Off;
    } else if (readout.gainRead) {
        gainTypeAll_ = readout.gainTypeAll;
        gainAllMin_ = readout.gainAllMin;
        gainAllMax_ = readout.gainAllMax;
        gainAllUpperLimit_ = readout.gainAllMax;
        gainTypeColor_ = readout.gainTypeColor;
        gainRedMin_ = readout.gainRedMin;
        gainRedMax_ = readout.gainRedMax;
        gainGreenMin_ = readout.gainGreenMin;
        gainGreenMax_ = readout.gainGreenMax;
        gainBlueMin_ = readout.gainBlueMin;
        gainBlueMax_ = readout.gainBlueMax;
    }
    if (readout.regionRead) {
        brightnessAutoRoi_ = Roi{0, 0, readout.width, readout.height};
        balanceWhiteAutoRoi_ = brightnessAutoRoi_;
    }
}

int AutoFeaturesManager::ProcessImage(const torv::ipl::Image& image) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!nodeMapRemoteDevice_ ||
        (exposureAutoMode_ == ExposureAutoMode::Off && gainAutoMode_ == GainAutoMode::Off &&
         balanceWhiteAutoMode_ == BalanceWhiteAutoMode::Off) ||
        !IsPixelFormatSupported(image)) {
        return kNotApplicable;
    }
    if (IsCalculating()) return kCalculationRunning;

    if (skipFramesCounter_ == 0) {
        lastImage_ = image.Clone();
        calculation_ = std::async(std::launch::async, &AutoFeaturesManager::CalculatorThread, this);
    }
    if (++skipFramesCounter_ == skipFrames_ + 1) {
        skipFramesCounter_ = 0;
        // A Once function that reached its target ends here; its finished flag stays set.
        if (exposureAutoFinished_) exposureAutoMode_ = ExposureAutoMode::Off;
        if (gainAutoFinished_) gainAutoMode_ = GainAutoMode::Off;
        if (balanceWhiteAutoFinished_) balanceWhiteAutoMode_ = BalanceWhiteAutoMode::Off;
    }
    return kImageTaken;
}

bool AutoFeaturesManager::IsPixelFormatSupported(const torv::ipl::Image& image) const {
    const std::string name = torv::ipl::ToString(image.PixelFormat());
    if (name.compare(0, 5, "Bayer") == 0) return true;
    if (name.compare(0, 4, "Mono") == 0) return balanceWhiteAutoMode_ == BalanceWhiteAutoMode::Off;
    return false;
}

bool AutoFeaturesManager::IsCalculating() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return calculation_.valid() && calculation_.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

void AutoFeaturesManager::ResetImageConverter() {
    auto converter = std::make_shared<const torv::ipl::ImageConverter>();
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // A running calculation keeps its own share of the old converter.
    imageConverter_ = std::move(converter);
}

void AutoFeaturesManager::CalculatorThread(AutoFeaturesManager* manager) {
    if (manager->exposureAutoMode_ != ExposureAutoMode::Off) {
        if (manager->gainAutoMode_ != GainAutoMode::Off) {
            manager->CalculateExposureAutoAndGainAuto();
        } else {
            manager->CalculateExposureAuto();
        }
    } else if (manager->gainAutoMode_ != GainAutoMode::Off) {
        manager->CalculateGainAuto();
    }
    if (manager->balanceWhiteAutoMode_ != BalanceWhiteAutoMode::Off) {
        manager->CalculateBalanceWhiteAuto();
    }
}

AutoFeaturesManager::LawInputs AutoFeaturesManager::CopyLawInputs() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    LawInputs inputs;
    inputs.nodeMap = nodeMapRemoteDevice_;
    inputs.converter = imageConverter_;
    inputs.target = brightnessAutoTarget_;
    inputs.tolerance = brightnessAutoTargetTolerance_;
    inputs.exposureTimeMin = exposureTimeMin_;
    inputs.exposureTimeUpperLimit = exposureTimeUpperLimit_;
    inputs.gainTypeAll = gainTypeAll_;
    inputs.gainAllMin = gainAllMin_;
    inputs.gainAllUpperLimit = gainAllUpperLimit_;
    inputs.gainTypeColor = gainTypeColor_;
    inputs.gainRedMin = gainRedMin_;
    inputs.gainRedMax = gainRedMax_;
    inputs.gainGreenMin = gainGreenMin_;
    inputs.gainGreenMax = gainGreenMax_;
    inputs.gainBlueMin = gainBlueMin_;
    inputs.gainBlueMax = gainBlueMax_;
    inputs.balanceWhiteRoi = balanceWhiteAutoRoi_;
    return inputs;
}

void AutoFeaturesManager::StoreExposureLimits(double exposureTimeMax, double exposureTimeUpperLimit) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    exposureTimeMax_ = exposureTimeMax;
    exposureTimeUpperLimit_ = exposureTimeUpperLimit;
}

// Modes.

void AutoFeaturesManager::SetExposureAutoMode(ExposureAutoMode mode) {
    exposureAutoMode_ = mode;
    exposureAutoFinished_ = false;
}

AutoFeaturesManager::ExposureAutoMode AutoFeaturesManager::GetExposureAutoMode() const { return exposureAutoMode_; }

bool AutoFeaturesManager::IsExposureAutoFinished() const {
    return exposureAutoFinished_ && exposureAutoMode_ == ExposureAutoMode::Off;
}

bool AutoFeaturesManager::SetGainAutoMode(GainAutoMode mode) {
    if (gainTypeAll_ == GainType::Unavailable) return false;
    gainAutoMode_ = mode;
    gainAutoFinished_ = false;
    return true;
}

AutoFeaturesManager::GainAutoMode AutoFeaturesManager::GetGainAutoMode() const { return gainAutoMode_; }

bool AutoFeaturesManager::IsGainAutoFinished() const { return gainAutoFinished_ && gainAutoMode_ == GainAutoMode::Off; }

bool AutoFeaturesManager::SetBalanceWhiteAutoMode(BalanceWhiteAutoMode mode) {
    if (gainTypeColor_ == GainType::Unavailable) return false;
    balanceWhiteAutoMode_ = mode;
    balanceWhiteAutoFinished_ = false;
    return true;
}

AutoFeaturesManager::BalanceWhiteAutoMode AutoFeaturesManager::GetBalanceWhiteAutoMode() const {
    return balanceWhiteAutoMode_;
}

bool AutoFeaturesManager::IsBalanceWhiteAutoFinished() const {
    return balanceWhiteAutoFinished_ && balanceWhiteAutoMode_ == BalanceWhiteAutoMode::Off;
}

// Parameters.

bool AutoFeaturesManager::SetBrightnessAutoTarget(std::uint8_t target) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    brightnessAutoTarget_ = target;
    return true;
}

std::uint8_t AutoFeaturesManager::GetBrightnessAutoTarget() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return brightnessAutoTarget_;
}

bool AutoFeaturesManager::SetBrightnessAutoTargetTolerance(std::uint8_t tolerance) {
    if (tolerance < GetBrightnessAutoTargetToleranceMin() || tolerance > GetBrightnessAutoTargetToleranceMax()) {
        return false;
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    brightnessAutoTargetTolerance_ = tolerance;
    return true;
}

std::uint8_t AutoFeaturesManager::GetBrightnessAutoTargetTolerance() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return brightnessAutoTargetTolerance_;
}

bool AutoFeaturesManager::SetBrightnessAutoPercentile(double percentile) {
    // Written so that NaN is refused too.
    if (!(percentile >= GetBrightnessAutoPercentileMin() && percentile <= GetBrightnessAutoPercentileMax())) {
        return false;
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    brightnessAutoPercentile_ = percentile;
    return true;
}

double AutoFeaturesManager::GetBrightnessAutoPercentile() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return brightnessAutoPercentile_;
}

bool AutoFeaturesManager::SetSkipFrames(std::uint8_t skipFrames) {
    if (skipFrames < 1 || skipFrames > 10) return false;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    skipFrames_ = skipFrames;
    // A counter past the new cycle would never wrap.
    if (skipFramesCounter_ > skipFrames_) skipFramesCounter_ = 0;
    return true;
}

std::uint8_t AutoFeaturesManager::GetSkipFrames() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return skipFrames_;
}

void AutoFeaturesManager::ResetSkipFramesCounter() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    skipFramesCounter_ = 0;
}

std::uint8_t AutoFeaturesManager::GetSkipFramesCounter() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return skipFramesCounter_;
}

bool AutoFeaturesManager::StoreRoi(Roi& roi, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                   std::uint32_t height) {
    std::shared_ptr<NodeMap> nodeMap;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        nodeMap = nodeMapRemoteDevice_;
    }
    if (!nodeMap) return false;
    // Read without the mutex: it is never held while the node map's lock is awaited.
    std::uint64_t imageWidth = 0;
    std::uint64_t imageHeight = 0;
    try {
        imageWidth = static_cast<std::uint64_t>(nodeMap->FindNode<IntegerNode>("Width")->Value(NodeCacheUsePolicy::UseCache));
        imageHeight =
            static_cast<std::uint64_t>(nodeMap->FindNode<IntegerNode>("Height")->Value(NodeCacheUsePolicy::UseCache));
    } catch (const std::exception&) {
        return false;
    }
    // In 64 bits, so that a large offset plus a large size cannot wrap into the image.
    if (std::uint64_t{y} + height > imageHeight || std::uint64_t{x} + width > imageWidth) return false;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    roi = Roi{x, y, width, height};
    return true;
}

bool AutoFeaturesManager::SetBrightnessAutoRoi(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                               std::uint32_t height) {
    return StoreRoi(brightnessAutoRoi_, x, y, width, height);
}

void AutoFeaturesManager::GetBrightnessAutoRoi(std::uint32_t& x, std::uint32_t& y, std::uint32_t& width,
                                               std::uint32_t& height) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    x = brightnessAutoRoi_.x;
    y = brightnessAutoRoi_.y;
    width = brightnessAutoRoi_.width;
    height = brightnessAutoRoi_.height;
}

std::uint8_t AutoFeaturesManager::GetLastBrightnessAutoMedian() const { return lastBrightnessAutoMedian_; }

bool AutoFeaturesManager::SetBalanceWhiteAutoRoi(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                                 std::uint32_t height) {
    if (gainTypeColor_ == GainType::Unavailable) return false;
    return StoreRoi(balanceWhiteAutoRoi_, x, y, width, height);
}

bool AutoFeaturesManager::GetBalanceWhiteAutoRoi(std::uint32_t& x, std::uint32_t& y, std::uint32_t& width,
                                                 std::uint32_t& height) const {
    if (gainTypeColor_ == GainType::Unavailable) return false;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    x = balanceWhiteAutoRoi_.x;
    y = balanceWhiteAutoRoi_.y;
    width = balanceWhiteAutoRoi_.width;
    height = balanceWhiteAutoRoi_.height;
    return true;
}

bool AutoFeaturesManager::GetLastBalanceWhiteAutoAverages(std::uint8_t& red, std::uint8_t& green,
                                                          std::uint8_t& blue) const {
    if (gainTypeColor_ == GainType::Unavailable) return false;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    red = lastAverageRed_;
    green = lastAverageGreen_;
    blue = lastAverageBlue_;
    return true;
}

AutoFeaturesManager::GainType AutoFeaturesManager::GetGainTypeAll() const { return gainTypeAll_; }

AutoFeaturesManager::GainType AutoFeaturesManager::GetGainTypeColor() const { return gainTypeColor_; }
