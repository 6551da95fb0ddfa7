/*
 * Turns a camera configuration into a feature list, the XML description and registers built from
 * it, and the answers a frame source needs: how the next frame looks and whether one is due. The
 * constructor takes the list from Features(), wraps its commands for counting, hands it to
 * BuildModule and then stores the starting values. Later, writes pass through the hooks set on the
 * features, which may refuse them, and CurrentSetup reads the accepted values back from
 * registers_. AcquisitionStart, AcquisitionStop and AcquisitionAbort set the run state that
 * TakeFrame tests and uses up. Values kept per selector entry, pending frame triggers and command
 * counts live outside registers_, under a mutex of their own for each.
 */
#include "camera.h"

#include "camera_support.h"
#include "feature_table.h"
#include "never_destroyed.h"
#include "remote_registers.h"
#include "zip_writer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

namespace ksim {

using namespace camera_detail;

namespace {

// Address and length are written in hexadecimal without a 0x prefix: file "A.zip" at 0x1000 with
// 672 bytes gives "Local:A.zip;1000;2a0". Two 64-bit values need at most 34 characters with their
// semicolons, so the buffer cannot truncate them.
std::string UrlFor(const std::string& fileName, uint64_t address, size_t length) {
    char text[64];
    std::snprintf(text, sizeof text, ";%llx;%zx", static_cast<unsigned long long>(address), length);
    return "Local:" + fileName + text;
}

// Some entries carry a readable name besides their symbolic one. Never destroyed: a camera may
// be made on a thread the consumer left behind while the process exits.
std::string FormatDisplayName(const std::string& name) {
    using Names = std::map<std::string, std::string>;
    static const Names& kNames = NeverDestroyed<const Names>(Names{
        {"Mono8", "Mono 8"},          {"Mono10p", "Mono 10 Packed"}, {"Mono12p", "Mono 12 Packed"},
        {"BayerRG8", "Bayer RG 8"},   {"BayerGR8", "Bayer GR 8"},    {"BayerGB8", "Bayer GB 8"},
        {"BayerBG8", "Bayer BG 8"},   {"RGB8", "RGB 8"},             {"BGR8", "BGR 8"}});
    // An empty result means that the format has no separate readable name; it is not an error.
    const auto found = kNames.find(name);
    return found == kNames.end() ? std::string() : found->second;
}

}  // namespace

// The hooks made here and in Features() capture this, so they are valid only while the camera
// stays alive at the same address. Starting values are stored after BuildModule has been given
// registers_, and are set directly rather than as consumer writes.
Camera::Camera(const CameraConfig& config, TransportKind kind) : config_(config), kind_(kind) {
    using namespace remote;
    std::vector<FeatureSpec> features = Features();
    // Every execution a consumer makes is counted, so tests can tell one from several.
    for (FeatureSpec& feature : features) {
        if (feature.kind != FeatureSpec::Kind::Command) continue;
        // The init-capture copies the existing hook before the assignment replaces it; reading
        // feature.onWrite inside the lambda instead would reach the wrapper or a destroyed list.
        // The name is copied for the same reason. Features() has already renamed features by now,
        // so a renamed command is counted under its new name.
        feature.onWrite = [this, name = feature.name, execute = feature.onWrite](std::vector<uint8_t>& bytes) -> GC_ERROR {
            // Must be read before the hook runs: the command hooks zero the bytes to show
            // completion, and the execution would then look like a write of 0.
            const bool executed = IntOf(bytes) != 0;
            const GC_ERROR result = execute ? execute(bytes) : GC_ERR_SUCCESS;
            // A refused command and a write of 0 are not counted. A command without a hook of its
            // own succeeds and is.
            if (result == GC_ERR_SUCCESS && executed) {
                std::lock_guard<std::mutex> lock(commandMutex_);
                ++commandExecutions_[name];
            }
            return result;
        };
    }
    DescriptionInfo info;
    info.vendorName = config.vendor;
    info.modelName = config.model;
    info.toolTip = "Simulated camera " + config.model;
    // Comes after the loop above so that the module is built with the counting hooks, not the bare
    // ones.
    const std::string xml = BuildModule(info, features, registers_);

    // GigE-like cameras ship a zipped description, USB3-like ones a plain file: consumers
    // must handle both.
    std::string fileName = config.vendor + "_" + config.model;
    // Keeps spaces out of the file name in the URL: vendor "My Cam" and model "X 1" give
    // "My_Cam_X_1".
    for (char& c : fileName) {
        if (c == ' ') c = '_';
    }
    std::vector<uint8_t> blob;
    if (kind == TransportKind::GigE) {
        blob = ZipSingleFile(fileName + ".xml", xml);
        fileName += ".zip";
    } else {
        blob.assign(xml.begin(), xml.end());
        fileName += ".xml";
    }
    // The URL has to be made first, because the next line moves the blob away and its size with
    // it.
    url_ = UrlFor(fileName, kDescription, blob.size());
    registers_.AddBlob(kDescription, std::move(blob));

    // vendorName overrides only what the register reports; the description and its file name keep
    // using vendor.
    registers_.SetString(kDeviceVendorName, config.vendorName.empty() ? config.vendor : config.vendorName);
    registers_.SetString(kDeviceModelName, config.model);
    registers_.SetString(kDeviceVersion, config.version);
    registers_.SetString(kDeviceSerialNumber, config.serial);
    registers_.SetString(kDeviceFirmwareVersion, config.firmware);
    registers_.SetInt(kSensorWidth, config.width);
    registers_.SetInt(kSensorHeight, config.height);
    registers_.SetInt(kWidth, config.width);
    registers_.SetInt(kHeight, config.height);
    // Requires a configured format that FindPixelFormat knows, since the result is dereferenced at
    // once.
    registers_.SetInt(kPixelFormat, FindPixelFormat(config.pixelFormat)->pfnc);
    registers_.SetInt(kAcquisitionMode, kContinuous);
    registers_.SetInt(kAcquisitionFrameCount, 1);
    registers_.SetFloat(kAcquisitionFrameRate, config.frameRate);
    registers_.SetFloat(kExposureTime, kReferenceExposure);
    registers_.SetFloat(kGain, 1.0);
    if (!config.gainSelectorEntries.empty()) {
        // The selector starts on the first entry the camera offers.
        const std::string& first = config.gainSelectorEntries.front();
        // An entry name is split into a family prefix and a channel, then coded as family * 10 +
        // channel. "DigitalRed" has family 2, loses 7 letters to leave "Red", which is 1, and
        // selects 21; "AnalogAll" gives 10 and "All" gives 0. A channel that is not a colour
        // counts as 0.
        const int64_t family = first.rfind("Analog", 0) == 0 ? 1 : first.rfind("Digital", 0) == 0 ? 2 : 0;
        const std::string channel = first.substr(family == 1 ? 6 : family == 2 ? 7 : 0);
        const int64_t index = channel == "Red" ? 1 : channel == "Green" ? 2 : channel == "Blue" ? 3 : 0;
        registers_.SetInt(kGainSelector, family * 10 + index);
    }
    if (!config.variant.basic) {
        // These registers are divisors of the sensor size in Features(), so they must start at 1;
        // a 0 would cause an integer division by zero at the first size check.
        for (uint64_t address : {kBinningHorizontal, kBinningVertical}) registers_.SetInt(address, 1);
        if (config.variant.decimation) {
            for (uint64_t address : {kDecimationHorizontal, kDecimationVertical}) registers_.SetInt(address, 1);
        }
        if (config.variant.frameRateEnable) registers_.SetInt(kAcquisitionFrameRateEnable, 1);
        if (config.variant.fileAccess) registers_.SetInt(kFileAccessLength, static_cast<int64_t>(kFileBufferSize));
        // The image is always a chunk; its size and format come with it by default.
        for (int64_t entry : {kChunkImage, kChunkWidth, kChunkHeight, kChunkPixelFormat}) {
            // Stored as 4 bytes on purpose: SelectedFloat takes any 8-byte value for a
            // floating-point number.
            StoreSelected(kChunkEnable, entry, RegisterSpace::EncodeInt(1, 4, Endian::Little));
        }
        registers_.SetInt(kEventSelector, event::kExposureEnd);
        if (config.variant.brightnessAuto) {
            registers_.SetInt(kBrightnessAutoTarget, 90);
            registers_.SetInt(kBrightnessAutoTargetTolerance, 5);
            registers_.SetFloat(kBrightnessAutoPercentile, 50.0);
        }
    }
    if (config.variant.documented) SetTestFeatureValues();
}

// Looks up a value for a given entry without touching the selector register, so internal code can
// read one entry while the consumer has another selected. The order is the entry's stored value,
// then the feature's default, then 0 for an address PerEntry never set up.
double Camera::SelectedFloat(uint64_t address, int64_t entry) const {
    std::lock_guard<std::mutex> lock(storeMutex_);
    const auto values = perEntry_.find(address);
    std::vector<uint8_t> bytes;
    if (values != perEntry_.end() && values->second.count(entry) != 0) {
        bytes = values->second.at(entry);
    } else if (perEntryDefault_.count(address) != 0) {
        bytes = perEntryDefault_.at(address);
    } else {
        return 0.0;
    }
    // The length alone decides the type: 8 bytes are decoded as a double, anything else as an
    // integer. An integer feature of 8 bytes must therefore not be read this way.
    return bytes.size() == 8 ? FloatOf(bytes) : static_cast<double>(IntOf(bytes));
}

// Passes through double, which is exact for 4-byte integers. A floating-point value loses its
// fraction, so 2.9 becomes 2.
int64_t Camera::SelectedInt(uint64_t address, int64_t entry) const {
    return static_cast<int64_t>(SelectedFloat(address, entry));
}

// Replaces the entry's value without any range check; PerEntry's write hook runs the check before
// calling this. It takes storeMutex_, which is not recursive, so a caller must not hold it.
void Camera::StoreSelected(uint64_t address, int64_t entry, std::vector<uint8_t> bytes) {
    std::lock_guard<std::mutex> lock(storeMutex_);
    perEntry_[address][entry] = std::move(bytes);
}

// Makes one register address show a different value for each selector entry. The values live in
// perEntry_, and the hooks swap in the one that belongs to the current selection. A read hook
// already on the feature is replaced, while its write hook is kept as the check.
FeatureSpec Camera::PerEntry(FeatureSpec f, const std::string& selectorName, uint64_t selectorAddress,
                             std::vector<uint8_t> initial) {
    const uint64_t address = f.address;
    perEntryDefault_[address] = std::move(initial);
    // Saved before onWrite is reassigned below, so the feature's own validation still runs ahead
    // of the store.
    RegisterSpace::WriteHook check = f.onWrite;
    // Selecting another entry changes this feature's value without a write to it, so a consumer's
    // cached value must be dropped when the selector changes.
    f.invalidators.push_back(selectorName);
    // The selector is read before storeMutex_ is taken, which keeps register access out of the
    // locked section. An entry that was never written answers with the default stored above, so
    // the at() below finds its key.
    f.onRead = [this, address, selectorAddress](std::vector<uint8_t>& bytes) {
        const int64_t entry = registers_.GetInt(selectorAddress);
        std::lock_guard<std::mutex> lock(storeMutex_);
        const auto values = perEntry_.find(address);
        if (values != perEntry_.end() && values->second.count(entry) != 0) {
            bytes = values->second.at(entry);
        } else {
            bytes = perEntryDefault_.at(address);
        }
    };
    // A refused value leaves the stored one unchanged. The check runs on the same bytes that are
    // then stored, so any adjustment it makes is kept.
    f.onWrite = [this, address, selectorAddress, check](std::vector<uint8_t>& bytes) -> GC_ERROR {
        if (check) {
            const GC_ERROR result = check(bytes);
            if (result != GC_ERR_SUCCESS) return result;
        }
        StoreSelected(address, registers_.GetInt(selectorAddress), bytes);
        return GC_ERR_SUCCESS;
    };
    return f;
}

// A name that was never executed, or does not exist, gives 0 rather than an error.
uint64_t Camera::CommandExecutions(const std::string& name) const {
    std::lock_guard<std::mutex> lock(commandMutex_);
    const auto found = commandExecutions_.find(name);
    return found == commandExecutions_.end() ? 0 : found->second;
}

bool Camera::Locked() const { return registers_.GetInt(remote::kTLParamsLocked) != 0; }

// Cameras without decimation answer 1, so callers can divide by the result without asking for the
// variant first.
int64_t Camera::Decimation(bool horizontal) const {
    if (config_.variant.basic || !config_.variant.decimation) return 1;
    return registers_.GetInt(horizontal ? remote::kDecimationHorizontal : remote::kDecimationVertical);
}

namespace {

// Describes a feature under another name; every reference to it follows, so the description
// stays whole.
void RenameFeature(std::vector<FeatureSpec>& features, const std::string& from, const std::string& to) {
    // Only whole names match: renaming "Width" leaves "WidthMaxValue" alone.
    const auto rename = [&](std::string& name) {
        if (name == from) name = to;
    };
    for (FeatureSpec& feature : features) {
        rename(feature.name);
        rename(feature.pMin);
        rename(feature.pMax);
        rename(feature.lockedBy);
        rename(feature.isImplemented);
        rename(feature.isAvailable);
        for (std::string& child : feature.children) rename(child);
        for (std::string& invalidator : feature.invalidators) rename(invalidator);
        for (std::string& selected : feature.selected) rename(selected);
        // Only the feature a variable refers to is renamed. Its symbol stays, because the formula
        // text uses it and is not rewritten.
        for (auto& variable : feature.variables) rename(variable.second);
    }
}

}  // namespace

// The constructor calls this before the registers hold their starting values. Fixed limits
// therefore come from config_, while the hooks read registers_ when they run. Hooks outlive this
// call, so they capture the local helpers by value; a reference capture would dangle.
std::vector<FeatureSpec> Camera::Features() {
    using namespace remote;
    auto text = [](const char* name, uint64_t address, Access access) {
        return StringFeature(name, address, kDeviceTextLength, access);
    };
    // Refuses a write while the transport-layer parameters are locked.
    auto lockable = [this](FeatureSpec f, std::function<GC_ERROR(int64_t)> check) {
        f.lockedBy = "TLParamsLocked";
        f.onWrite = [this, check](std::vector<uint8_t>& bytes) -> GC_ERROR {
            if (Locked()) return GC_ERR_ACCESS_DENIED;
            return check(IntOf(bytes));
        };
        return f;
    };
    // The step is counted from 0, not from min, so min must itself be a multiple of inc. With a
    // step of 8, 1920 passes and 1924 is refused with a remainder of 4. When max lies below min,
    // nothing passes.
    auto within = [](int64_t value, int64_t min, int64_t max, int64_t inc) -> GC_ERROR {
        return value >= min && value <= max && value % inc == 0 ? GC_ERR_SUCCESS : GC_ERR_INVALID_VALUE;
    };
    // The sensor as binning and decimation leave it: the AOI limits follow.
    const bool reduces = !config_.variant.basic;
    // Integer division rounds down: a 1920 wide sensor with binning 2 and decimation 2 leaves 480.
    // The registers are read at each call, so a change of binning moves the limits at once.
    auto sensorWidth = [this, reduces] {
        const int64_t w = registers_.GetInt(kSensorWidth);
        return reduces ? w / (registers_.GetInt(kBinningHorizontal) * Decimation(true)) : w;
    };
    auto sensorHeight = [this, reduces] {
        const int64_t h = registers_.GetInt(kSensorHeight);
        return reduces ? h / (registers_.GetInt(kBinningVertical) * Decimation(false)) : h;
    };

    std::vector<FeatureSpec> f;
    const bool full = !config_.variant.basic;
    std::vector<std::string> rootChildren = {"DeviceControl", "ImageFormatControl", "AcquisitionControl",
                                             "AnalogControl", "TransportLayerControl"};
    if (full) {
        // The position counts entries of the list above and puts TriggerControl between
        // AcquisitionControl and AnalogControl; it must follow if that list changes.
        rootChildren.insert(rootChildren.begin() + 3, "TriggerControl");
        if (config_.variant.fileAccess) rootChildren.push_back("FileAccessControl");
        rootChildren.push_back("ChunkDataControl");
        rootChildren.push_back("EventControl");
    }
    f.push_back(Category("Root", rootChildren));
    std::vector<std::string> deviceChildren = {"DeviceVendorName", "DeviceModelName", "DeviceVersion",
                                               "DeviceSerialNumber", "DeviceFirmwareVersion", "DeviceUserID",
                                               "DeviceReset"};
    if (full) deviceChildren.push_back("DeviceTemperature");
    f.push_back(Category("DeviceControl", deviceChildren));
    f.push_back(text("DeviceVendorName", kDeviceVendorName, Access::RO));
    f.push_back(text("DeviceModelName", kDeviceModelName, Access::RO));
    f.push_back(text("DeviceVersion", kDeviceVersion, Access::RO));
    f.push_back(text("DeviceSerialNumber", kDeviceSerialNumber, Access::RO));
    f.push_back(text("DeviceFirmwareVersion", kDeviceFirmwareVersion, Access::RO));
    f.push_back(text("DeviceUserID", kDeviceUserID, Access::RW));
    FeatureSpec reset = CommandFeature("DeviceReset", kDeviceReset);
    // A write of 0 does nothing, and without a handler the reset succeeds with no effect. The
    // zeroed bytes make the command read back as done.
    reset.onWrite = [this](std::vector<uint8_t>& bytes) -> GC_ERROR {
        if (IntOf(bytes) != 0 && resetHandler_) resetHandler_();
        bytes.assign(bytes.size(), 0);
        return GC_ERR_SUCCESS;
    };
    f.push_back(reset);
    if (full) {
        // Drifts slowly with time, as a sensor warms and cools.
        FeatureSpec temperature = FloatFeature("DeviceTemperature", kDeviceTemperature, Access::RO, -40.0, 120.0, "C");
        temperature.pollingTimeMs = 1000;
        temperature.onRead = [](std::vector<uint8_t>& bytes) {
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
            // The two sine terms add at most 3.5 either way, so the value stays between 38.5 and
            // 45.5, inside the declared range.
            const double value = 42.0 + 3.0 * std::sin(seconds / 7.0) + 0.5 * std::sin(seconds * 1.3);
            bytes.resize(8);
            std::memcpy(bytes.data(), &value, sizeof value);
        };
        f.push_back(temperature);
    }

    const bool decimation = full && config_.variant.decimation;
    if (full) {
        std::vector<std::string> formatChildren = {"SensorWidth",     "SensorHeight",          "AOI",
                                                   "PixelFormat",     "BinningHorizontal",     "BinningHorizontalMode",
                                                   "BinningVertical", "BinningVerticalMode"};
        if (decimation) {
            formatChildren.insert(formatChildren.end(), {"DecimationHorizontal", "DecimationHorizontalMode",
                                                         "DecimationVertical", "DecimationVerticalMode"});
        }
        formatChildren.insert(formatChildren.end(), {"ReverseX", "ReverseY"});
        f.push_back(Category("ImageFormatControl", formatChildren));
        f.push_back(Category("AOI", {"Width", "Height", "OffsetX", "OffsetY"}));
    } else {
        f.push_back(Category("ImageFormatControl",
                             {"SensorWidth", "SensorHeight", "Width", "Height", "OffsetX", "OffsetY", "PixelFormat"}));
    }
    f.push_back(IntegerFeature("SensorWidth", kSensorWidth, Access::RO, config_.width, config_.width));
    f.push_back(IntegerFeature("SensorHeight", kSensorHeight, Access::RO, config_.height, config_.height));
    // Before the AOI: a settings file restores binning first, then the size it allows.
    if (full) AddImageFormatExtras(f);

    // The largest width depends on the offset: 1920 pixels binned by 2 leave 960, and with OffsetX
    // at 160 a width of at most 800 is accepted. The 0 given as maximum is a placeholder, since
    // pMax below names the formula that supplies it.
    FeatureSpec width = lockable(IntegerFeature("Width", kWidth, Access::RW, 8, 0, 8), [=](int64_t v) {
        return within(v, 8, sensorWidth() - registers_.GetInt(kOffsetX), 8);
    });
    width.pMax = "WidthMaxValue";
    // The offset takes part in the maximum, so a cached width and its limits go stale when OffsetX
    // is written.
    width.invalidators = {"OffsetX"};
    f.push_back(width);
    // The formula must give the same limit as the write hook, or consumers would be offered sizes
    // that are then refused. There is one form per variant because a formula may refer only to
    // features that the camera has.
    if (decimation) {
        f.push_back(SwissKnife("WidthMaxValue", "SW/(BH*DH)-OX",
                               {{"SW", "SensorWidth"}, {"BH", "BinningHorizontal"}, {"DH", "DecimationHorizontal"},
                                {"OX", "OffsetX"}}));
    } else if (full) {
        f.push_back(SwissKnife("WidthMaxValue", "SW/BH-OX",
                               {{"SW", "SensorWidth"}, {"BH", "BinningHorizontal"}, {"OX", "OffsetX"}}));
    } else {
        f.push_back(SwissKnife("WidthMaxValue", "SW-OX", {{"SW", "SensorWidth"}, {"OX", "OffsetX"}}));
    }

    // Works as Width does, with a minimum and step of 2 and the vertical registers.
    FeatureSpec height = lockable(IntegerFeature("Height", kHeight, Access::RW, 2, 0, 2), [=](int64_t v) {
        return within(v, 2, sensorHeight() - registers_.GetInt(kOffsetY), 2);
    });
    height.pMax = "HeightMaxValue";
    height.invalidators = {"OffsetY"};
    f.push_back(height);
    if (decimation) {
        f.push_back(SwissKnife("HeightMaxValue", "SH/(BV*DV)-OY",
                               {{"SH", "SensorHeight"}, {"BV", "BinningVertical"}, {"DV", "DecimationVertical"},
                                {"OY", "OffsetY"}}));
    } else if (full) {
        f.push_back(SwissKnife("HeightMaxValue", "SH/BV-OY",
                               {{"SH", "SensorHeight"}, {"BV", "BinningVertical"}, {"OY", "OffsetY"}}));
    } else {
        f.push_back(SwissKnife("HeightMaxValue", "SH-OY", {{"SH", "SensorHeight"}, {"OY", "OffsetY"}}));
    }

    // Not lockable, unlike the size: the offset does not change the payload, and it can be moved
    // while TLParamsLocked is set. With 1920 pixels available and Width at 1280 it may go up to
    // 640, so a wider image needs the offset lowered first.
    FeatureSpec offsetX = IntegerFeature("OffsetX", kOffsetX, Access::RW, 0, 0, 8);
    offsetX.pMax = "OffsetXMaxValue";
    offsetX.invalidators = {"Width"};
    offsetX.onWrite = [=](std::vector<uint8_t>& bytes) {
        return within(IntOf(bytes), 0, sensorWidth() - registers_.GetInt(kWidth), 8);
    };
    f.push_back(offsetX);
    if (decimation) {
        f.push_back(SwissKnife("OffsetXMaxValue", "SW/(BH*DH)-W",
                               {{"SW", "SensorWidth"}, {"BH", "BinningHorizontal"}, {"DH", "DecimationHorizontal"},
                                {"W", "Width"}}));
    } else if (full) {
        f.push_back(SwissKnife("OffsetXMaxValue", "SW/BH-W",
                               {{"SW", "SensorWidth"}, {"BH", "BinningHorizontal"}, {"W", "Width"}}));
    } else {
        f.push_back(SwissKnife("OffsetXMaxValue", "SW-W", {{"SW", "SensorWidth"}, {"W", "Width"}}));
    }

    FeatureSpec offsetY = IntegerFeature("OffsetY", kOffsetY, Access::RW, 0, 0, 2);
    offsetY.pMax = "OffsetYMaxValue";
    offsetY.invalidators = {"Height"};
    offsetY.onWrite = [=](std::vector<uint8_t>& bytes) {
        return within(IntOf(bytes), 0, sensorHeight() - registers_.GetInt(kHeight), 2);
    };
    f.push_back(offsetY);
    if (decimation) {
        f.push_back(SwissKnife("OffsetYMaxValue", "SH/(BV*DV)-H",
                               {{"SH", "SensorHeight"}, {"BV", "BinningVertical"}, {"DV", "DecimationVertical"},
                                {"H", "Height"}}));
    } else if (full) {
        f.push_back(SwissKnife("OffsetYMaxValue", "SH/BV-H",
                               {{"SH", "SensorHeight"}, {"BV", "BinningVertical"}, {"H", "Height"}}));
    } else {
        f.push_back(SwissKnife("OffsetYMaxValue", "SH-H", {{"SH", "SensorHeight"}, {"H", "Height"}}));
    }

    std::vector<EnumEntrySpec> formats = OfferedFormats(config_);
    if (full) {
        for (auto& entry : formats) entry.displayName = FormatDisplayName(entry.name);
    }
    // Only the formats this camera offers are accepted, even if FindPixelFormat knows others. The
    // hook keeps its own copy of the list.
    f.push_back(lockable(EnumerationFeature("PixelFormat", kPixelFormat, Access::RW, formats), [formats](int64_t v) -> GC_ERROR {
        for (const auto& entry : formats) {
            if (entry.value == v) return GC_ERR_SUCCESS;
        }
        return GC_ERR_INVALID_VALUE;
    }));

    std::vector<std::string> acquisitionChildren = {"AcquisitionMode",       "AcquisitionStart",
                                                    "AcquisitionStop",       "AcquisitionFrameCount",
                                                    "AcquisitionFrameRate", "ExposureTime"};
    if (full) {
        acquisitionChildren.insert(acquisitionChildren.begin() + 3, "AcquisitionAbort");
        if (config_.variant.autoFunctions) acquisitionChildren.push_back("ExposureAuto");
        if (config_.variant.frameRateEnable) {
            // Found by name because the insertion of AcquisitionAbort above has already shifted
            // the positions.
            acquisitionChildren.insert(std::find(acquisitionChildren.begin(), acquisitionChildren.end(),
                                                 "AcquisitionFrameRate"),
                                       "AcquisitionFrameRateEnable");
        }
    }
    f.push_back(Category("AcquisitionControl", acquisitionChildren));
    // The range check in the hook relies on the mode constants being consecutive, from kContinuous
    // up to the last mode offered.
    const int64_t lastMode = config_.variant.multiFrame ? kMultiFrame : kSingleFrame;
    std::vector<EnumEntrySpec> modes = {{"Continuous", kContinuous}, {"SingleFrame", kSingleFrame}};
    if (config_.variant.multiFrame) modes.push_back({"MultiFrame", kMultiFrame});
    f.push_back(lockable(EnumerationFeature("AcquisitionMode", kAcquisitionMode, Access::RW, modes),
                         [=](int64_t v) { return within(v, kContinuous, lastMode, 1); }));

    FeatureSpec start = CommandFeature("AcquisitionStart", kAcquisitionStart);
    start.onWrite = [this](std::vector<uint8_t>& bytes) -> GC_ERROR {
        if (IntOf(bytes) != 0) {
            const int64_t mode = registers_.GetInt(kAcquisitionMode);
            // A count of -1 means no limit. SingleFrame gives 1 whatever AcquisitionFrameCount
            // holds, and MultiFrame with a count of 5 lets TakeFrame succeed five times.
            framesLeft_ = mode == kSingleFrame  ? 1
                          : mode == kMultiFrame ? registers_.GetInt(kAcquisitionFrameCount)
                                                : -1;
            {
                std::lock_guard<std::mutex> lock(triggerMutex_);
                frameTriggers_.clear();
            }
            acquisitionTriggered_ = false;
            frameInTransfer_ = false;
            // Set last: on a stopped camera TakeFrame returns false until this point, so it cannot
            // use the previous run's count or triggers.
            acquiring_ = true;
        }
        bytes.assign(bytes.size(), 0);  // done at once: reads back 0
        return GC_ERR_SUCCESS;
    };
    f.push_back(start);
    FeatureSpec stop = CommandFeature("AcquisitionStop", kAcquisitionStop);
    // Only ends the run. Pending triggers stay queued until the next start clears them, and a
    // frame in transfer is left for the read hook below to report.
    stop.onWrite = [this](std::vector<uint8_t>& bytes) -> GC_ERROR {
        if (IntOf(bytes) != 0) acquiring_ = false;
        bytes.assign(bytes.size(), 0);
        return GC_ERR_SUCCESS;
    };
    // Not done while the frame in transfer has not reached the host.
    stop.onRead = [this](std::vector<uint8_t>& bytes) {
        bytes = RegisterSpace::EncodeInt(frameInTransfer_ ? 1 : 0, bytes.size(), Endian::Little);
    };
    f.push_back(stop);
    if (full) {
        // Ends the acquisition at once, dropping triggers not yet served.
        FeatureSpec abort = CommandFeature("AcquisitionAbort", kAcquisitionAbort);
        // There is no read hook here, so the abort reads back as done even while a frame is in
        // transfer, unlike AcquisitionStop.
        abort.onWrite = [this](std::vector<uint8_t>& bytes) -> GC_ERROR {
            if (IntOf(bytes) != 0) {
                acquiring_ = false;
                std::lock_guard<std::mutex> lock(triggerMutex_);
                frameTriggers_.clear();
            }
            bytes.assign(bytes.size(), 0);
            return GC_ERR_SUCCESS;
        };
        f.push_back(abort);
    }

    FeatureSpec frameCount = IntegerFeature("AcquisitionFrameCount", kAcquisitionFrameCount, Access::RW, 1, 65535);
    frameCount.onWrite = [=](std::vector<uint8_t>& bytes) { return within(IntOf(bytes), 1, 65535, 1); };
    if (full && config_.variant.strictLocking) {
        // lockable discards the hook set above, which is why the same range is given again.
        frameCount = lockable(frameCount, [=](int64_t v) { return within(v, 1, 65535, 1); });
    }
    f.push_back(frameCount);

    // Returns a hook that keeps its own copy of the limits. They repeat those passed to
    // FloatFeature, and the two must stay equal for the description to match what is accepted.
    // Infinities and NaN are refused.
    auto floatWithin = [](double min, double max) {
        return [min, max](std::vector<uint8_t>& bytes) -> GC_ERROR {
            const double v = FloatOf(bytes);
            return std::isfinite(v) && v >= min && v <= max ? GC_ERR_SUCCESS : GC_ERR_INVALID_VALUE;
        };
    };
    FeatureSpec rate = FloatFeature("AcquisitionFrameRate", kAcquisitionFrameRate, Access::RW, 0.1, 1000.0, "Hz");
    rate.onWrite = floatWithin(0.1, 1000.0);
    if (full && config_.variant.frameRateEnable) {
        // Switched off, the rate no longer controls the acquisition and refuses writes; the
        // camera then runs as fast as its exposure time allows.
        f.push_back(BooleanFeature("AcquisitionFrameRateEnable", kAcquisitionFrameRateEnable, Access::RW));
        f.back().onWrite = [](std::vector<uint8_t>& bytes) {
            return OneOf({{"0", 0}, {"1", 1}}, IntOf(bytes));
        };
        // Inverts the switch: lockedBy needs a value that is true when writes are barred, so this
        // gives 1 when the enable is 0.
        f.push_back(SwissKnife("AcquisitionFrameRateLocked", "ON=0", {{"ON", "AcquisitionFrameRateEnable"}}));
        rate.lockedBy = "AcquisitionFrameRateLocked";
        // The range hook is captured before it is replaced, and runs only when the rate control is
        // on. CurrentSetup applies the same condition when it chooses the frame rate.
        rate.onWrite = [this, check = rate.onWrite](std::vector<uint8_t>& bytes) -> GC_ERROR {
            if (registers_.GetInt(kAcquisitionFrameRateEnable) == 0) return GC_ERR_ACCESS_DENIED;
            return check(bytes);
        };
    }
    f.push_back(rate);
    FeatureSpec exposure = FloatFeature("ExposureTime", kExposureTime, Access::RW, 10.0, 1000000.0, "us");
    exposure.onWrite = floatWithin(10.0, 1000000.0);
    // Automatic exposure changes it by itself; consumers poll it, as real descriptions say.
    if (full && config_.variant.autoFunctions) exposure.pollingTimeMs = kAutoPollingMs;
    f.push_back(exposure);

    if (full) {
        AddTriggerFeatures(f);
        AddAnalogFeatures(f);
    } else {
        f.push_back(Category("AnalogControl", {"Gain"}));
        FeatureSpec gain = FloatFeature("Gain", kGain, Access::RW, 1.0, 16.0);
        gain.onWrite = floatWithin(1.0, 16.0);
        f.push_back(gain);
    }

    f.push_back(Category("TransportLayerControl", {"PayloadSize", "TLParamsLocked"}));
    FeatureSpec payload = IntegerFeature("PayloadSize", kPayloadSize, Access::RO, 0, INT64_MAX / 2);
    payload.length = 8;
    payload.invalidators = {"Width", "Height", "PixelFormat"};
    // Worked out at each read instead of being stored, so it agrees with the setup used for
    // frames. CurrentSetup reads other registers from inside this hook, so registers_ must allow
    // reads while a hook runs.
    payload.onRead = [this](std::vector<uint8_t>& bytes) {
        bytes = RegisterSpace::EncodeInt(static_cast<int64_t>(CurrentSetup().payloadSize), 8, Endian::Little);
    };
    f.push_back(payload);
    // Must not be made lockable itself, or it could never be set back to 0.
    FeatureSpec locked = IntegerFeature("TLParamsLocked", kTLParamsLocked, Access::RW, 0, 1);
    locked.onWrite = [=](std::vector<uint8_t>& bytes) { return within(IntOf(bytes), 0, 1, 1); };
    f.push_back(locked);
    if (full && config_.variant.fileAccess) AddFileAccessFeatures(f);
    if (full) AddChunkAndEventFeatures(f);
    if (config_.variant.documented) AddDocumentation(f);

    // The camera's settings, as a settings file keeps them, in the order they must be restored.
    for (FeatureSpec& feature : f) {
        // The order of these names has no effect; the order of f counts, which is why the image
        // format extras are added ahead of Width. Names the variant does not have simply match
        // nothing.
        for (const char* name :
             {"DeviceUserID", "OffsetX", "OffsetY", "Width", "Height", "PixelFormat", "AcquisitionMode",
              "AcquisitionFrameCount", "AcquisitionFrameRateEnable", "AcquisitionFrameRate", "ExposureTime", "Gain",
              "BinningHorizontal",
              "BinningVertical", "BinningHorizontalMode", "BinningVerticalMode", "DecimationHorizontal",
              "DecimationVertical", "DecimationHorizontalMode", "DecimationVerticalMode", "ReverseX", "ReverseY",
              "ExposureAuto", "GainSelector", "GainAuto", "BalanceWhiteAuto", "BlackLevelSelector", "BlackLevel",
              "TriggerSelector", "TriggerMode", "TriggerSource", "TriggerActivation", "TriggerOverlap", "TriggerDelay",
              "BrightnessAutoTarget", "BrightnessAutoTargetTolerance", "BrightnessAutoPercentile"}) {
            if (feature.name == name) feature.streamable = config_.variant.streamable;
        }
    }
    // Has to come last, since the steps above find features by their usual names. A missing "Gain"
    // is described as "CustomGain" with the same register address and hooks, so it keeps working
    // under the new name.
    for (const std::string& missing : config_.missingFeatures) RenameFeature(f, missing, "Custom" + missing);
    return f;
}

// Collects what a frame made now would look like, from the registers and the per-entry values. The
// PayloadSize feature uses it too, so a change to the size calculation here also changes what
// consumers allocate.
Camera::FrameSetup Camera::CurrentSetup() const {
    using namespace remote;
    FrameSetup setup;
    FrameParams& p = setup.params;
    p.format = FindPixelFormat(static_cast<uint32_t>(registers_.GetInt(kPixelFormat)));
    p.width = static_cast<uint32_t>(registers_.GetInt(kWidth));
    p.height = static_cast<uint32_t>(registers_.GetInt(kHeight));
    p.offsetX = static_cast<uint32_t>(registers_.GetInt(kOffsetX));
    p.offsetY = static_cast<uint32_t>(registers_.GetInt(kOffsetY));
    // Must precede the reads of exposure and gain below, so that any change it makes is already in
    // this setup. The cast is needed because it is not a const operation.
    if (!config_.variant.basic) const_cast<Camera*>(this)->ApplyAutoFunctions(false);
    p.exposureTime = registers_.GetFloat(kExposureTime);
    p.gain = registers_.GetFloat(kGain);
    if (!config_.variant.basic) {
        // Overall gain of the three families; each colour channel likewise on top of it.
        p.gain = BaseGain(kGainAll) * BaseGain(kGainAnalog) * BaseGain(kGainDigital);
        for (int channel = 0; channel < 3; ++channel) {
            // Channels 0, 1 and 2 are red, green and blue, found 1, 2 and 3 places after each
            // family's overall entry, the numbering the constructor uses for the selector.
            p.channelGain[channel] = BaseGain(kGainAll + 1 + channel) * BaseGain(kGainAnalog + 1 + channel) *
                                     BaseGain(kGainDigital + 1 + channel);
            // Black levels add up where gains multiply: an overall 2.0 and a red 0.5 give 2.5 for
            // red. Without the selector, one register serves all three channels.
            const double black = config_.variant.gainSelector
                                     ? SelectedFloat(kBlackLevel, 0) + SelectedFloat(kBlackLevel, 1 + channel)
                                     : registers_.GetFloat(kBlackLevel);
            p.blackLevel[channel] = black;
        }
        p.reverseX = registers_.GetInt(kReverseX) != 0;
        p.reverseY = registers_.GetInt(kReverseY) != 0;
        setup.chunkMode = registers_.GetInt(kChunkModeActive) != 0;
    }
    setup.frameRate = registers_.GetFloat(kAcquisitionFrameRate);
    const bool rateControlOff = !config_.variant.basic && config_.variant.frameRateEnable &&
                                registers_.GetInt(kAcquisitionFrameRateEnable) == 0;
    if (rateControlOff) {
        // The exposure time is in microseconds, so 10000 gives 100 Hz. The shortest exposure, 10,
        // would give 100000 Hz and is held at 1000, the upper limit of AcquisitionFrameRate.
        setup.frameRate = std::clamp(1e6 / registers_.GetFloat(kExposureTime), 0.1, 1000.0);
    }
    setup.imageOffset = config_.imageOffset;
    setup.payloadSize = config_.imageOffset + ImageBytes(*p.format, p.width, p.height);
    if (setup.chunkMode) {
        // The image is the first chunk, at the buffer's start; each chunk ends in its trailer.
        setup.imageOffset = 0;
        setup.payloadSize = Pad4(ImageBytes(*p.format, p.width, p.height)) + kTrailerBytes;
        // The image is left out because it is counted above whether or not its entry is enabled.
        // The loop needs the entries to be consecutive and to index kChunkIds. The chunks are
        // listed in entry order, and an entry that was never stored and has no default reads as 0
        // and is skipped.
        for (int64_t entry = kChunkWidth; entry <= kChunkImageLayout; ++entry) {
            if (SelectedInt(kChunkEnable, entry) == 0) continue;
            setup.chunkIds.push_back(kChunkIds[entry]);
            setup.payloadSize += ChunkDataBytes(kChunkIds[entry]) + kTrailerBytes;
        }
    }
    return setup;
}

// An upper bound that does not depend on the current settings: the full configured size in the
// largest format, with every chunk whether enabled or not. It adds both the image offset and the
// chunks, although CurrentSetup uses one or the other, so it may exceed any real payload.
size_t Camera::LargestPayload() const {
    size_t widestImage = 0;
    for (const PixelFormatInfo& format : PixelFormats()) {
        widestImage = std::max(widestImage, ImageBytes(format, config_.width, config_.height));
    }
    size_t chunks = 0;
    for (const uint32_t id : kChunkIds) {
        chunks += ChunkDataBytes(id) + kTrailerBytes;
    }
    return config_.imageOffset + Pad4(widestImage) + kTrailerBytes + chunks;
}

// Leaves the remaining frame count and queued triggers as they are; the next AcquisitionStart
// resets them before frames flow again.
void Camera::ConnectionDropped() {
    acquiring_ = false;
    registers_.SetInt(remote::kTLParamsLocked, 0);
}

// Asks for permission to produce one frame, and a true result uses it up. A caller must therefore
// deliver a frame for each true and not call this just to look.
bool Camera::TakeFrame() {
    if (!acquiring_) return false;
    // One trigger releases the whole acquisition: the flag is not cleared here, only by the next
    // AcquisitionStart.
    if (TriggerOn(remote::kAcquisitionStartTrigger) && !acquisitionTriggered_) return false;
    if (TriggerOn(remote::kFrameStart)) {
        // One frame per trigger whose delay has passed.
        std::lock_guard<std::mutex> lock(triggerMutex_);
        // Entries are the times at which triggers fall due. Only the front is examined, so a later
        // entry waits behind it even if its own time has passed.
        if (frameTriggers_.empty() || frameTriggers_.front() > Clock::now()) return false;
        frameTriggers_.pop_front();
    }
    int64_t left = framesLeft_.load();
    while (left > 0) {
        // If another thread changed the count, or the weak exchange failed by chance, left is
        // reloaded and tested again, so two callers cannot take the same last frame. Going from 1
        // to 0 also ends the acquisition, and that last frame is still granted.
        if (framesLeft_.compare_exchange_weak(left, left - 1)) {
            if (left == 1) acquiring_ = false;
            return true;
        }
    }
    // Reached with a negative count, which is unlimited and grants the frame, or with 0, when none
    // are left.
    return left < 0;
}

}  // namespace ksim
