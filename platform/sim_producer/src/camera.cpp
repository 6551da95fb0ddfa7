#include "camera.h"

#include "feature_table.h"
#include "remote_registers.h"
#include "zip_writer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

namespace ksim {
namespace {

int64_t IntOf(const std::vector<uint8_t>& bytes) { return RegisterSpace::DecodeInt(bytes, Endian::Little); }

double FloatOf(const std::vector<uint8_t>& bytes) {
    double value = 0;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

std::string UrlFor(const std::string& fileName, uint64_t address, size_t length) {
    char text[64];
    std::snprintf(text, sizeof text, ";%llx;%zx", static_cast<unsigned long long>(address), length);
    return "Local:" + fileName + text;
}

// Formats a camera offers: a mono sensor gives the mono formats; a colour sensor also gives
// raw Bayer data in every phase and colour formats.
std::vector<EnumEntrySpec> OfferedFormats(const CameraConfig& config) {
    const PixelFormatInfo* native = FindPixelFormat(config.pixelFormat);
    const bool colour = native->mosaic != Mosaic::Mono;
    std::vector<EnumEntrySpec> entries;
    for (const auto& format : PixelFormats()) {
        if (format.mosaic == Mosaic::Mono || colour) {
            entries.push_back({format.name, static_cast<int64_t>(format.pfnc)});
        }
    }
    return entries;
}

// Some entries carry a readable name besides their symbolic one.
std::string FormatDisplayName(const std::string& name) {
    static const std::map<std::string, std::string> kNames = {
        {"Mono8", "Mono 8"},          {"Mono10p", "Mono 10 Packed"}, {"Mono12p", "Mono 12 Packed"},
        {"BayerRG8", "Bayer RG 8"},   {"BayerGR8", "Bayer GR 8"},    {"BayerGB8", "Bayer GB 8"},
        {"BayerBG8", "Bayer BG 8"},   {"RGB8", "RGB 8"},             {"BGR8", "BGR 8"}};
    const auto found = kNames.find(name);
    return found == kNames.end() ? std::string() : found->second;
}

GC_ERROR OneOf(const std::vector<EnumEntrySpec>& entries, int64_t value) {
    for (const auto& entry : entries) {
        if (entry.value == value && entry.available) return GC_ERR_SUCCESS;
    }
    return GC_ERR_INVALID_VALUE;
}

std::vector<uint8_t> FloatBytes(double value) {
    std::vector<uint8_t> bytes(8);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// Mean of the scene's bands at the reference exposure, as a fraction of full scale.
constexpr double kSceneMean = 0.3;
// Response of the colour channels (red, green, blue), as the renderer models it.
constexpr double kChannelResponse[3] = {0.9, 1.0, 0.7};

// The camera's files outlive the camera object: a restart or replug keeps them, as flash
// memory would, for as long as the producer is loaded.
struct StoredFile {
    std::vector<uint8_t> bytes;
};
std::mutex& FileStoreMutex() {
    static std::mutex mutex;
    return mutex;
}
std::map<std::string, std::map<int64_t, StoredFile>>& FileStore() {
    static std::map<std::string, std::map<int64_t, StoredFile>> store;
    return store;
}

struct FileKind {
    const char* name;
    int64_t value;
    const char* displayName;
    int64_t capacity;  // 0: listed, never available
};
constexpr FileKind kFiles[] = {{"UserData", 0, "User data", 4096},
                               {"UserSet1", 1, "User set 1", 1024},
                               {"LUTLuminance", 2, "Luminance lookup table", 2048},
                               {"Firmware", 3, "Firmware image", 0}};

int64_t FileCapacity(int64_t file) {
    for (const auto& kind : kFiles) {
        if (kind.value == file) return kind.capacity;
    }
    return 0;
}

constexpr size_t kTrailerBytes = 8;
constexpr uint32_t kChunkIds[] = {remote::chunk::kImage,     remote::chunk::kWidth,       remote::chunk::kHeight,
                                  remote::chunk::kPixelFormat, remote::chunk::kTimestamp, remote::chunk::kFrameID,
                                  remote::chunk::kExposureTime, remote::chunk::kImageLayout};

size_t Pad4(size_t bytes) { return (bytes + 3) / 4 * 4; }

size_t ChunkDataBytes(uint32_t id) {
    using namespace remote::chunk;
    return id == kWidth || id == kHeight || id == kPixelFormat ? 4 : 8;
}

void Put(uint8_t* at, uint64_t value, size_t bytes, Endian endian) {
    const auto encoded = RegisterSpace::EncodeInt(static_cast<int64_t>(value), bytes, endian);
    std::memcpy(at, encoded.data(), bytes);
}

double GainLimit(int64_t entry) {
    using namespace remote;
    switch (entry) {
        case kGainAll: return 16.0;
        case kGainAnalog: return 8.0;
        case kGainDigital: return 4.0;
        default: return 4.0;  // a colour channel of any family
    }
}

}  // namespace

Camera::Camera(const CameraConfig& config, TransportKind kind) : config_(config), kind_(kind) {
    using namespace remote;
    std::vector<FeatureSpec> features = Features();
    DescriptionInfo info;
    info.vendorName = config.vendor;
    info.modelName = config.model;
    info.toolTip = "Simulated camera " + config.model;
    const std::string xml = BuildModule(info, features, registers_);

    // GigE-like cameras ship a zipped description, USB3-like ones a plain file: consumers
    // must handle both.
    std::string fileName = config.vendor + "_" + config.model;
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
    url_ = UrlFor(fileName, kDescription, blob.size());
    registers_.AddBlob(kDescription, std::move(blob));

    registers_.SetString(kDeviceVendorName, config.vendor);
    registers_.SetString(kDeviceModelName, config.model);
    registers_.SetString(kDeviceVersion, config.version);
    registers_.SetString(kDeviceSerialNumber, config.serial);
    registers_.SetString(kDeviceFirmwareVersion, config.firmware);
    registers_.SetInt(kSensorWidth, config.width);
    registers_.SetInt(kSensorHeight, config.height);
    registers_.SetInt(kWidth, config.width);
    registers_.SetInt(kHeight, config.height);
    registers_.SetInt(kPixelFormat, FindPixelFormat(config.pixelFormat)->pfnc);
    registers_.SetInt(kAcquisitionMode, kContinuous);
    registers_.SetInt(kAcquisitionFrameCount, 1);
    registers_.SetFloat(kAcquisitionFrameRate, config.frameRate);
    registers_.SetFloat(kExposureTime, kReferenceExposure);
    registers_.SetFloat(kGain, 1.0);
    if (!config.variant.basic) {
        for (uint64_t address : {kBinningHorizontal, kBinningVertical, kDecimationHorizontal, kDecimationVertical}) {
            registers_.SetInt(address, 1);
        }
        if (config.variant.fileAccess) registers_.SetInt(kFileAccessLength, static_cast<int64_t>(kFileBufferSize));
        // The image is always a chunk; its size and format come with it by default.
        for (int64_t entry : {kChunkImage, kChunkWidth, kChunkHeight, kChunkPixelFormat}) {
            StoreSelected(kChunkEnable, entry, RegisterSpace::EncodeInt(1, 4, Endian::Little));
        }
        registers_.SetInt(kEventSelector, event::kExposureEnd);
        if (config.variant.brightnessAuto) {
            registers_.SetInt(kBrightnessAutoTarget, 90);
            registers_.SetInt(kBrightnessAutoTargetTolerance, 5);
            registers_.SetFloat(kBrightnessAutoPercentile, 50.0);
        }
    }
}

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
    return bytes.size() == 8 ? FloatOf(bytes) : static_cast<double>(IntOf(bytes));
}

int64_t Camera::SelectedInt(uint64_t address, int64_t entry) const {
    return static_cast<int64_t>(SelectedFloat(address, entry));
}

void Camera::StoreSelected(uint64_t address, int64_t entry, std::vector<uint8_t> bytes) {
    std::lock_guard<std::mutex> lock(storeMutex_);
    perEntry_[address][entry] = std::move(bytes);
}

FeatureSpec Camera::PerEntry(FeatureSpec f, const std::string& selectorName, uint64_t selectorAddress,
                             std::vector<uint8_t> initial) {
    const uint64_t address = f.address;
    perEntryDefault_[address] = std::move(initial);
    RegisterSpace::WriteHook check = f.onWrite;
    f.invalidators.push_back(selectorName);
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

bool Camera::Locked() const { return registers_.GetInt(remote::kTLParamsLocked) != 0; }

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
    auto within = [](int64_t value, int64_t min, int64_t max, int64_t inc) -> GC_ERROR {
        return value >= min && value <= max && value % inc == 0 ? GC_ERR_SUCCESS : GC_ERR_INVALID_VALUE;
    };
    // The sensor as binning and decimation leave it: the AOI limits follow.
    const bool reduces = !config_.variant.basic;
    auto sensorWidth = [this, reduces] {
        const int64_t w = registers_.GetInt(kSensorWidth);
        return reduces ? w / (registers_.GetInt(kBinningHorizontal) * registers_.GetInt(kDecimationHorizontal)) : w;
    };
    auto sensorHeight = [this, reduces] {
        const int64_t h = registers_.GetInt(kSensorHeight);
        return reduces ? h / (registers_.GetInt(kBinningVertical) * registers_.GetInt(kDecimationVertical)) : h;
    };

    std::vector<FeatureSpec> f;
    const bool full = !config_.variant.basic;
    std::vector<std::string> rootChildren = {"DeviceControl", "ImageFormatControl", "AcquisitionControl",
                                             "AnalogControl", "TransportLayerControl"};
    if (full) {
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
            const double value = 42.0 + 3.0 * std::sin(seconds / 7.0) + 0.5 * std::sin(seconds * 1.3);
            bytes.resize(8);
            std::memcpy(bytes.data(), &value, sizeof value);
        };
        f.push_back(temperature);
    }

