#pragma once
// Register addresses of the simulated camera (the remote device), as its description gives
// them. Tests without a GenICam engine write features here directly.

#include <cstdint>

namespace ksim::remote {

constexpr uint64_t kDescription = 0x10000000;  // the description file (plain or zipped)

// DeviceControl: texts of 64 bytes, zero-terminated.
// (Above the GigE Vision bootstrap block, which GigE-like cameras keep at 0x0000-0x0A00.)
constexpr uint64_t kDeviceVendorName = 0x8000;
constexpr uint64_t kDeviceModelName = 0x8040;
constexpr uint64_t kDeviceVersion = 0x8080;
constexpr uint64_t kDeviceSerialNumber = 0x80C0;
constexpr uint64_t kDeviceFirmwareVersion = 0x8100;
constexpr uint64_t kDeviceUserID = 0x8140;
constexpr uint64_t kDeviceTextLength = 64;
constexpr uint64_t kDeviceReset = 0x8180;        // write 1: the camera restarts
constexpr uint64_t kDeviceTemperature = 0x8188;  // 8-byte double, degrees Celsius, read-only

// ImageFormatControl: 4-byte integers.
constexpr uint64_t kSensorWidth = 0x1000;
constexpr uint64_t kSensorHeight = 0x1004;
constexpr uint64_t kWidth = 0x1010;
constexpr uint64_t kHeight = 0x1014;
constexpr uint64_t kOffsetX = 0x1018;
constexpr uint64_t kOffsetY = 0x101C;
constexpr uint64_t kPixelFormat = 0x1020;  // PFNC number
constexpr uint64_t kBinningHorizontal = 0x1030;  // 1, 2 or 4
constexpr uint64_t kBinningVertical = 0x1034;
constexpr uint64_t kBinningHorizontalMode = 0x1038;  // 0 Sum, 1 Average
constexpr uint64_t kBinningVerticalMode = 0x103C;
constexpr uint64_t kDecimationHorizontal = 0x1040;  // 1 or 2
constexpr uint64_t kDecimationVertical = 0x1044;
constexpr uint64_t kDecimationHorizontalMode = 0x1048;  // 0 Discard
constexpr uint64_t kDecimationVerticalMode = 0x104C;
constexpr uint64_t kReverseX = 0x1050;
constexpr uint64_t kReverseY = 0x1054;  // 1: rows come bottom first

// AcquisitionControl.
constexpr uint64_t kAcquisitionMode = 0x2000;        // 4 bytes, see AcquisitionMode
constexpr uint64_t kAcquisitionStart = 0x2004;       // write 1
constexpr uint64_t kAcquisitionStop = 0x2008;        // write 1
constexpr uint64_t kAcquisitionFrameCount = 0x200C;  // 4 bytes
constexpr uint64_t kAcquisitionFrameRate = 0x2010;   // 8-byte double, frames per second
constexpr uint64_t kExposureTime = 0x2018;           // 8-byte double, microseconds
constexpr uint64_t kAcquisitionAbort = 0x2020;       // write 1
constexpr uint64_t kExposureAuto = 0x2024;           // see AutoMode
constexpr uint64_t kAcquisitionFrameRateEnable = 0x2028;  // 0 or 1 ("frame_rate_enable" cameras)

// Trigger: mode, source, activation and delay hold one value per TriggerSelector entry.
constexpr uint64_t kTriggerSelector = 0x2100;  // see TriggerSelector
constexpr uint64_t kTriggerMode = 0x2104;      // 0 Off, 1 On
constexpr uint64_t kTriggerSource = 0x2108;    // see TriggerSource
constexpr uint64_t kTriggerActivation = 0x210C;
constexpr uint64_t kTriggerDelay = 0x2110;     // 8-byte double, microseconds
constexpr uint64_t kTriggerSoftware = 0x2118;  // write 1
constexpr uint64_t kTriggerOverlap = 0x2120;   // see TriggerOverlap ("trigger_overlap" cameras)

// AnalogControl.
constexpr uint64_t kGain = 0x3000;  // 8-byte double, linear factor of the selected gain
constexpr uint64_t kGainSelector = 0x3008;  // see GainEntry
constexpr uint64_t kGainMin = 0x3010;       // 8-byte double: limits of the selected gain
constexpr uint64_t kGainMax = 0x3018;
constexpr uint64_t kGainAuto = 0x3020;
constexpr uint64_t kBalanceWhiteAuto = 0x3024;
constexpr uint64_t kBlackLevelSelector = 0x3028;  // 0 All, 1 Red, 2 Green, 3 Blue
constexpr uint64_t kBlackLevel = 0x3030;          // 8-byte double, in 8-bit steps
constexpr uint64_t kBrightnessAutoTarget = 0x3040;           // 4 bytes, 8-bit grey level
constexpr uint64_t kBrightnessAutoTargetTolerance = 0x3044;  // 4 bytes
constexpr uint64_t kBrightnessAutoPercentile = 0x3048;       // 8-byte double, percent
constexpr uint64_t kBlackLevelMin = 0x3050;  // 8-byte double: limits of the selected black level
constexpr uint64_t kBlackLevelMax = 0x3058;

// TransportLayerControl.
constexpr uint64_t kPayloadSize = 0x4000;     // 8 bytes, read-only
constexpr uint64_t kTLParamsLocked = 0x4008;  // 4 bytes, 0 or 1

// FileAccessControl: the buffer moves up to kFileBufferSize bytes per operation.
constexpr uint64_t kFileSelector = 0x5000;
constexpr uint64_t kFileOperationSelector = 0x5004;  // see FileOperation
constexpr uint64_t kFileOperationExecute = 0x5008;
constexpr uint64_t kFileOpenMode = 0x500C;  // 0 Read, 1 Write, 2 ReadWrite
constexpr uint64_t kFileAccessOffset = 0x5010;
constexpr uint64_t kFileAccessLength = 0x5014;
constexpr uint64_t kFileOperationStatus = 0x5018;  // 0 Success, 1 Failure
constexpr uint64_t kFileOperationResult = 0x501C;
constexpr uint64_t kFileSize = 0x5020;
constexpr uint64_t kFileCapacity = 0x5024;
constexpr uint64_t kFileAccessBuffer = 0x5100;
constexpr uint64_t kFileBufferSize = 1024;

// ChunkDataControl and EventControl.
constexpr uint64_t kChunkModeActive = 0x6000;
constexpr uint64_t kChunkSelector = 0x6004;  // see ChunkEntry
constexpr uint64_t kChunkEnable = 0x6008;    // one value per ChunkSelector entry
constexpr uint64_t kEventSelector = 0x6100;  // the event ID
constexpr uint64_t kEventNotification = 0x6104;  // 0 Off, 1 On; one value per event
constexpr uint64_t kTestEventGenerate = 0x6108;  // write 1

// TestControl (cameras with the "documented" feature set): one feature per kind of value a
// viewer has to show.
constexpr uint64_t kTestHexNumber = 0x7000;     // 4 bytes, shown in hexadecimal
constexpr uint64_t kTestCount = 0x7004;         // 4 bytes, 0..4294967295, unit us
constexpr uint64_t kTestOffset = 0x7008;        // 8 bytes, signed, the full 64-bit range
constexpr uint64_t kTestScientific = 0x7010;    // 8-byte double, scientific notation
constexpr uint64_t kTestLabel = 0x7020;         // 16-byte read-only text
constexpr uint64_t kTestNote = 0x7030;          // 32-byte text
constexpr uint64_t kTestRegister = 0x7050;      // 2 bytes, read-only
constexpr uint64_t kTestSwitch = 0x7054;        // read-only Boolean
constexpr uint64_t kTestChoice = 0x7058;        // enumeration with marked-up entry texts
constexpr uint64_t kTestNotImplemented = 0x705C;
constexpr uint64_t kTestNotAvailable = 0x7060;
constexpr uint64_t kTestInvisible = 0x7064;

// Chunk IDs as the trailers and the description's chunk ports give them. Each chunk is its
// data (a multiple of 4 bytes) followed by its ID and data length, 4 bytes each, in the
// transport's byte order (big-endian on GigE, little-endian on USB3); values inside are
// little-endian.
namespace chunk {
constexpr uint32_t kImage = 0x0A000001;
constexpr uint32_t kWidth = 0x0A000101;
constexpr uint32_t kHeight = 0x0A000102;
constexpr uint32_t kPixelFormat = 0x0A000103;
constexpr uint32_t kTimestamp = 0x0A000104;  // 8 bytes, nanoseconds
constexpr uint32_t kFrameID = 0x0A000105;    // 8 bytes
constexpr uint32_t kExposureTime = 0x0A000106;  // 8-byte double, microseconds
// Maker chunk: u16 at byte 2 = the image's height, u16 at byte 6 = lines to skip.
constexpr uint32_t kImageLayout = 0x73020405;
}  // namespace chunk
enum ChunkEntry : int64_t {
    kChunkImage = 0, kChunkWidth, kChunkHeight, kChunkPixelFormat, kChunkTimestamp, kChunkFrameID,
    kChunkExposureTime, kChunkImageLayout
};
// What the next buffer's chunk data gets wrong, for consumers' error paths.
enum ChunkCorruption : int32_t {
    kChunksIntact = 0,
    kLayoutChunkShort = 1,        // the maker chunk has 4 bytes only
    kLayoutHeightTooLarge = 2,    // its height exceeds the image's
    kLayoutSkipTooLarge = 3,      // its lines to skip exceed the height
    kTrailerLengthPastData = 4,   // the last trailer claims more bytes than the payload holds
};

// Remote-device events: IDs, and their data (little-endian): timestamp (8 bytes) and, for
// ExposureEnd, the frame ID (8 bytes). On GigE they come after a 16-byte header (reserved,
// ID, stream channel, block ID, 64-bit timestamp; big-endian), on USB3 after a 12-byte one
// (size, ID, 64-bit timestamp; little-endian).
namespace event {
constexpr uint16_t kExposureEnd = 0x9000;
constexpr uint16_t kTest = 0x9001;
}  // namespace event

// GigE Vision bootstrap registers (GigE-like cameras only; big-endian, 4 bytes each).
namespace bootstrap {
constexpr uint64_t kVersion = 0x0000;
constexpr uint64_t kDeviceMode = 0x0004;
constexpr uint64_t kMacHigh = 0x0008;  // the MAC's upper 16 bits in the low half
constexpr uint64_t kMacLow = 0x000C;
constexpr uint64_t kNetworkCapability = 0x0010;
constexpr uint64_t kNetworkConfiguration = 0x0014;
constexpr uint64_t kCurrentIP = 0x0024;
constexpr uint64_t kCurrentSubnetMask = 0x0034;
constexpr uint64_t kCurrentGateway = 0x0044;
constexpr uint64_t kPersistentIP = 0x064C;
constexpr uint64_t kPersistentSubnetMask = 0x065C;
constexpr uint64_t kPersistentGateway = 0x066C;
// Bits of the capability and configuration registers (bit 31 is the least significant).
constexpr uint32_t kPersistentIPBit = 1u << 0;
constexpr uint32_t kDhcpBit = 1u << 1;
constexpr uint32_t kLinkLocalBit = 1u << 2;
}  // namespace bootstrap

enum AcquisitionMode : int64_t { kContinuous = 0, kSingleFrame = 1, kMultiFrame = 2 };
enum AutoMode : int64_t { kAutoOff = 0, kAutoOnce = 1, kAutoContinuous = 2 };
enum TriggerSelector : int64_t { kFrameStart = 0, kAcquisitionStartTrigger = 1 };
enum TriggerSource : int64_t { kSoftware = 0, kLine0 = 1, kLine1 = 2 };
enum TriggerOverlap : int64_t { kOverlapOff = 0, kOverlapReadOut = 1, kOverlapPreviousFrame = 2 };
// Gain entries: a family (0 overall, 10 analog, 20 digital) plus a channel (0 all, 1 red,
// 2 green, 3 blue); Tap1 is listed but never available.
enum GainEntry : int64_t { kGainAll = 0, kGainAnalog = 10, kGainDigital = 20, kGainTap1 = 30 };
enum FileOperation : int64_t { kFileOpen = 0, kFileClose = 1, kFileRead = 2, kFileWrite = 3, kFileDelete = 4 };

}  // namespace ksim::remote
