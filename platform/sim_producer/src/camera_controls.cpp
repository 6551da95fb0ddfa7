// The camera's image-format extras, trigger and analog controls with their auto functions.

#include "camera_support.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace ksim {

using namespace camera_detail;

namespace {

// Mean of the scene's bands at the reference exposure, as a fraction of full scale.
constexpr double kSceneMean = 0.3;
// Response of the colour channels (red, green, blue), as the renderer models it.
constexpr double kChannelResponse[3] = {0.9, 1.0, 0.7};

// Upper bound of Gain for one GainSelector entry. The three overall entries have limits of their
// own, and each colour entry falls through to 4.0. The Gain write hook and the GainMaxValue read
// hook both call this, so the published maximum and the accepted maximum stay equal.
double GainLimit(int64_t entry) {
    using namespace remote;
    switch (entry) {
        case kGainAll: return 16.0;
        case kGainAnalog: return 8.0;
        case kGainDigital: return 4.0;
        default: return 4.0;  // a colour channel of any family
    }
}

// Black level range per BlackLevelSelector entry: the overall level reaches further than the
// trim of one colour channel, which is added on top of it.
double BlackLevelLimit(int64_t entry) { return entry == 0 ? 64.0 : 16.0; }


}  // namespace

void Camera::AddImageFormatExtras(std::vector<FeatureSpec>& f) {
    using namespace remote;
    // Wraps a feature so that a write is refused while TLParamsLocked is non-zero and is otherwise
    // checked against the allowed values. The lock is named in the feature's description through
    // lockedBy and also enforced in the hook, so a consumer that ignores the description is still
    // refused.
    auto guarded = [this](FeatureSpec feature, std::vector<EnumEntrySpec> allowed) {
        feature.lockedBy = "TLParamsLocked";
        // The list is captured by value because the hook is called long after this function and
        // its local vectors are gone.
        feature.onWrite = [this, allowed](std::vector<uint8_t>& bytes) -> GC_ERROR {
            // The lock is tested before the value, so while locked even a value outside the list
            // is answered with access denied.
            if (registers_.GetInt(kTLParamsLocked) != 0) return GC_ERR_ACCESS_DENIED;
            return OneOf(allowed, IntOf(bytes));
        };
        return feature;
    };
    // A factor that shrinks the sensor also shrinks the AOI to fit, as cameras do.
    auto factor = [this, guarded](const char* name, uint64_t address, bool horizontal, std::vector<EnumEntrySpec> allowed) {
        // The last entry serves as the feature's maximum, so the lists passed in must be in
        // ascending order.
        FeatureSpec feature = IntegerFeature(name, address, Access::RW, 1, allowed.back().value);
        feature = guarded(feature, allowed);
        // Keeps the hook that guarded() installed before onWrite is replaced below. Without this
        // copy the lock and value checks would be lost.
        RegisterSpace::WriteHook check = feature.onWrite;
        feature.onWrite = [this, check, address, horizontal](std::vector<uint8_t>& bytes) -> GC_ERROR {
            // Runs first, so a refused write leaves the AOI untouched and the division below works
            // with a value from the allowed list.
            const GC_ERROR result = check(bytes);
            if (result != GC_ERR_SUCCESS) return result;
            const int64_t value = IntOf(bytes);
            // Binning and decimation of one axis multiply. The factor being written comes from the
            // incoming bytes, and the other one of the same axis comes from the camera's present
            // state.
            const bool binning = address == kBinningHorizontal || address == kBinningVertical;
            const int64_t other = binning ? Decimation(horizontal)
                                          : registers_.GetInt(horizontal ? kBinningHorizontal : kBinningVertical);
            const int64_t sensor = registers_.GetInt(horizontal ? kSensorWidth : kSensorHeight);
            const int64_t step = horizontal ? 8 : 2;
            // Integer division followed by multiplication rounds down to a multiple of the step. A
            // 1000 pixel wide sensor with value 4 and other 1 gives 250, then 250 / 8 * 8 = 248.
            const int64_t reduced = sensor / (value * other) / step * step;
            const uint64_t size = horizontal ? kWidth : kHeight;
            const uint64_t offset = horizontal ? kOffsetX : kOffsetY;
            // The AOI is changed only when its far edge lies beyond the reduced sensor. With
            // reduced at 248, offset 100 and width 200 end at 300, so the offset becomes 0 and the
            // width stays 200; a width of 400 would be cut to 248. Going back to a smaller factor
            // does not restore the earlier AOI.
            if (registers_.GetInt(offset) + registers_.GetInt(size) > reduced) {
                registers_.SetInt(offset, 0);
                registers_.SetInt(size, std::min(registers_.GetInt(size), reduced));
            }
            return GC_ERR_SUCCESS;
        };
        feature.invalidators = {"Width", "Height"};
        return feature;
    };
    const std::vector<EnumEntrySpec> binning = {{"1", 1}, {"2", 2}, {"4", 4}};
    const std::vector<EnumEntrySpec> decimation = {{"1", 1}, {"2", 2}};
    f.push_back(factor("BinningHorizontal", kBinningHorizontal, true, binning));
    f.push_back(factor("BinningVertical", kBinningVertical, false, binning));
    if (config_.variant.decimation) {
        f.push_back(factor("DecimationHorizontal", kDecimationHorizontal, true, decimation));
        f.push_back(factor("DecimationVertical", kDecimationVertical, false, decimation));
    }
    const std::vector<EnumEntrySpec> binningModes = {{"Sum", 0}, {"Average", 1}};
    const std::vector<EnumEntrySpec> decimationModes = {{"Discard", 0}};
    f.push_back(guarded(EnumerationFeature("BinningHorizontalMode", kBinningHorizontalMode, Access::RW, binningModes),
                        binningModes));
    f.push_back(guarded(EnumerationFeature("BinningVerticalMode", kBinningVerticalMode, Access::RW, binningModes),
                        binningModes));
    // The mode features depend on the same variant flag as the decimation factors above, so a
    // camera has both or neither.
    if (config_.variant.decimation) {
        f.push_back(guarded(
            EnumerationFeature("DecimationHorizontalMode", kDecimationHorizontalMode, Access::RW, decimationModes),
            decimationModes));
        f.push_back(guarded(
            EnumerationFeature("DecimationVerticalMode", kDecimationVerticalMode, Access::RW, decimationModes),
            decimationModes));
    }
    const std::vector<EnumEntrySpec> flag = {{"0", 0}, {"1", 1}};
    for (auto [name, address] : {std::pair<const char*, uint64_t>{"ReverseX", kReverseX}, {"ReverseY", kReverseY}}) {
        FeatureSpec reverse = BooleanFeature(name, address, Access::RW);
        // This hook replaces none of the guarded() logic: the feature is not wrapped, so the hook
        // checks that the value is 0 or 1 and does not look at the transport lock.
        reverse.onWrite = [flag](std::vector<uint8_t>& bytes) { return OneOf(flag, IntOf(bytes)); };
        f.push_back(reverse);
    }
}