    if (full) {
        f.push_back(Category("ImageFormatControl",
                             {"SensorWidth", "SensorHeight", "AOI", "PixelFormat", "BinningHorizontal",
                              "BinningHorizontalMode", "BinningVertical", "BinningVerticalMode", "DecimationHorizontal",
                              "DecimationHorizontalMode", "DecimationVertical", "DecimationVerticalMode", "ReverseX",
                              "ReverseY"}));
        f.push_back(Category("AOI", {"Width", "Height", "OffsetX", "OffsetY"}));
    } else {
        f.push_back(Category("ImageFormatControl",
                             {"SensorWidth", "SensorHeight", "Width", "Height", "OffsetX", "OffsetY", "PixelFormat"}));
    }
    f.push_back(IntegerFeature("SensorWidth", kSensorWidth, Access::RO, config_.width, config_.width));
    f.push_back(IntegerFeature("SensorHeight", kSensorHeight, Access::RO, config_.height, config_.height));
    // Before the AOI: a settings file restores binning first, then the size it allows.
    if (full) AddImageFormatExtras(f);

    FeatureSpec width = lockable(IntegerFeature("Width", kWidth, Access::RW, 8, 0, 8), [=](int64_t v) {
        return within(v, 8, sensorWidth() - registers_.GetInt(kOffsetX), 8);
    });
    width.pMax = "WidthMaxValue";
    width.invalidators = {"OffsetX"};
    f.push_back(width);
    if (full) {
        f.push_back(SwissKnife("WidthMaxValue", "SW/(BH*DH)-OX",
                               {{"SW", "SensorWidth"}, {"BH", "BinningHorizontal"}, {"DH", "DecimationHorizontal"},
                                {"OX", "OffsetX"}}));
    } else {
        f.push_back(SwissKnife("WidthMaxValue", "SW-OX", {{"SW", "SensorWidth"}, {"OX", "OffsetX"}}));
    }

    FeatureSpec height = lockable(IntegerFeature("Height", kHeight, Access::RW, 2, 0, 2), [=](int64_t v) {
        return within(v, 2, sensorHeight() - registers_.GetInt(kOffsetY), 2);
    });
    height.pMax = "HeightMaxValue";
    height.invalidators = {"OffsetY"};
    f.push_back(height);
    if (full) {
        f.push_back(SwissKnife("HeightMaxValue", "SH/(BV*DV)-OY",
                               {{"SH", "SensorHeight"}, {"BV", "BinningVertical"}, {"DV", "DecimationVertical"},
                                {"OY", "OffsetY"}}));
    } else {
        f.push_back(SwissKnife("HeightMaxValue", "SH-OY", {{"SH", "SensorHeight"}, {"OY", "OffsetY"}}));
    }

    FeatureSpec offsetX = IntegerFeature("OffsetX", kOffsetX, Access::RW, 0, 0, 8);
    offsetX.pMax = "OffsetXMaxValue";
    offsetX.invalidators = {"Width"};
    offsetX.onWrite = [=](std::vector<uint8_t>& bytes) {
        return within(IntOf(bytes), 0, sensorWidth() - registers_.GetInt(kWidth), 8);
    };
    f.push_back(offsetX);
    if (full) {
        f.push_back(SwissKnife("OffsetXMaxValue", "SW/(BH*DH)-W",
                               {{"SW", "SensorWidth"}, {"BH", "BinningHorizontal"}, {"DH", "DecimationHorizontal"},
                                {"W", "Width"}}));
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
    if (full) {
        f.push_back(SwissKnife("OffsetYMaxValue", "SH/(BV*DV)-H",
                               {{"SH", "SensorHeight"}, {"BV", "BinningVertical"}, {"DV", "DecimationVertical"},
                                {"H", "Height"}}));
    } else {
        f.push_back(SwissKnife("OffsetYMaxValue", "SH-H", {{"SH", "SensorHeight"}, {"H", "Height"}}));
    }

    std::vector<EnumEntrySpec> formats = OfferedFormats(config_);
    if (full) {
        for (auto& entry : formats) entry.displayName = FormatDisplayName(entry.name);
    }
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
    }
    f.push_back(Category("AcquisitionControl", acquisitionChildren));
    const int64_t lastMode = config_.variant.multiFrame ? kMultiFrame : kSingleFrame;
    std::vector<EnumEntrySpec> modes = {{"Continuous", kContinuous}, {"SingleFrame", kSingleFrame}};
    if (config_.variant.multiFrame) modes.push_back({"MultiFrame", kMultiFrame});
    f.push_back(lockable(EnumerationFeature("AcquisitionMode", kAcquisitionMode, Access::RW, modes),
                         [=](int64_t v) { return within(v, kContinuous, lastMode, 1); }));

