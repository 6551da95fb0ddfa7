#include "camera.h"

#include "feature_table.h"
#include "remote_registers.h"
#include "zip_writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>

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

}  // namespace

Camera::Camera(const CameraConfig& config, TransportKind kind) : config_(config) {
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
    registers_.SetString(kDeviceFirmwareVersion, "sim-" + config.version);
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
    auto sensorWidth = [this] { return registers_.GetInt(kSensorWidth); };
    auto sensorHeight = [this] { return registers_.GetInt(kSensorHeight); };

    std::vector<FeatureSpec> f;
    f.push_back(Category("Root", {"DeviceControl", "ImageFormatControl", "AcquisitionControl", "AnalogControl",
                                  "TransportLayerControl"}));
    f.push_back(Category("DeviceControl", {"DeviceVendorName", "DeviceModelName", "DeviceVersion",
                                           "DeviceSerialNumber", "DeviceFirmwareVersion", "DeviceUserID",
                                           "DeviceReset"}));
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

    f.push_back(Category("ImageFormatControl",
                         {"SensorWidth", "SensorHeight", "Width", "Height", "OffsetX", "OffsetY", "PixelFormat"}));
    f.push_back(IntegerFeature("SensorWidth", kSensorWidth, Access::RO, config_.width, config_.width));
    f.push_back(IntegerFeature("SensorHeight", kSensorHeight, Access::RO, config_.height, config_.height));

    FeatureSpec width = lockable(IntegerFeature("Width", kWidth, Access::RW, 8, 0, 8), [=](int64_t v) {
        return within(v, 8, sensorWidth() - registers_.GetInt(kOffsetX), 8);
    });
    width.pMax = "WidthMaxValue";
    width.invalidators = {"OffsetX"};
    f.push_back(width);
    f.push_back(SwissKnife("WidthMaxValue", "SW-OX", {{"SW", "SensorWidth"}, {"OX", "OffsetX"}}));

    FeatureSpec height = lockable(IntegerFeature("Height", kHeight, Access::RW, 2, 0, 2), [=](int64_t v) {
        return within(v, 2, sensorHeight() - registers_.GetInt(kOffsetY), 2);
    });
    height.pMax = "HeightMaxValue";
    height.invalidators = {"OffsetY"};
    f.push_back(height);
    f.push_back(SwissKnife("HeightMaxValue", "SH-OY", {{"SH", "SensorHeight"}, {"OY", "OffsetY"}}));

    FeatureSpec offsetX = IntegerFeature("OffsetX", kOffsetX, Access::RW, 0, 0, 8);
    offsetX.pMax = "OffsetXMaxValue";
    offsetX.invalidators = {"Width"};
    offsetX.onWrite = [=](std::vector<uint8_t>& bytes) {
        return within(IntOf(bytes), 0, sensorWidth() - registers_.GetInt(kWidth), 8);
    };
    f.push_back(offsetX);
    f.push_back(SwissKnife("OffsetXMaxValue", "SW-W", {{"SW", "SensorWidth"}, {"W", "Width"}}));

    FeatureSpec offsetY = IntegerFeature("OffsetY", kOffsetY, Access::RW, 0, 0, 2);
    offsetY.pMax = "OffsetYMaxValue";
    offsetY.invalidators = {"Height"};
    offsetY.onWrite = [=](std::vector<uint8_t>& bytes) {
        return within(IntOf(bytes), 0, sensorHeight() - registers_.GetInt(kHeight), 2);
    };
    f.push_back(offsetY);
    f.push_back(SwissKnife("OffsetYMaxValue", "SH-H", {{"SH", "SensorHeight"}, {"H", "Height"}}));

    const std::vector<EnumEntrySpec> formats = OfferedFormats(config_);
    f.push_back(lockable(EnumerationFeature("PixelFormat", kPixelFormat, Access::RW, formats), [formats](int64_t v) -> GC_ERROR {
        for (const auto& entry : formats) {
            if (entry.value == v) return GC_ERR_SUCCESS;
        }
        return GC_ERR_INVALID_VALUE;
    }));

    f.push_back(Category("AcquisitionControl", {"AcquisitionMode", "AcquisitionStart", "AcquisitionStop",
                                                "AcquisitionFrameCount", "AcquisitionFrameRate", "ExposureTime"}));
    f.push_back(lockable(EnumerationFeature("AcquisitionMode", kAcquisitionMode, Access::RW,
                                            {{"Continuous", kContinuous},
                                             {"SingleFrame", kSingleFrame},
                                             {"MultiFrame", kMultiFrame}}),
                         [=](int64_t v) { return within(v, kContinuous, kMultiFrame, 1); }));

    FeatureSpec start = CommandFeature("AcquisitionStart", kAcquisitionStart);
    start.onWrite = [this](std::vector<uint8_t>& bytes) -> GC_ERROR {
        if (IntOf(bytes) != 0) {
            const int64_t mode = registers_.GetInt(kAcquisitionMode);
            framesLeft_ = mode == kSingleFrame  ? 1
                          : mode == kMultiFrame ? registers_.GetInt(kAcquisitionFrameCount)
                                                : -1;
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

    f.push_back(Category("AnalogControl", {"Gain"}));
    FeatureSpec gain = FloatFeature("Gain", kGain, Access::RW, 1.0, 16.0);
    gain.onWrite = floatWithin(1.0, 16.0);
    f.push_back(gain);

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

    // The camera's settings, as a settings file keeps them, in the order they must be restored.
    for (FeatureSpec& feature : f) {
        for (const char* name : {"DeviceUserID", "OffsetX", "OffsetY", "Width", "Height", "PixelFormat", "AcquisitionMode",
                                 "AcquisitionFrameCount", "AcquisitionFrameRate", "ExposureTime", "Gain"}) {
            if (feature.name == name) feature.streamable = true;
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
    p.exposureTime = registers_.GetFloat(kExposureTime);
    p.gain = registers_.GetFloat(kGain);
    setup.frameRate = registers_.GetFloat(kAcquisitionFrameRate);
    setup.imageOffset = config_.imageOffset;
    setup.payloadSize = config_.imageOffset + ImageBytes(*p.format, p.width, p.height);
    return setup;
}

bool Camera::TakeFrame() {
    if (!acquiring_) return false;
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