// Builds the trigger category and its features. TriggerMode, TriggerSource, TriggerActivation,
// TriggerDelay and the optional TriggerOverlap hold one value per TriggerSelector entry.
// TriggerSoftware reads those values for the selected entry and either raises the acquisition flag
// or queues a due time for a frame.
void Camera::AddTriggerFeatures(std::vector<FeatureSpec>& f) {
    using namespace remote;
    const bool overlap = config_.variant.triggerOverlap;
    std::vector<std::string> children = {"TriggerSelector", "TriggerMode",       "TriggerSoftware",
                                         "TriggerSource",   "TriggerActivation", "TriggerDelay"};
    // Position 5 is where TriggerDelay stands, so TriggerOverlap lands between TriggerActivation
    // and TriggerDelay. The insertion into the selected list below does the same at position 3;
    // both indexes depend on the order of the literals.
    if (overlap) children.insert(children.begin() + 5, "TriggerOverlap");
    f.push_back(Category("TriggerControl", children));
    const std::vector<EnumEntrySpec> selectors = {{"FrameStart", kFrameStart},
                                                  {"AcquisitionStart", kAcquisitionStartTrigger}};
    FeatureSpec selector = EnumerationFeature("TriggerSelector", kTriggerSelector, Access::RW, selectors);
    // TriggerSoftware belongs to the selected features too, because its hook fires whichever
    // trigger the selector points at.
    selector.selected = {"TriggerMode", "TriggerSource", "TriggerActivation", "TriggerDelay", "TriggerSoftware"};
    if (overlap) selector.selected.insert(selector.selected.begin() + 3, "TriggerOverlap");
    selector.onWrite = [selectors](std::vector<uint8_t>& bytes) { return OneOf(selectors, IntOf(bytes)); };
    if (config_.variant.strictLocking) {
        // Which trigger is configured cannot change while the transport parameters are locked.
        selector.lockedBy = "TLParamsLocked";
        // Replaces the plain check set above rather than adding to it, so the value check has to
        // be repeated after the lock test.
        selector.onWrite = [this, selectors](std::vector<uint8_t>& bytes) -> GC_ERROR {
            if (Locked()) return GC_ERR_ACCESS_DENIED;
            return OneOf(selectors, IntOf(bytes));
        };
    }
    f.push_back(selector);

    // Gives a feature a value check and a separate value for each trigger. The zero handed to
    // PerEntry is Off for TriggerMode and RisingEdge for TriggerActivation.
    auto perTrigger = [this](FeatureSpec feature, std::vector<EnumEntrySpec> allowed) {
        feature.onWrite = [allowed](std::vector<uint8_t>& bytes) { return OneOf(allowed, IntOf(bytes)); };
        return PerEntry(feature, "TriggerSelector", kTriggerSelector, RegisterSpace::EncodeInt(0, 4, Endian::Little));
    };
    const std::vector<EnumEntrySpec> modes = {{"Off", 0}, {"On", 1}};
    const std::vector<EnumEntrySpec> sources = {{"Software", kSoftware}, {"Line0", kLine0}, {"Line1", kLine1}};
    const std::vector<EnumEntrySpec> activations = {{"RisingEdge", 0}, {"FallingEdge", 1}};
    f.push_back(perTrigger(EnumerationFeature("TriggerMode", kTriggerMode, Access::RW, modes), modes));
    f.push_back(perTrigger(EnumerationFeature("TriggerSource", kTriggerSource, Access::RW, sources), sources));
    f.push_back(perTrigger(EnumerationFeature("TriggerActivation", kTriggerActivation, Access::RW, activations),
                           activations));
    if (overlap) {
        const std::vector<EnumEntrySpec> overlaps = {
            {"Off", kOverlapOff}, {"ReadOut", kOverlapReadOut}, {"PreviousFrame", kOverlapPreviousFrame}};
        f.push_back(perTrigger(EnumerationFeature("TriggerOverlap", kTriggerOverlap, Access::RW, overlaps), overlaps));
    }
    FeatureSpec delay = FloatFeature("TriggerDelay", kTriggerDelay, Access::RW, 0.0, 1000000.0, "us");
    // The limits repeat those in the feature's description, so a write that bypasses the described
    // range is refused as well. Both ends are accepted, and NaN and infinity are not.
    delay.onWrite = [](std::vector<uint8_t>& bytes) -> GC_ERROR {
        const double v = FloatOf(bytes);
        return std::isfinite(v) && v >= 0.0 && v <= 1000000.0 ? GC_ERR_SUCCESS : GC_ERR_INVALID_VALUE;
    };
    f.push_back(PerEntry(delay, "TriggerSelector", kTriggerSelector, FloatBytes(0.0)));

    // Counts only while acquiring with the selected trigger on and sourced by software; a
    // trigger at any other time is ignored, as a camera ignores a pulse it does not wait for.
    FeatureSpec software = CommandFeature("TriggerSoftware", kTriggerSoftware);
    // Write hook of the command. It reports success even when the trigger is ignored, so a
    // consumer cannot tell from the result whether a frame will follow.
    software.onWrite = [this](std::vector<uint8_t>& bytes) -> GC_ERROR {
        if (IntOf(bytes) != 0 && acquiring_) {
            const int64_t which = registers_.GetInt(kTriggerSelector);
            if (SelectedInt(kTriggerMode, which) == 1 && SelectedInt(kTriggerSource, which) == kSoftware) {
                if (which == kAcquisitionStartTrigger) {
                    // The acquisition start takes effect at once: TriggerDelay is read in the
                    // other branch, for frame triggers.
                    acquisitionTriggered_ = true;
                } else {
                    // The delay is kept as fractional microseconds here and cut to whole clock
                    // ticks when the due time is computed.
                    const auto delay = std::chrono::duration<double, std::micro>(SelectedFloat(kTriggerDelay, which));
                    // Without overlap a trigger is ignored while the frame of an earlier one is
                    // still to come.
                    const bool noOverlap =
                        config_.variant.triggerOverlap && SelectedInt(kTriggerOverlap, which) == kOverlapOff;
                    // The lock covers both the test for an empty queue and the push. Otherwise the
                    // queue could change between the two, and a trigger could be accepted or
                    // dropped on outdated grounds.
                    std::lock_guard<std::mutex> lock(triggerMutex_);
                    // A variant without the TriggerOverlap feature has noOverlap false, so its
                    // triggers queue up without this limit, as they do with ReadOut or
                    // PreviousFrame.
                    if (!noOverlap || frameTriggers_.empty()) {
                        // Stores the moment the trigger becomes due, not the moment it was issued.
                        // A later change of TriggerDelay therefore leaves triggers already queued
                        // as they are.
                        frameTriggers_.push_back(Clock::now() + std::chrono::duration_cast<Clock::duration>(delay));
                    }
                }
            }
        }
        // The command register is left at zero whether or not the trigger counted, so the command
        // reads back as finished and can be issued again.
        bytes.assign(bytes.size(), 0);
        return GC_ERR_SUCCESS;
    };
    f.push_back(software);
}

