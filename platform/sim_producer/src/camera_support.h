#pragma once
// Helpers shared by the camera's sources (feature tables by area): register values, enumeration
// checks, and the chunk layout.

#include "camera.h"
#include "remote_registers.h"

#include <cstring>
#include <string>
#include <vector>

namespace ksim::camera_detail {

// Polling time of the values the camera's automatic functions change by themselves.
constexpr int64_t kAutoPollingMs = 1000;

inline int64_t IntOf(const std::vector<uint8_t>& bytes) { return RegisterSpace::DecodeInt(bytes, Endian::Little); }

inline double FloatOf(const std::vector<uint8_t>& bytes) {
    double value = 0;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

// Formats a camera offers: a mono sensor gives the mono formats; a colour sensor also gives
// raw Bayer data in every phase and colour formats.
inline std::vector<EnumEntrySpec> OfferedFormats(const CameraConfig& config) {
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

inline GC_ERROR OneOf(const std::vector<EnumEntrySpec>& entries, int64_t value) {
    for (const auto& entry : entries) {
        if (entry.value == value && entry.available) return GC_ERR_SUCCESS;
    }
    return GC_ERR_INVALID_VALUE;
}

inline std::vector<uint8_t> FloatBytes(double value) {
    std::vector<uint8_t> bytes(8);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// The chunk layout: the image chunk first, then the enabled chunks in this order.
inline constexpr size_t kTrailerBytes = 8;
inline constexpr uint32_t kChunkIds[] = {remote::chunk::kImage,       remote::chunk::kWidth,
                                         remote::chunk::kHeight,      remote::chunk::kPixelFormat,
                                         remote::chunk::kTimestamp,   remote::chunk::kFrameID,
                                         remote::chunk::kExposureTime, remote::chunk::kImageLayout};

inline size_t Pad4(size_t bytes) { return (bytes + 3) / 4 * 4; }

inline size_t ChunkDataBytes(uint32_t id) {
    using namespace remote::chunk;
    return id == kWidth || id == kHeight || id == kPixelFormat ? 4 : 8;
}

inline void Put(uint8_t* at, uint64_t value, size_t bytes, Endian endian) {
    const auto encoded = RegisterSpace::EncodeInt(static_cast<int64_t>(value), bytes, endian);
    std::memcpy(at, encoded.data(), bytes);
}

}  // namespace ksim::camera_detail