    FeatureSpec start = CommandFeature("AcquisitionStart", kAcquisitionStart);
    start.onWrite = [this](std::vector<uint8_t>& bytes) -> GC_ERROR {
        if (IntOf(bytes) != 0) {
            const int64_t mode = registers_.GetInt(kAcquisitionMode);
            framesLeft_ = mode == kSingleFrame  ? 1
                          : mode == kMultiFrame ? registers_.GetInt(kAcquisitionFrameCount)
                                                : -1;
            {
                std::lock_guard<std::mutex> lock(triggerMutex_);
                frameTriggers_.clear();
            }
            acquisitionTriggered_ = false;
            acquiring_ = true;
        }
        bytes.assign(bytes.size(), 0);  // done at once: reads back 0
        return GC_ERR_SUCCESS;
    };
    f.push_back(start);
    FeatureSpec stop = CommandFeature("AcquisitionStop", kAcquisitionStop);
    stop.onWrite = [this](std::vector<uint8_t>& bytes) -> GC_ERROR {
        if (IntOf(bytes) != 0) acquiring_ = false;
        bytes.assign(bytes.size(), 0);
        return GC_ERR_SUCCESS;
    };
    f.push_back(stop);
    if (full) {
        // Ends the acquisition at once, dropping triggers not yet served.
        FeatureSpec abort = CommandFeature("AcquisitionAbort", kAcquisitionAbort);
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
    f.push_back(frameCount);

    auto floatWithin = [](double min, double max) {
        return [min, max](std::vector<uint8_t>& bytes) -> GC_ERROR {
            const double v = FloatOf(bytes);
            return std::isfinite(v) && v >= min && v <= max ? GC_ERR_SUCCESS : GC_ERR_INVALID_VALUE;
        };
    };
    FeatureSpec rate = FloatFeature("AcquisitionFrameRate", kAcquisitionFrameRate, Access::RW, 0.1, 1000.0, "Hz");
    rate.onWrite = floatWithin(0.1, 1000.0);
    f.push_back(rate);
    FeatureSpec exposure = FloatFeature("ExposureTime", kExposureTime, Access::RW, 10.0, 1000000.0, "us");
    exposure.onWrite = floatWithin(10.0, 1000000.0);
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
    payload.onRead = [this](std::vector<uint8_t>& bytes) {
        bytes = RegisterSpace::EncodeInt(static_cast<int64_t>(CurrentSetup().payloadSize), 8, Endian::Little);
    };
    f.push_back(payload);
    FeatureSpec locked = IntegerFeature("TLParamsLocked", kTLParamsLocked, Access::RW, 0, 1);
    locked.onWrite = [=](std::vector<uint8_t>& bytes) { return within(IntOf(bytes), 0, 1, 1); };
    f.push_back(locked);
    if (full && config_.variant.fileAccess) AddFileAccessFeatures(f);
    if (full) AddChunkAndEventFeatures(f);

    // The camera's settings, as a settings file keeps them, in the order they must be restored.
    for (FeatureSpec& feature : f) {
        for (const char* name :
             {"DeviceUserID", "OffsetX", "OffsetY", "Width", "Height", "PixelFormat", "AcquisitionMode",
              "AcquisitionFrameCount", "AcquisitionFrameRate", "ExposureTime", "Gain", "BinningHorizontal",
              "BinningVertical", "BinningHorizontalMode", "BinningVerticalMode", "DecimationHorizontal",
              "DecimationVertical", "DecimationHorizontalMode", "DecimationVerticalMode", "ReverseX", "ReverseY",
              "ExposureAuto", "GainSelector", "GainAuto", "BalanceWhiteAuto", "BlackLevelSelector", "BlackLevel",
              "TriggerSelector", "TriggerMode", "TriggerSource", "TriggerActivation", "TriggerDelay",
              "BrightnessAutoTarget", "BrightnessAutoTargetTolerance", "BrightnessAutoPercentile"}) {
            if (feature.name == name) feature.streamable = config_.variant.streamable;
        }
    }
    return f;
}

Camera::FrameSetup Camera::CurrentSetup() const {
    using namespace remote;
    FrameSetup setup;
    FrameParams& p = setup.params;
    p.format = FindPixelFormat(static_cast<uint32_t>(registers_.GetInt(kPixelFormat)));
    p.width = static_cast<uint32_t>(registers_.GetInt(kWidth));
    p.height = static_cast<uint32_t>(registers_.GetInt(kHeight));
    p.offsetX = static_cast<uint32_t>(registers_.GetInt(kOffsetX));
    p.offsetY = static_cast<uint32_t>(registers_.GetInt(kOffsetY));
    if (!config_.variant.basic) const_cast<Camera*>(this)->ApplyAutoFunctions(false);
    p.exposureTime = registers_.GetFloat(kExposureTime);
    p.gain = registers_.GetFloat(kGain);
    if (!config_.variant.basic) {
        // Overall gain of the three families; each colour channel likewise on top of it.
        p.gain = BaseGain(kGainAll) * BaseGain(kGainAnalog) * BaseGain(kGainDigital);
        for (int channel = 0; channel < 3; ++channel) {
            p.channelGain[channel] = BaseGain(kGainAll + 1 + channel) * BaseGain(kGainAnalog + 1 + channel) *
                                     BaseGain(kGainDigital + 1 + channel);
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
    setup.imageOffset = config_.imageOffset;
    setup.payloadSize = config_.imageOffset + ImageBytes(*p.format, p.width, p.height);
    if (setup.chunkMode) {
        // The image is the first chunk, at the buffer's start; each chunk ends in its trailer.
        setup.imageOffset = 0;
        setup.payloadSize = Pad4(ImageBytes(*p.format, p.width, p.height)) + kTrailerBytes;
        for (int64_t entry = kChunkWidth; entry <= kChunkImageLayout; ++entry) {
            if (SelectedInt(kChunkEnable, entry) == 0) continue;
            setup.chunkIds.push_back(kChunkIds[entry]);
            setup.payloadSize += ChunkDataBytes(kChunkIds[entry]) + kTrailerBytes;
        }
    }
    return setup;
}

bool Camera::TakeFrame() {
    if (!acquiring_) return false;
    if (TriggerOn(remote::kAcquisitionStartTrigger) && !acquisitionTriggered_) return false;
    if (TriggerOn(remote::kFrameStart)) {
        // One frame per trigger whose delay has passed.
        std::lock_guard<std::mutex> lock(triggerMutex_);
        if (frameTriggers_.empty() || frameTriggers_.front() > Clock::now()) return false;
        frameTriggers_.pop_front();
    }
    int64_t left = framesLeft_.load();
    while (left > 0) {
        if (framesLeft_.compare_exchange_weak(left, left - 1)) {
            if (left == 1) acquiring_ = false;
            return true;
        }
    }
    return left < 0;
}

}  // namespace ksim

namespace ksim {

void Camera::AddImageFormatExtras(std::vector<FeatureSpec>& f) {
    using namespace remote;
    auto guarded = [this](FeatureSpec spec, std::vector<EnumEntrySpec> allowed) {
        spec.lockedBy = "TLParamsLocked";
        spec.onWrite = [this, allowed](std::vector<uint8_t>& bytes) -> GC_ERROR {
            if (registers_.GetInt(kTLParamsLocked) != 0) return GC_ERR_ACCESS_DENIED;
            return OneOf(allowed, IntOf(bytes));
        };
        return spec;
    };
    // A factor that shrinks the sensor also shrinks the AOI to fit, as cameras do.
    auto factor = [this, guarded](const char* name, uint64_t address, bool horizontal, std::vector<EnumEntrySpec> allowed) {
        FeatureSpec spec = IntegerFeature(name, address, Access::RW, 1, allowed.back().value);
        spec = guarded(spec, allowed);
        RegisterSpace::WriteHook check = spec.onWrite;
        spec.onWrite = [this, check, address, horizontal](std::vector<uint8_t>& bytes) -> GC_ERROR {
            const GC_ERROR result = check(bytes);
            if (result != GC_ERR_SUCCESS) return result;
            const int64_t value = IntOf(bytes);
            const uint64_t other = horizontal ? (address == kBinningHorizontal ? kDecimationHorizontal : kBinningHorizontal)
                                              : (address == kBinningVertical ? kDecimationVertical : kBinningVertical);
            const int64_t sensor = registers_.GetInt(horizontal ? kSensorWidth : kSensorHeight);
            const int64_t step = horizontal ? 8 : 2;
            const int64_t reduced = sensor / (value * registers_.GetInt(other)) / step * step;
            const uint64_t size = horizontal ? kWidth : kHeight;
            const uint64_t offset = horizontal ? kOffsetX : kOffsetY;
            if (registers_.GetInt(offset) + registers_.GetInt(size) > reduced) {
                registers_.SetInt(offset, 0);
                registers_.SetInt(size, std::min(registers_.GetInt(size), reduced));
            }
            return GC_ERR_SUCCESS;
        };
        spec.invalidators = {"Width", "Height"};
        return spec;
    };
    const std::vector<EnumEntrySpec> binning = {{"1", 1}, {"2", 2}, {"4", 4}};
    const std::vector<EnumEntrySpec> decimation = {{"1", 1}, {"2", 2}};
    f.push_back(factor("BinningHorizontal", kBinningHorizontal, true, binning));
    f.push_back(factor("BinningVertical", kBinningVertical, false, binning));
    f.push_back(factor("DecimationHorizontal", kDecimationHorizontal, true, decimation));
    f.push_back(factor("DecimationVertical", kDecimationVertical, false, decimation));
    const std::vector<EnumEntrySpec> binningModes = {{"Sum", 0}, {"Average", 1}};
    const std::vector<EnumEntrySpec> decimationModes = {{"Discard", 0}};
    f.push_back(guarded(EnumerationFeature("BinningHorizontalMode", kBinningHorizontalMode, Access::RW, binningModes),
                        binningModes));
    f.push_back(guarded(EnumerationFeature("BinningVerticalMode", kBinningVerticalMode, Access::RW, binningModes),
                        binningModes));
    f.push_back(guarded(
        EnumerationFeature("DecimationHorizontalMode", kDecimationHorizontalMode, Access::RW, decimationModes),
        decimationModes));
    f.push_back(guarded(EnumerationFeature("DecimationVerticalMode", kDecimationVerticalMode, Access::RW, decimationModes),
                        decimationModes));
    const std::vector<EnumEntrySpec> flag = {{"0", 0}, {"1", 1}};
    for (auto [name, address] : {std::pair<const char*, uint64_t>{"ReverseX", kReverseX}, {"ReverseY", kReverseY}}) {
        FeatureSpec reverse = BooleanFeature(name, address, Access::RW);
        reverse.onWrite = [flag](std::vector<uint8_t>& bytes) { return OneOf(flag, IntOf(bytes)); };
        f.push_back(reverse);
    }
}

void Camera::AddTriggerFeatures(std::vector<FeatureSpec>& f) {
    using namespace remote;
    f.push_back(Category("TriggerControl", {"TriggerSelector", "TriggerMode", "TriggerSoftware", "TriggerSource",
                                            "TriggerActivation", "TriggerDelay"}));
    const std::vector<EnumEntrySpec> selectors = {{"FrameStart", kFrameStart},
                                                  {"AcquisitionStart", kAcquisitionStartTrigger}};
    FeatureSpec selector = EnumerationFeature("TriggerSelector", kTriggerSelector, Access::RW, selectors);
    selector.selected = {"TriggerMode", "TriggerSource", "TriggerActivation", "TriggerDelay", "TriggerSoftware"};
    selector.onWrite = [selectors](std::vector<uint8_t>& bytes) { return OneOf(selectors, IntOf(bytes)); };
    f.push_back(selector);

    auto perTrigger = [this](FeatureSpec spec, std::vector<EnumEntrySpec> allowed) {
        spec.onWrite = [allowed](std::vector<uint8_t>& bytes) { return OneOf(allowed, IntOf(bytes)); };
        return PerEntry(spec, "TriggerSelector", kTriggerSelector, RegisterSpace::EncodeInt(0, 4, Endian::Little));
    };
    const std::vector<EnumEntrySpec> modes = {{"Off", 0}, {"On", 1}};
    const std::vector<EnumEntrySpec> sources = {{"Software", kSoftware}, {"Line0", kLine0}, {"Line1", kLine1}};
    const std::vector<EnumEntrySpec> activations = {{"RisingEdge", 0}, {"FallingEdge", 1}};
    f.push_back(perTrigger(EnumerationFeature("TriggerMode", kTriggerMode, Access::RW, modes), modes));
    f.push_back(perTrigger(EnumerationFeature("TriggerSource", kTriggerSource, Access::RW, sources), sources));
    f.push_back(perTrigger(EnumerationFeature("TriggerActivation", kTriggerActivation, Access::RW, activations),
                           activations));
    FeatureSpec delay = FloatFeature("TriggerDelay", kTriggerDelay, Access::RW, 0.0, 1000000.0, "us");
    delay.onWrite = [](std::vector<uint8_t>& bytes) -> GC_ERROR {
        const double v = FloatOf(bytes);
        return std::isfinite(v) && v >= 0.0 && v <= 1000000.0 ? GC_ERR_SUCCESS : GC_ERR_INVALID_VALUE;
    };
    f.push_back(PerEntry(delay, "TriggerSelector", kTriggerSelector, FloatBytes(0.0)));

    // Counts only while acquiring with the selected trigger on and sourced by software; a
    // trigger at any other time is ignored, as a camera ignores a pulse it does not wait for.
    FeatureSpec software = CommandFeature("TriggerSoftware", kTriggerSoftware);
    software.onWrite = [this](std::vector<uint8_t>& bytes) -> GC_ERROR {
        if (IntOf(bytes) != 0 && acquiring_) {
            const int64_t which = registers_.GetInt(kTriggerSelector);
            if (SelectedInt(kTriggerMode, which) == 1 && SelectedInt(kTriggerSource, which) == kSoftware) {
                if (which == kAcquisitionStartTrigger) {
                    acquisitionTriggered_ = true;
                } else {
                    const auto delay = std::chrono::duration<double, std::micro>(SelectedFloat(kTriggerDelay, which));
                    std::lock_guard<std::mutex> lock(triggerMutex_);
                    frameTriggers_.push_back(Clock::now() + std::chrono::duration_cast<Clock::duration>(delay));
                }
            }
        }
        bytes.assign(bytes.size(), 0);
        return GC_ERR_SUCCESS;
    };
    f.push_back(software);
}

double Camera::AutoTarget() const {
    if (config_.variant.brightnessAuto) return registers_.GetInt(remote::kBrightnessAutoTarget) / 255.0;
    return 0.35;
}

void Camera::AddAnalogFeatures(std::vector<FeatureSpec>& f) {
    using namespace remote;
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
        for (int family = 0; family < 3; ++family) {
            for (int channel = 0; channel < (colour ? 4 : 1); ++channel) {
                const std::string name = std::string(families[family]) + (channel == 0 ? "All" : channels[channel]);
                entries.push_back({name == "All" ? "All" : name, family * 10 + channel});
            }
        }
        entries.push_back({"Tap1", kGainTap1, {}, false});
        FeatureSpec selector = EnumerationFeature("GainSelector", kGainSelector, Access::RW, entries);
        selector.selected = {"Gain", "GainAuto"};
        selector.onWrite = [entries](std::vector<uint8_t>& bytes) { return OneOf(entries, IntOf(bytes)); };
        f.push_back(selector);

        FeatureSpec gain = FloatFeature("Gain", kGain, Access::RW, 1.0, 16.0);
        gain.pMin = "GainMinValue";
        gain.pMax = "GainMaxValue";
        gain.onWrite = [this](std::vector<uint8_t>& bytes) -> GC_ERROR {
            const double v = FloatOf(bytes);
            const double max = GainLimit(registers_.GetInt(kGainSelector));
            return std::isfinite(v) && v >= 1.0 && v <= max ? GC_ERR_SUCCESS : GC_ERR_INVALID_VALUE;
        };
        f.push_back(PerEntry(gain, "GainSelector", kGainSelector, FloatBytes(1.0)));
        FeatureSpec gainMin = FloatFeature("GainMinValue", kGainMin, Access::RO, 1.0, 1.0);
        gainMin.onRead = [](std::vector<uint8_t>& bytes) { bytes = FloatBytes(1.0); };
        f.push_back(gainMin);
        FeatureSpec gainMax = FloatFeature("GainMaxValue", kGainMax, Access::RO, 1.0, 16.0);
        gainMax.invalidators = {"GainSelector"};
        gainMax.onRead = [this](std::vector<uint8_t>& bytes) {
            bytes = FloatBytes(GainLimit(registers_.GetInt(kGainSelector)));
        };
        f.push_back(gainMax);

        std::vector<EnumEntrySpec> blackEntries = {{"All", 0}};
        if (colour) blackEntries.insert(blackEntries.end(), {{"Red", 1}, {"Green", 2}, {"Blue", 3}});
        FeatureSpec blackSelector = EnumerationFeature("BlackLevelSelector", kBlackLevelSelector, Access::RW, blackEntries);
        blackSelector.selected = {"BlackLevel"};
        blackSelector.onWrite = [blackEntries](std::vector<uint8_t>& bytes) { return OneOf(blackEntries, IntOf(bytes)); };
        f.push_back(blackSelector);
        FeatureSpec black = FloatFeature("BlackLevel", kBlackLevel, Access::RW, 0.0, 64.0);
        black.onWrite = floatCheck(0.0, 64.0);
        f.push_back(PerEntry(black, "BlackLevelSelector", kBlackLevelSelector, FloatBytes(0.0)));
    } else {
        FeatureSpec gain = FloatFeature("Gain", kGain, Access::RW, 1.0, 16.0);
        gain.onWrite = floatCheck(1.0, 16.0);
        f.push_back(gain);
        FeatureSpec black = FloatFeature("BlackLevel", kBlackLevel, Access::RW, 0.0, 64.0);
        black.onWrite = floatCheck(0.0, 64.0);
        f.push_back(black);
    }

    if (autos) {
        const std::vector<EnumEntrySpec> modes = {{"Off", kAutoOff}, {"Once", kAutoOnce}, {"Continuous", kAutoContinuous}};
        // Once adjusts at once and falls back to Off; Continuous adjusts before every frame.
        auto automatic = [this, modes](const char* name, uint64_t address) {
            FeatureSpec spec = EnumerationFeature(name, address, Access::RW, modes);
            spec.onWrite = [this, modes](std::vector<uint8_t>& bytes) -> GC_ERROR {
                const GC_ERROR result = OneOf(modes, IntOf(bytes));
                if (result != GC_ERR_SUCCESS) return result;
                if (IntOf(bytes) == kAutoOnce) bytes = RegisterSpace::EncodeInt(kAutoOff, bytes.size(), Endian::Little);
                return result;
            };
            return spec;
        };
        // ExposureAuto sits in AcquisitionControl, the others here; the order of the table
        // does not matter to the description.
        FeatureSpec exposureAuto = automatic("ExposureAuto", kExposureAuto);
        exposureAuto.invalidators = {};
        RegisterSpace::WriteHook exposureCheck = exposureAuto.onWrite;
        exposureAuto.onWrite = [this, exposureCheck](std::vector<uint8_t>& bytes) -> GC_ERROR {
            const bool once = IntOf(bytes) == kAutoOnce;
            const GC_ERROR result = exposureCheck(bytes);
            if (result == GC_ERR_SUCCESS && once) {
                const double gain = BaseGain(kGainAll);
                registers_.SetFloat(kExposureTime,
                                    std::clamp(kReferenceExposure * AutoTarget() / (kSceneMean * gain), 10.0, 1000000.0));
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
                SetBaseGain(kGainAll, std::clamp(AutoTarget() / (kSceneMean * exposure), 1.0, 16.0));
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
// green's. Also runs the continuous exposure and gain adjustments unless onceOnly.
void Camera::ApplyAutoFunctions(bool onceOnly) {
    using namespace remote;
    if (config_.variant.basic || !config_.variant.autoFunctions) return;
    const bool colour = FindPixelFormat(config_.pixelFormat)->mosaic != Mosaic::Mono;
    if (colour && (onceOnly || registers_.GetInt(kBalanceWhiteAuto) == kAutoContinuous)) {
        const double green = BaseGain(kGainAll + 2);
        SetBaseGain(kGainAll + 1, std::min(4.0, green * kChannelResponse[1] / kChannelResponse[0]));
        SetBaseGain(kGainAll + 3, std::min(4.0, green * kChannelResponse[1] / kChannelResponse[2]));
    }
    if (onceOnly) return;
    // A value the camera changes by itself is announced, so consumers re-read it.
    if (registers_.GetInt(kExposureAuto) == kAutoContinuous) {
        const double gain = BaseGain(kGainAll);
        const double exposure = std::clamp(kReferenceExposure * AutoTarget() / (kSceneMean * gain), 10.0, 1000000.0);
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
    if (config_.variant.gainSelector) return SelectedFloat(remote::kGain, entry);
    return entry == remote::kGainAll ? registers_.GetFloat(remote::kGain) : 1.0;
}

void Camera::SetBaseGain(int64_t entry, double value) {
    if (config_.variant.gainSelector) {
        StoreSelected(remote::kGain, entry, FloatBytes(value));
    } else if (entry == remote::kGainAll) {
        registers_.SetFloat(remote::kGain, value);
    }
}

bool Camera::TriggerOn(int64_t selector) const {
    if (config_.variant.basic) return false;
    return SelectedInt(remote::kTriggerMode, selector) == 1;
}

}  // namespace ksim

namespace ksim {

void Camera::AddFileAccessFeatures(std::vector<FeatureSpec>& f) {
    using namespace remote;
    f.push_back(Category("FileAccessControl", {"FileSelector", "FileOperationSelector", "FileOperationExecute",
                                               "FileOpenMode", "FileAccessOffset", "FileAccessLength",
                                               "FileAccessBuffer", "FileOperationStatus", "FileOperationResult",
                                               "FileSize"}));
    std::vector<EnumEntrySpec> files;
    for (const auto& kind : kFiles) files.emplace_back(kind.name, kind.value, kind.displayName, kind.capacity > 0);
    FeatureSpec selector = EnumerationFeature("FileSelector", kFileSelector, Access::RW, files);
    selector.selected = {"FileOperationSelector", "FileOperationExecute", "FileOpenMode", "FileAccessOffset",
                         "FileAccessLength", "FileOperationStatus", "FileOperationResult", "FileSize"};
    selector.onWrite = [files](std::vector<uint8_t>& bytes) { return OneOf(files, IntOf(bytes)); };
    f.push_back(selector);

    const std::vector<EnumEntrySpec> operations = {
        {"Open", kFileOpen}, {"Close", kFileClose}, {"Read", kFileRead}, {"Write", kFileWrite}, {"Delete", kFileDelete}};
    FeatureSpec operation = EnumerationFeature("FileOperationSelector", kFileOperationSelector, Access::RW, operations);
    operation.selected = {"FileOperationExecute", "FileOpenMode", "FileAccessOffset", "FileAccessLength",
                          "FileOperationStatus", "FileOperationResult"};
    operation.onWrite = [operations](std::vector<uint8_t>& bytes) { return OneOf(operations, IntOf(bytes)); };
    f.push_back(operation);

    FeatureSpec execute = CommandFeature("FileOperationExecute", kFileOperationExecute);
    execute.onWrite = [this](std::vector<uint8_t>& bytes) -> GC_ERROR {
        GC_ERROR result = GC_ERR_SUCCESS;
        if (IntOf(bytes) != 0) result = ExecuteFileOperation();
        bytes.assign(bytes.size(), 0);
        return result;
    };
    f.push_back(execute);

    const std::vector<EnumEntrySpec> openModes = {{"Read", 0}, {"Write", 1}, {"ReadWrite", 2}};
    FeatureSpec openMode = EnumerationFeature("FileOpenMode", kFileOpenMode, Access::RW, openModes);
    openMode.onWrite = [openModes](std::vector<uint8_t>& bytes) { return OneOf(openModes, IntOf(bytes)); };
    f.push_back(openMode);

    FeatureSpec offset = IntegerFeature("FileAccessOffset", kFileAccessOffset, Access::RW, 0, 4096);
    offset.pMax = "FileCapacity";
    offset.onWrite = [this](std::vector<uint8_t>& bytes) -> GC_ERROR {
        const int64_t v = IntOf(bytes);
        return v >= 0 && v <= FileCapacity(registers_.GetInt(kFileSelector)) ? GC_ERR_SUCCESS : GC_ERR_INVALID_VALUE;
    };
    f.push_back(offset);
    // One preset length, whatever operation is selected.
    FeatureSpec length = IntegerFeature("FileAccessLength", kFileAccessLength, Access::RW, 1,
                                        static_cast<int64_t>(kFileBufferSize));
    length.onWrite = [](std::vector<uint8_t>& bytes) -> GC_ERROR {
        const int64_t v = IntOf(bytes);
        return v >= 1 && v <= static_cast<int64_t>(kFileBufferSize) ? GC_ERR_SUCCESS : GC_ERR_INVALID_VALUE;
    };
    f.push_back(length);
    f.push_back(RegisterFeature("FileAccessBuffer", kFileAccessBuffer, kFileBufferSize, Access::RW));
    f.push_back(EnumerationFeature("FileOperationStatus", kFileOperationStatus, Access::RO,
                                   {{"Success", 0}, {"Failure", 1}}));
    FeatureSpec result = IntegerFeature("FileOperationResult", kFileOperationResult, Access::RO, 0,
                                        static_cast<int64_t>(kFileBufferSize));
    f.push_back(result);

    FeatureSpec size = IntegerFeature("FileSize", kFileSize, Access::RO, 0, 4096);
    size.pMax = "FileCapacity";
    size.invalidators = {"FileSelector"};
    size.onRead = [this](std::vector<uint8_t>& bytes) {
        const int64_t file = registers_.GetInt(kFileSelector);
        std::lock_guard<std::mutex> lock(FileStoreMutex());
        const auto& stored = FileStore()[config_.serial][file];
        bytes = RegisterSpace::EncodeInt(static_cast<int64_t>(stored.bytes.size()), 4, Endian::Little);
    };
    f.push_back(size);
    FeatureSpec capacity = IntegerFeature("FileCapacity", kFileCapacity, Access::RO, 0, 4096);
    capacity.invalidators = {"FileSelector"};
    capacity.onRead = [this](std::vector<uint8_t>& bytes) {
        bytes = RegisterSpace::EncodeInt(FileCapacity(registers_.GetInt(kFileSelector)), 4, Endian::Little);
    };
    f.push_back(capacity);
}

// Runs the selected operation on the selected file. A refused operation changes nothing and
// reports Failure with a result of 0; the command itself succeeds, as on a camera.
GC_ERROR Camera::ExecuteFileOperation() {
    using namespace remote;
    const int64_t file = registers_.GetInt(kFileSelector);
    const int64_t operation = registers_.GetInt(kFileOperationSelector);
    const int64_t offset = registers_.GetInt(kFileAccessOffset);
    const int64_t length = registers_.GetInt(kFileAccessLength);
    const int64_t capacity = FileCapacity(file);
    OpenFile& state = openFiles_[file];
    bool ok = capacity > 0 && !failNextFileOperation_.exchange(false);
    int64_t done = 0;
    {
        std::lock_guard<std::mutex> lock(FileStoreMutex());
        std::vector<uint8_t>& content = FileStore()[config_.serial][file].bytes;
        switch (ok ? operation : -1) {
            case kFileOpen:
                ok = !state.open;
                if (ok) {
                    state.open = true;
                    state.mode = registers_.GetInt(kFileOpenMode);
                    if (state.mode == 1) content.clear();  // Write replaces the file
                }
                break;
            case kFileClose:
                ok = state.open;
                state.open = false;
                break;
            case kFileRead: {
                ok = state.open && state.mode != 1 && offset <= static_cast<int64_t>(content.size());
                if (!ok) break;
                done = std::min<int64_t>(length, static_cast<int64_t>(content.size()) - offset);
                std::vector<uint8_t> buffer(kFileBufferSize, 0);
                std::copy(content.begin() + offset, content.begin() + offset + done, buffer.begin());
                registers_.Write(kFileAccessBuffer, buffer.data(), buffer.size());
                break;
            }
            case kFileWrite: {
                // A write past the capacity is refused whole: nothing of it lands in the file.
                ok = state.open && state.mode != 0 && offset + length <= capacity &&
                     offset <= static_cast<int64_t>(content.size());
                if (!ok) break;
                std::vector<uint8_t> buffer(kFileBufferSize);
                registers_.Read(kFileAccessBuffer, buffer.data(), buffer.size());
                if (content.size() < static_cast<size_t>(offset + length)) content.resize(offset + length);
                std::copy(buffer.begin(), buffer.begin() + length, content.begin() + offset);
                done = length;
                break;
            }
            case kFileDelete:
                ok = !state.open;
                if (ok) content.clear();
                break;
            default:
                ok = false;
        }
    }
    registers_.SetInt(kFileOperationStatus, ok ? 0 : 1);
    registers_.SetInt(kFileOperationResult, done);
    return GC_ERR_SUCCESS;
}

}  // namespace ksim

namespace ksim {
namespace {

// A host address a camera can take: not 0.0.0.0, loopback, multicast/reserved or broadcast.
bool UsableAddress(uint32_t ip) {
    const uint32_t first = ip >> 24;
    return ip != 0 && first != 0 && first != 127 && first < 224;
}

// Ones from the top, then zeros; neither all zeros nor all ones.
bool UsableMask(uint32_t mask) {
    const uint32_t inverted = ~mask;
    return mask != 0 && mask != 0xFFFFFFFFu && (inverted & (inverted + 1)) == 0;
}

}  // namespace

void Camera::AddBootstrap(NetworkAccess access) {
    using namespace remote::bootstrap;
    auto region = [this, access](uint64_t address, bool writable) {
        RegisterSpace::RegionSpec spec;
        spec.address = address;
        spec.length = 4;
        spec.writable = writable;
        spec.endian = Endian::Big;
        spec.onRead = [access, address](std::vector<uint8_t>& bytes) {
            bytes = RegisterSpace::EncodeInt(access.read(address), 4, Endian::Big);
        };
        if (writable) {
            spec.onWrite = [access, address](std::vector<uint8_t>& bytes) -> GC_ERROR {
                uint32_t value = static_cast<uint32_t>(RegisterSpace::DecodeInt(bytes, Endian::Big));
                switch (address) {
                    case kNetworkConfiguration:
                        if ((value & ~(kPersistentIPBit | kDhcpBit | kLinkLocalBit)) != 0) return GC_ERR_INVALID_VALUE;
                        value |= kLinkLocalBit;  // always on
                        break;
                    case kPersistentIP:
                        if (!UsableAddress(value)) return GC_ERR_INVALID_VALUE;
                        break;
                    case kPersistentSubnetMask:
                        if (!UsableMask(value)) return GC_ERR_INVALID_VALUE;
                        break;
                    default: break;  // the gateway may be 0: none
                }
                access.write(address, value);
                bytes = RegisterSpace::EncodeInt(value, 4, Endian::Big);
                return GC_ERR_SUCCESS;
            };
        }
        registers_.AddRegion(std::move(spec));
    };
    for (uint64_t address : {kVersion, kDeviceMode, kMacHigh, kMacLow, kNetworkCapability, kCurrentIP,
                             kCurrentSubnetMask, kCurrentGateway}) {
        region(address, false);
    }
    for (uint64_t address : {kNetworkConfiguration, kPersistentIP, kPersistentSubnetMask, kPersistentGateway}) {
        region(address, true);
    }
}

}  // namespace ksim

namespace ksim {

void Camera::AddChunkAndEventFeatures(std::vector<FeatureSpec>& f) {
    using namespace remote;
    f.push_back(Category("ChunkDataControl", {"ChunkModeActive", "ChunkSelector", "ChunkEnable", "ChunkWidth",
                                              "ChunkHeight", "ChunkPixelFormat", "ChunkTimestamp", "ChunkFrameID",
                                              "ChunkExposureTime"}));
    FeatureSpec active = BooleanFeature("ChunkModeActive", kChunkModeActive, Access::RW);
    active.lockedBy = "TLParamsLocked";
    active.onWrite = [this](std::vector<uint8_t>& bytes) -> GC_ERROR {
        if (Locked()) return GC_ERR_ACCESS_DENIED;
        return IntOf(bytes) == 0 || IntOf(bytes) == 1 ? GC_ERR_SUCCESS : GC_ERR_INVALID_VALUE;
    };
    f.push_back(active);
    const std::vector<EnumEntrySpec> chunks = {
        {"Image", kChunkImage},         {"Width", kChunkWidth},         {"Height", kChunkHeight},
        {"PixelFormat", kChunkPixelFormat}, {"Timestamp", kChunkTimestamp}, {"FrameID", kChunkFrameID},
        {"ExposureTime", kChunkExposureTime}, {"ImageLayout", kChunkImageLayout, "Image layout (maker)"}};
    FeatureSpec selector = EnumerationFeature("ChunkSelector", kChunkSelector, Access::RW, chunks);
    selector.selected = {"ChunkEnable"};
    selector.onWrite = [chunks](std::vector<uint8_t>& bytes) { return OneOf(chunks, IntOf(bytes)); };
    f.push_back(selector);
    FeatureSpec enable = BooleanFeature("ChunkEnable", kChunkEnable, Access::RW);
    enable.lockedBy = "TLParamsLocked";
    enable.onWrite = [this](std::vector<uint8_t>& bytes) -> GC_ERROR {
        if (Locked()) return GC_ERR_ACCESS_DENIED;
        const int64_t v = IntOf(bytes);
        if (v != 0 && v != 1) return GC_ERR_INVALID_VALUE;
        // The image chunk cannot be left out.
        return v == 0 && registers_.GetInt(kChunkSelector) == kChunkImage ? GC_ERR_INVALID_VALUE : GC_ERR_SUCCESS;
    };
    f.push_back(PerEntry(enable, "ChunkSelector", kChunkSelector, RegisterSpace::EncodeInt(0, 4, Endian::Little)));

    // The chunk values, read from each buffer's chunks through ports of their own.
    auto chunkValue = [&f](FeatureSpec spec, const char* port, uint32_t id) {
        f.push_back(ChunkPort(port, id));
        spec.address = 0;
        return OnPort(std::move(spec), port);
    };
    f.push_back(chunkValue(IntegerFeature("ChunkWidth", 0, Access::RO, 0, 65535), "ChunkPortWidth", chunk::kWidth));
    f.push_back(chunkValue(IntegerFeature("ChunkHeight", 0, Access::RO, 0, 65535), "ChunkPortHeight", chunk::kHeight));
    FeatureSpec format = EnumerationFeature("ChunkPixelFormat", 0, Access::RO, OfferedFormats(config_));
    f.push_back(chunkValue(format, "ChunkPortPixelFormat", chunk::kPixelFormat));
    FeatureSpec timestamp = IntegerFeature("ChunkTimestamp", 0, Access::RO, 0, INT64_MAX);
    timestamp.length = 8;
    f.push_back(chunkValue(timestamp, "ChunkPortTimestamp", chunk::kTimestamp));
    FeatureSpec frameId = IntegerFeature("ChunkFrameID", 0, Access::RO, 0, INT64_MAX);
    frameId.length = 8;
    f.push_back(chunkValue(frameId, "ChunkPortFrameID", chunk::kFrameID));
    f.push_back(chunkValue(FloatFeature("ChunkExposureTime", 0, Access::RO, 0.0, 1.0e7, "us"), "ChunkPortExposureTime",
                           chunk::kExposureTime));

    f.push_back(Category("EventControl", {"EventSelector", "EventNotification", "TestEventGenerate",
                                          "EventExposureEnd", "EventExposureEndTimestamp",
                                          "EventExposureEndFrameID", "EventTest", "EventTestTimestamp"}));
    const std::vector<EnumEntrySpec> events = {{"ExposureEnd", event::kExposureEnd}, {"Test", event::kTest}};
    FeatureSpec eventSelector = EnumerationFeature("EventSelector", kEventSelector, Access::RW, events);
    eventSelector.selected = {"EventNotification"};
    eventSelector.onWrite = [events](std::vector<uint8_t>& bytes) { return OneOf(events, IntOf(bytes)); };
    f.push_back(eventSelector);
    const std::vector<EnumEntrySpec> onOff = {{"Off", 0}, {"On", 1}};
    FeatureSpec notification = EnumerationFeature("EventNotification", kEventNotification, Access::RW, onOff);
    notification.onWrite = [onOff](std::vector<uint8_t>& bytes) { return OneOf(onOff, IntOf(bytes)); };
    f.push_back(PerEntry(notification, "EventSelector", kEventSelector, RegisterSpace::EncodeInt(0, 4, Endian::Little)));
    FeatureSpec test = CommandFeature("TestEventGenerate", kTestEventGenerate);
    test.onWrite = [this](std::vector<uint8_t>& bytes) -> GC_ERROR {
        if (IntOf(bytes) != 0 && SelectedInt(kEventNotification, event::kTest) == 1) {
            const uint64_t now = static_cast<uint64_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
            std::vector<uint8_t> data(8);
            Put(data.data(), now, 8, Endian::Little);
            FireEvent(event::kTest, now, 0, data);
        }
        bytes.assign(bytes.size(), 0);
        return GC_ERR_SUCCESS;
    };
    f.push_back(test);

    f.push_back(EventPort("EventPortExposureEnd", event::kExposureEnd));
    f.push_back(ConstInteger("EventExposureEnd", event::kExposureEnd));
    FeatureSpec endTimestamp = IntegerFeature("EventExposureEndTimestamp", 0, Access::RO, 0, INT64_MAX);
    endTimestamp.length = 8;
    f.push_back(OnPort(endTimestamp, "EventPortExposureEnd"));
    FeatureSpec endFrame = IntegerFeature("EventExposureEndFrameID", 8, Access::RO, 0, INT64_MAX);
    endFrame.length = 8;
    f.push_back(OnPort(endFrame, "EventPortExposureEnd"));
    f.push_back(EventPort("EventPortTest", event::kTest));
    f.push_back(ConstInteger("EventTest", event::kTest));
    FeatureSpec testTimestamp = IntegerFeature("EventTestTimestamp", 0, Access::RO, 0, INT64_MAX);
    testTimestamp.length = 8;
    f.push_back(OnPort(testTimestamp, "EventPortTest"));
}

size_t Camera::WriteChunks(const FrameSetup& setup, uint8_t* payload, size_t imageBytes, uint64_t frameId,
                           uint64_t timestampNs) {
    using namespace remote;
    const Endian order = kind_ == TransportKind::GigE ? Endian::Big : Endian::Little;
    const int32_t corruption = corruption_.exchange(kChunksIntact);
    size_t at = imageBytes;
    auto trailer = [&](uint32_t id, size_t length) {
        Put(payload + at, id, 4, order);
        Put(payload + at + 4, length, 4, order);
        at += kTrailerBytes;
    };
    const size_t imageChunk = Pad4(imageBytes);
    std::memset(payload + imageBytes, 0, imageChunk - imageBytes);
    at = imageChunk;
    trailer(chunk::kImage, imageChunk);
    const FrameParams& p = setup.params;
    for (uint32_t id : setup.chunkIds) {
        uint8_t* data = payload + at;
        size_t length = ChunkDataBytes(id);
        std::memset(data, 0, length);
        switch (id) {
            case chunk::kWidth: Put(data, p.width, 4, Endian::Little); break;
            case chunk::kHeight: Put(data, p.height, 4, Endian::Little); break;
            case chunk::kPixelFormat: Put(data, p.format->pfnc, 4, Endian::Little); break;
            case chunk::kTimestamp: Put(data, timestampNs, 8, Endian::Little); break;
            case chunk::kFrameID: Put(data, frameId, 8, Endian::Little); break;
            case chunk::kExposureTime: std::memcpy(data, &p.exposureTime, 8); break;
            case chunk::kImageLayout: {
                uint64_t height = p.height;
                uint64_t skip = 0;
                if (corruption == kLayoutHeightTooLarge) height = p.height + 100;
                if (corruption == kLayoutSkipTooLarge) skip = p.height + 1;
                Put(data + 2, height, 2, Endian::Little);
                Put(data + 6, skip, 2, Endian::Little);
                if (corruption == kLayoutChunkShort) length = 4;
                break;
            }
            default: break;
        }
        at += length;
        trailer(id, length);
    }
    if (corruption == kTrailerLengthPastData) Put(payload + at - 4, at + 16, 4, order);
    return at;
}

void Camera::SetNextBufferStatus(uint16_t leader, uint16_t trailer) {
    std::lock_guard<std::mutex> lock(statusMutex_);
    nextStatus_ = {leader, trailer};
}

std::pair<uint16_t, uint16_t> Camera::TakeBufferStatus() {
    std::lock_guard<std::mutex> lock(statusMutex_);
    return std::exchange(nextStatus_, {0, 0});
}

void Camera::SetEventSink(EventSink sink) {
    std::lock_guard<std::mutex> lock(sinkMutex_);
    sink_ = std::move(sink);
}

void Camera::FrameExposed(uint64_t frameId, uint64_t timestampNs) {
    if (config_.variant.basic || SelectedInt(remote::kEventNotification, remote::event::kExposureEnd) != 1) return;
    std::vector<uint8_t> data(16);
    Put(data.data(), timestampNs, 8, Endian::Little);
    Put(data.data() + 8, frameId, 8, Endian::Little);
    FireEvent(remote::event::kExposureEnd, timestampNs, frameId, data);
}

void Camera::FireEvent(uint16_t id, uint64_t timestampNs, uint64_t blockId, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> raw;
    if (kind_ == TransportKind::GigE) {
        raw.assign(16, 0);
        Put(raw.data() + 2, id, 2, Endian::Big);
        Put(raw.data() + 6, blockId & 0xFFFF, 2, Endian::Big);
        Put(raw.data() + 8, timestampNs, 8, Endian::Big);
    } else {
        raw.assign(12, 0);
        Put(raw.data(), 12 + data.size(), 2, Endian::Little);
        Put(raw.data() + 2, id, 2, Endian::Little);
        Put(raw.data() + 4, timestampNs, 8, Endian::Little);
    }
    raw.insert(raw.end(), data.begin(), data.end());
    std::lock_guard<std::mutex> lock(sinkMutex_);
    if (sink_) sink_(EVENT_REMOTE_DEVICE, std::move(raw));
}

void Camera::FireInvalidate(const std::string& feature) {
    std::vector<uint8_t> name(feature.begin(), feature.end());
    name.push_back(0);
    std::lock_guard<std::mutex> lock(sinkMutex_);
    if (sink_) sink_(EVENT_FEATURE_INVALIDATE, std::move(name));
}

}  // namespace ksim