// Brightness the automatic functions aim for, as a fraction of full scale like kSceneMean. With
// the brightness features it comes from an 8-bit scale, for example 128 / 255.0 = 0.502; other
// variants use the fixed 0.35.
double Camera::AutoTarget() const {
    if (config_.variant.brightnessAuto) return registers_.GetInt(remote::kBrightnessAutoTarget) / 255.0;
    return 0.35;
}

// Builds gain, black level and the automatic functions in one of two shapes. With a gain selector,
// Gain and BlackLevel hold a value per entry and their maximum is a feature that follows the
// selector. Without one, each is a single register with a fixed range. BaseGain and SetBaseGain
// hide this difference from the automatic functions.
void Camera::AddAnalogFeatures(std::vector<FeatureSpec>& f) {
    using namespace remote;
    // Colour is decided by the configured pixel format when the features are built. The lookup
    // result is used without a null test, so the configured format must be one FindPixelFormat
    // knows.
    const bool colour = FindPixelFormat(config_.pixelFormat)->mosaic != Mosaic::Mono;
    const bool selectors = config_.variant.gainSelector;
    const bool autos = config_.variant.autoFunctions;
    std::vector<std::string> children;
    if (selectors) children.push_back("GainSelector");
    children.push_back("Gain");
    if (autos) children.push_back("GainAuto");
    if (autos && colour) children.push_back("BalanceWhiteAuto");
    if (selectors) children.push_back("BlackLevelSelector");
    children.push_back("BlackLevel");
    if (config_.variant.brightnessAuto) {
        for (const char* name : {"BrightnessAutoTarget", "BrightnessAutoTargetTolerance", "BrightnessAutoPercentile"}) {
            children.push_back(name);
        }
    }
    f.push_back(Category("AnalogControl", children));

    // Makes a write hook for a fixed range with both ends included. The bounds are copied into the
    // hook, and non-finite values are refused.
    auto floatCheck = [](double min, double max) {
        return [min, max](std::vector<uint8_t>& bytes) -> GC_ERROR {
            const double v = FloatOf(bytes);
            return std::isfinite(v) && v >= min && v <= max ? GC_ERR_SUCCESS : GC_ERR_INVALID_VALUE;
        };
    };

    if (selectors) {
        std::vector<EnumEntrySpec> entries;
        const char* channels[] = {"", "Red", "Green", "Blue"};
        const char* families[] = {"", "Analog", "Digital"};
        const auto& offered = config_.gainSelectorEntries;
        const auto& unavailable = config_.gainUnavailableUnder;
        auto listed = [](const std::vector<std::string>& names, const std::string& name) {
            return std::find(names.begin(), names.end(), name) != names.end();
        };
        std::string availability;  // a formula over the selector: Gain is available under the entry
        // Entry names and values are built together: the family gives the tens and the channel the
        // units, so AnalogRed is 11 and DigitalBlue is 23. The constants used by GainLimit and
        // ApplyAutoFunctions must keep to this numbering, because the latter reaches an entry by
        // adding the channel to the family constant.
        for (int family = 0; family < 3; ++family) {
            for (int channel = 0; channel < (colour ? 4 : 1); ++channel) {
                const std::string name = std::string(families[family]) + (channel == 0 ? "All" : channels[channel]);
                // An empty list of offered entries means no restriction, so every combination is
                // kept.
                if (!offered.empty() && !listed(offered, name)) continue;
                entries.push_back({name, family * 10 + channel});
                if (listed(unavailable, name)) {
                    // Joins one condition per unavailable entry. If AnalogRed and AnalogGreen are
                    // listed, the result is (S<>11)&&(S<>12), which is true while the selector
                    // stands on neither. The entries themselves remain selectable; it is Gain that
                    // becomes unavailable under them.
                    availability += (availability.empty() ? "" : "&&") + std::string("(S<>") +
                                    std::to_string(family * 10 + channel) + ")";
                }
            }
        }
        // Listed with its availability set to false, so a viewer meets an entry that exists but
        // cannot be used. It is added after the loop and so does not depend on the offered list.
        entries.push_back({"Tap1", kGainTap1, {}, false});
        FeatureSpec selector = EnumerationFeature("GainSelector", kGainSelector, Access::RW, entries);
        selector.selected = {"Gain", "GainAuto"};
        selector.onWrite = [entries](std::vector<uint8_t>& bytes) { return OneOf(entries, IntOf(bytes)); };
        f.push_back(selector);

        FeatureSpec gain = FloatFeature("Gain", kGain, Access::RW, 1.0, 16.0);
        // The range shown to a consumer comes from these two features, since one fixed maximum
        // cannot fit all entries. The 16.0 above is the widest of the limits.
        gain.pMin = "GainMinValue";
        gain.pMax = "GainMaxValue";
        gain.onWrite = [this](std::vector<uint8_t>& bytes) -> GC_ERROR {
            const double v = FloatOf(bytes);
            // The limit is looked up at the time of the write, under the entry then selected. A
            // gain of 10 is accepted under All, whose limit is 16, and refused under AnalogAll,
            // whose limit is 8.
            const double max = GainLimit(registers_.GetInt(kGainSelector));
            return std::isfinite(v) && v >= 1.0 && v <= max ? GC_ERR_SUCCESS : GC_ERR_INVALID_VALUE;
        };
        // Automatic gain and white balance change the gains by themselves.
        if (autos) gain.pollingTimeMs = kAutoPollingMs;
        // The formula feature is created only if it has a condition to hold; an empty formula
        // could not be evaluated.
        if (!availability.empty()) {
            gain.isAvailable = "GainAvailable";
            f.push_back(SwissKnife("GainAvailable", availability, {{"S", "GainSelector"}}));
        }
        f.push_back(PerEntry(gain, "GainSelector", kGainSelector, FloatBytes(1.0)));
        FeatureSpec gainMin = FloatFeature("GainMinValue", kGainMin, Access::RO, 1.0, 1.0);
        gainMin.onRead = [](std::vector<uint8_t>& bytes) { bytes = FloatBytes(1.0); };
        f.push_back(gainMin);
        FeatureSpec gainMax = FloatFeature("GainMaxValue", kGainMax, Access::RO, 1.0, 16.0);
        // The maximum changes with the selector without being written, so a cached value has to be
        // dropped when the selector changes.
        gainMax.invalidators = {"GainSelector"};
        gainMax.onRead = [this](std::vector<uint8_t>& bytes) {
            bytes = FloatBytes(GainLimit(registers_.GetInt(kGainSelector)));
        };
        f.push_back(gainMax);

        // Black level entries are numbered from 0 without families. BlackLevelLimit relies on All
        // being 0 to give it the larger range.
        std::vector<EnumEntrySpec> blackEntries = {{"All", 0}};
        if (colour) blackEntries.insert(blackEntries.end(), {{"Red", 1}, {"Green", 2}, {"Blue", 3}});
        FeatureSpec blackSelector = EnumerationFeature("BlackLevelSelector", kBlackLevelSelector, Access::RW, blackEntries);
        blackSelector.selected = {"BlackLevel"};
        blackSelector.onWrite = [blackEntries](std::vector<uint8_t>& bytes) { return OneOf(blackEntries, IntOf(bytes)); };
        f.push_back(blackSelector);
        FeatureSpec black = FloatFeature("BlackLevel", kBlackLevel, Access::RW, 0.0, 64.0);
        black.pMin = "BlackLevelMinValue";
        black.pMax = "BlackLevelMaxValue";
        black.onWrite = [this](std::vector<uint8_t>& bytes) -> GC_ERROR {
            const double v = FloatOf(bytes);
            // The same function feeds BlackLevelMaxValue below, so a level of 20 passes for All
            // and is refused for a single colour, where the limit is 16.
            const double max = BlackLevelLimit(registers_.GetInt(kBlackLevelSelector));
            return std::isfinite(v) && v >= 0.0 && v <= max ? GC_ERR_SUCCESS : GC_ERR_INVALID_VALUE;
        };
        f.push_back(PerEntry(black, "BlackLevelSelector", kBlackLevelSelector, FloatBytes(0.0)));
        FeatureSpec blackMin = FloatFeature("BlackLevelMinValue", kBlackLevelMin, Access::RO, 0.0, 0.0);
        blackMin.onRead = [](std::vector<uint8_t>& bytes) { bytes = FloatBytes(0.0); };
        f.push_back(blackMin);
        FeatureSpec blackMax = FloatFeature("BlackLevelMaxValue", kBlackLevelMax, Access::RO, 0.0, 64.0);
        blackMax.invalidators = {"BlackLevelSelector"};
        blackMax.onRead = [this](std::vector<uint8_t>& bytes) {
            bytes = FloatBytes(BlackLevelLimit(registers_.GetInt(kBlackLevelSelector)));
        };
        f.push_back(blackMax);
    } else {
        FeatureSpec gain = FloatFeature("Gain", kGain, Access::RW, 1.0, 16.0);
        gain.onWrite = floatCheck(1.0, 16.0);
        if (autos) gain.pollingTimeMs = kAutoPollingMs;
        f.push_back(gain);
        FeatureSpec black = FloatFeature("BlackLevel", kBlackLevel, Access::RW, 0.0, 64.0);
        black.onWrite = floatCheck(0.0, 64.0);
        f.push_back(black);
    }

    if (autos) {
        const std::vector<EnumEntrySpec> modes = {{"Off", kAutoOff}, {"Once", kAutoOnce}, {"Continuous", kAutoContinuous}};
        // Once adjusts at once and falls back to Off; Continuous adjusts before every frame.
        auto automatic = [this, modes](const char* name, uint64_t address) {
            FeatureSpec feature = EnumerationFeature(name, address, Access::RW, modes);
            feature.onWrite = [this, modes](std::vector<uint8_t>& bytes) -> GC_ERROR {
                const GC_ERROR result = OneOf(modes, IntOf(bytes));
                if (result != GC_ERR_SUCCESS) return result;
                // The hook rewrites the bytes before they are stored, so the register holds Off
                // and never Once. The length is kept, as the register expects the same number of
                // bytes.
                if (IntOf(bytes) == kAutoOnce) bytes = RegisterSpace::EncodeInt(kAutoOff, bytes.size(), Endian::Little);
                return result;
            };
            return feature;
        };
        // ExposureAuto sits in AcquisitionControl, the others here; the order of the table
        // does not matter to the description.
        FeatureSpec exposureAuto = automatic("ExposureAuto", kExposureAuto);
        exposureAuto.invalidators = {};
        RegisterSpace::WriteHook exposureCheck = exposureAuto.onWrite;
        exposureAuto.onWrite = [this, exposureCheck](std::vector<uint8_t>& bytes) -> GC_ERROR {
            // Has to be read before the wrapped check runs, because that check turns Once into Off
            // in the same bytes.
            const bool once = IntOf(bytes) == kAutoOnce;
            const GC_ERROR result = exposureCheck(bytes);
            if (result == GC_ERR_SUCCESS && once) {
                const double gain = BaseGain(kGainAll);
                // The expected mean is kSceneMean times gain times exposure relative to the
                // reference, and this solves it for the exposure. With target 0.35 and gain 1 the
                // result is 0.35 / 0.3 = 1.167 times the reference exposure; with gain 2 it is
                // half of that. The clamp keeps it between 10 us and 1 s.
                registers_.SetFloat(kExposureTime,
                                    std::clamp(kReferenceExposure * AutoTarget() / (kSceneMean * gain), 10.0, 1000000.0));
                FireInvalidate("ExposureTime");
            }
            return result;
        };
        f.push_back(exposureAuto);
        FeatureSpec gainAuto = automatic("GainAuto", kGainAuto);
        RegisterSpace::WriteHook gainCheck = gainAuto.onWrite;
        gainAuto.onWrite = [this, gainCheck](std::vector<uint8_t>& bytes) -> GC_ERROR {
            const bool once = IntOf(bytes) == kAutoOnce;
            const GC_ERROR result = gainCheck(bytes);
            if (result == GC_ERR_SUCCESS && once) {
                const double exposure = registers_.GetFloat(kExposureTime) / kReferenceExposure;
                // The same equation solved for the gain. At half the reference exposure a target
                // of 0.35 needs 0.35 / 0.15 = 2.33. At twice the reference it would be 0.58, which
                // the clamp raises to 1.
                SetBaseGain(kGainAll, std::clamp(AutoTarget() / (kSceneMean * exposure), 1.0, 16.0));
                FireInvalidate("Gain");
            }
            return result;
        };
        f.push_back(gainAuto);
        if (colour) {
            FeatureSpec balance = automatic("BalanceWhiteAuto", kBalanceWhiteAuto);
            RegisterSpace::WriteHook balanceCheck = balance.onWrite;
            balance.onWrite = [this, balanceCheck](std::vector<uint8_t>& bytes) -> GC_ERROR {
                const bool once = IntOf(bytes) == kAutoOnce;
                const GC_ERROR result = balanceCheck(bytes);
                // Passing true limits the call to white balance, so a single balance does not also
                // adjust exposure or gain.
                if (result == GC_ERR_SUCCESS && once) ApplyAutoFunctions(true);
                return result;
            };
            f.push_back(balance);
        }
    }

    if (config_.variant.brightnessAuto) {
        FeatureSpec target = IntegerFeature("BrightnessAutoTarget", kBrightnessAutoTarget, Access::RW, 1, 254);
        target.onWrite = [](std::vector<uint8_t>& bytes) -> GC_ERROR {
            const int64_t v = IntOf(bytes);
            // Leaving out 0 and 255 keeps the target strictly between black and full scale, so
            // AutoTarget never returns 0 or 1 from it.
            return v >= 1 && v <= 254 ? GC_ERR_SUCCESS : GC_ERR_INVALID_VALUE;
        };
        f.push_back(target);
        FeatureSpec tolerance =
            IntegerFeature("BrightnessAutoTargetTolerance", kBrightnessAutoTargetTolerance, Access::RW, 0, 64);
        tolerance.onWrite = [](std::vector<uint8_t>& bytes) -> GC_ERROR {
            const int64_t v = IntOf(bytes);
            return v >= 0 && v <= 64 ? GC_ERR_SUCCESS : GC_ERR_INVALID_VALUE;
        };
        f.push_back(tolerance);
        FeatureSpec percentile =
            FloatFeature("BrightnessAutoPercentile", kBrightnessAutoPercentile, Access::RW, 0.0, 100.0, "%");
        percentile.onWrite = floatCheck(0.0, 100.0);
        f.push_back(percentile);
    }
}

