#pragma once
// Register addresses of the simulated camera (the remote device), as its description gives
// them. Tests without a GenICam engine write features here directly.

#include <cstdint>

namespace ksim::remote {

constexpr uint64_t kDescription = 0x10000000;  // the description file (plain or zipped)

// DeviceControl: texts of 64 bytes, zero-terminated.
constexpr uint64_t kDeviceVendorName = 0x0000;
constexpr uint64_t kDeviceModelName = 0x0040;
constexpr uint64_t kDeviceVersion = 0x0080;
constexpr uint64_t kDeviceSerialNumber = 0x00C0;
constexpr uint64_t kDeviceFirmwareVersion = 0x0100;
constexpr uint64_t kDeviceUserID = 0x0140;
constexpr uint64_t kDeviceTextLength = 64;
constexpr uint64_t kDeviceReset = 0x0180;  // write 1: the camera restarts

// ImageFormatControl: 4-byte integers.
constexpr uint64_t kSensorWidth = 0x1000;
constexpr uint64_t kSensorHeight = 0x1004;
constexpr uint64_t kWidth = 0x1010;
constexpr uint64_t kHeight = 0x1014;
constexpr uint64_t kOffsetX = 0x1018;
constexpr uint64_t kOffsetY = 0x101C;
constexpr uint64_t kPixelFormat = 0x1020;  // PFNC number

// AcquisitionControl.
constexpr uint64_t kAcquisitionMode = 0x2000;        // 4 bytes, see AcquisitionMode
constexpr uint64_t kAcquisitionStart = 0x2004;       // write 1
constexpr uint64_t kAcquisitionStop = 0x2008;        // write 1
constexpr uint64_t kAcquisitionFrameCount = 0x200C;  // 4 bytes
constexpr uint64_t kAcquisitionFrameRate = 0x2010;   // 8-byte double, frames per second
constexpr uint64_t kExposureTime = 0x2018;           // 8-byte double, microseconds

// AnalogControl.
constexpr uint64_t kGain = 0x3000;  // 8-byte double, linear factor

// TransportLayerControl.
constexpr uint64_t kPayloadSize = 0x4000;     // 8 bytes, read-only
constexpr uint64_t kTLParamsLocked = 0x4008;  // 4 bytes, 0 or 1

enum AcquisitionMode : int64_t { kContinuous = 0, kSingleFrame = 1, kMultiFrame = 2 };

}  // namespace ksim::remote