// White balance by the channels' known response: red and blue gains bring their means to
// green's. It sets the colour gains a viewer shows first, as a viewer's own white balance does:
// the analog entry of the channel where the camera offers it, else the digital, else the plain.
// Also runs the continuous exposure and gain adjustments unless onceOnly.
void Camera::ApplyAutoFunctions(bool onceOnly) {
    using namespace remote;
    if (config_.variant.basic || !config_.variant.autoFunctions) return;
    const bool colour = FindPixelFormat(config_.pixelFormat)->mosaic != Mosaic::Mono;
    if (colour && (onceOnly || registers_.GetInt(kBalanceWhiteAuto) == kAutoContinuous)) {
        // An entry under which Gain is not available counts as not offered, as a viewer sees it.
        const auto& offered = config_.gainSelectorEntries;
        const auto& unavailable = config_.gainUnavailableUnder;
        // Decides whether a consumer could use the entry: it must be offered, where an empty list
        // offers everything, and must not be listed as unavailable.
        const auto offers = [&offered, &unavailable](const std::string& entry) {
            return (offered.empty() || std::find(offered.begin(), offered.end(), entry) != offered.end()) &&
                   std::find(unavailable.begin(), unavailable.end(), entry) == unavailable.end();
        };
        // A channel's gain is the product of its entries in every family.
        const auto total = [this](int64_t channel) {
            return BaseGain(kGainAll + channel) * BaseGain(kGainAnalog + channel) * BaseGain(kGainDigital + channel);
        };
        bool changed = false;
        // Green is the reference and is left alone. The numbers are the channel part of the entry
        // values, and channel - 1 is the index into kChannelResponse.
        for (const auto& [channel, name] : {std::pair<int64_t, std::string>{1, "Red"}, {3, "Blue"}}) {
            const int64_t entry = (offers("Analog" + name)    ? kGainAnalog
                                   : offers("Digital" + name) ? kGainDigital
                                                              : kGainAll) +
                                  channel;
            // The gain this channel already receives from its other families. Dividing it out
            // below lets the chosen entry supply just what is missing.
            const double others = total(channel) / BaseGain(entry);
            // With all gains at 1, red gets 1.0 / 0.9 = 1.111 and blue 1.0 / 0.7 = 1.429. The
            // upper bound of 4 equals GainLimit for a colour entry, which matters because the
            // value is stored without passing through the write hook of Gain.
            const double gain =
                std::clamp(total(2) * kChannelResponse[1] / kChannelResponse[channel - 1] / others, 1.0, 4.0);
            if (std::abs(gain - BaseGain(entry)) > 1e-9) {
                SetBaseGain(entry, gain);
                changed = true;
            }
        }
        if (changed) FireInvalidate("Gain");
    }
    if (onceOnly) return;
    // A value the camera changes by itself is announced, so consumers re-read it.
    if (registers_.GetInt(kExposureAuto) == kAutoContinuous) {
        // Exposure is adjusted before gain, and the gain step then reads the new exposure. With
        // both continuous and the exposure within its clamp, the gain comes out unchanged; when
        // the exposure stops at its limit, the gain makes up the remainder.
        const double gain = BaseGain(kGainAll);
        const double exposure = std::clamp(kReferenceExposure * AutoTarget() / (kSceneMean * gain), 10.0, 1000000.0);
        // A result equal to the stored one is neither written nor announced, so a settled camera
        // does not send a notification for each frame.
        if (std::abs(exposure - registers_.GetFloat(kExposureTime)) > 1e-6) {
            registers_.SetFloat(kExposureTime, exposure);
            FireInvalidate("ExposureTime");
        }
    }
    if (registers_.GetInt(kGainAuto) == kAutoContinuous) {
        const double exposure = registers_.GetFloat(kExposureTime) / kReferenceExposure;
        const double gain = std::clamp(AutoTarget() / (kSceneMean * exposure), 1.0, 16.0);
        if (std::abs(gain - BaseGain(kGainAll)) > 1e-9) {
            SetBaseGain(kGainAll, gain);
            FireInvalidate("Gain");
        }
    }
}

// Without a GainSelector the one Gain register is the overall gain and channels stay at 1.
double Camera::BaseGain(int64_t entry) const {
    // The entry is passed explicitly, so reading a gain does not depend on, or disturb, what the
    // consumer has selected.
    if (config_.variant.gainSelector) return SelectedFloat(remote::kGain, entry);
    return entry == remote::kGainAll ? registers_.GetFloat(remote::kGain) : 1.0;
}

// Counterpart of BaseGain. It does no range check, so callers clamp first. Without a gain selector
// a value for anything but the overall gain is dropped, as there is no register to hold it.
void Camera::SetBaseGain(int64_t entry, double value) {
    if (config_.variant.gainSelector) {
        StoreSelected(remote::kGain, entry, FloatBytes(value));
    } else if (entry == remote::kGainAll) {
        registers_.SetFloat(remote::kGain, value);
    }
}

// Takes the trigger as an argument, so either one can be queried whatever TriggerSelector stands
// at. A basic variant answers false without looking at the trigger registers.
bool Camera::TriggerOn(int64_t selector) const {
    if (config_.variant.basic) return false;
    return SelectedInt(remote::kTriggerMode, selector) == 1;
}


}  // namespace ksim
