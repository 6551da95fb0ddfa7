// Chunk payloads and the camera's events.

#include "camera_support.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

namespace ksim {

using namespace camera_detail;

// Appends the chunk nodes to f first, then the event nodes. The onWrite handlers run later, on
// register writes, when the locals here are gone: that is why the entry lists are captured by
// value, and why handlers that need camera state capture this.
void Camera::AddChunkAndEventFeatures(std::vector<FeatureSpec>& f) {
    using namespace remote;
    f.push_back(Category("ChunkDataControl", {"ChunkModeActive", "ChunkSelector", "ChunkEnable", "ChunkWidth",
                                              "ChunkHeight", "ChunkPixelFormat", "ChunkTimestamp", "ChunkFrameID",
                                              "ChunkExposureTime"}));
    FeatureSpec active = BooleanFeature("ChunkModeActive", kChunkModeActive, Access::RW);
    active.lockedBy = "TLParamsLocked";
    // lockedBy only describes the lock to consumers; the handler tests Locked() again so that a
    // write made past the description is refused as well.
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
    // The image chunk cannot be left out: the description makes its entry read-only, so a
    // consumer that switches off every chunk it did not ask for sees it cannot. The comparison
    // is bracketed: formula evaluators do not all agree on where "=" stands against "||".
    f.push_back(SwissKnife("ChunkEnableLocked", "L || (S = " + std::to_string(kChunkImage) + ")",
                           {{"L", "TLParamsLocked"}, {"S", "ChunkSelector"}}));
    FeatureSpec enable = BooleanFeature("ChunkEnable", kChunkEnable, Access::RW);
    enable.lockedBy = "ChunkEnableLocked";
    // Checks run from most to least permissive. Writing the image entry the value it already holds
    // succeeds even while locked; then the lock is tested, then the range, and last the attempt to
    // switch the image off.
    enable.onWrite = [this](std::vector<uint8_t>& bytes) -> GC_ERROR {
        const int64_t v = IntOf(bytes);
        const bool image = registers_.GetInt(kChunkSelector) == kChunkImage;
        // Consumers that write every entry without looking at the lock write the image what it
        // holds: that changes nothing, so it goes through.
        if (image && v == SelectedInt(kChunkEnable, kChunkImage)) return GC_ERR_SUCCESS;
        if (Locked()) return GC_ERR_ACCESS_DENIED;
        if (v != 0 && v != 1) return GC_ERR_INVALID_VALUE;
        // Writes past the description still cannot leave the image chunk out.
        return v == 0 && image ? GC_ERR_INVALID_VALUE : GC_ERR_SUCCESS;
    };
    // ChunkEnable is one register with a stored value for each ChunkSelector entry, so the handler
    // has to read the selector to know which chunk a write is for.
    f.push_back(PerEntry(enable, "ChunkSelector", kChunkSelector, RegisterSpace::EncodeInt(0, 4, Endian::Little)));

    // The chunk values, read from each buffer's chunks through ports of their own.
    auto chunkValue = [&f](FeatureSpec feature, const char* port, uint32_t id) {
        // The port goes into f before the feature that refers to it, because this runs before the
        // caller's push_back. Address 0 is an offset in the chunk's own data, where WriteChunks
        // puts the value.
        f.push_back(ChunkPort(port, id));
        feature.address = 0;
        return OnPort(std::move(feature), port);
    };
    f.push_back(chunkValue(IntegerFeature("ChunkWidth", 0, Access::RO, 0, 65535), "ChunkPortWidth", chunk::kWidth));
    f.push_back(chunkValue(IntegerFeature("ChunkHeight", 0, Access::RO, 0, 65535), "ChunkPortHeight", chunk::kHeight));
    FeatureSpec format = EnumerationFeature("ChunkPixelFormat", 0, Access::RO, OfferedFormats(config_));
    f.push_back(chunkValue(format, "ChunkPortPixelFormat", chunk::kPixelFormat));
    FeatureSpec timestamp = IntegerFeature("ChunkTimestamp", 0, Access::RO, 0, INT64_MAX);
    // Eight bytes, the width WriteChunks stores for this chunk; the two must change together.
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
    // Fires only for a non-zero write while notification for Test is on; otherwise the command
    // still succeeds without an event. The bytes are zeroed either way, so the command does not
    // stay set in its register.
    test.onWrite = [this](std::vector<uint8_t>& bytes) -> GC_ERROR {
        if (IntOf(bytes) != 0 && SelectedInt(kEventNotification, event::kTest) == 1) {
            // Steady clock time: good for ordering and intervals, but not a time of day.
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
    // Offset 8, since FrameExposed puts the frame ID behind the eight-byte timestamp in the event
    // data.
    FeatureSpec endFrame = IntegerFeature("EventExposureEndFrameID", 8, Access::RO, 0, INT64_MAX);
    endFrame.length = 8;
    f.push_back(OnPort(endFrame, "EventPortExposureEnd"));
    f.push_back(EventPort("EventPortTest", event::kTest));
    f.push_back(ConstInteger("EventTest", event::kTest));
    FeatureSpec testTimestamp = IntegerFeature("EventTestTimestamp", 0, Access::RO, 0, INT64_MAX);
    testTimestamp.length = 8;
    f.push_back(OnPort(testTimestamp, "EventPortTest"));
}

// Lays out each chunk as data followed by a trailer with its ID and length, so a reader walks the
// payload backwards from the returned end. Trailers follow the transport's byte order, while the
// integer chunk values are little endian on both. The buffer must have room for the padded image,
// the chunks in setup.chunkIds and a trailer for each; nothing is checked here.
size_t Camera::WriteChunks(const FrameSetup& setup, uint8_t* payload, size_t imageBytes, uint64_t frameId,
                           uint64_t timestampNs) {
    using namespace remote;
    const Endian order = kind_ == TransportKind::GigE ? Endian::Big : Endian::Little;
    // Taking and clearing the request in one atomic step limits it to this buffer, and a request
    // set meanwhile stays for the next one.
    const int32_t corruption = corruption_.exchange(kChunksIntact);
    size_t at = imageBytes;
    auto trailer = [&](uint32_t id, size_t length) {
        Put(payload + at, id, 4, order);
        Put(payload + at + 4, length, 4, order);
        at += kTrailerBytes;
    };
    const size_t imageChunk = Pad4(imageBytes);
    // The padding is zeroed so no bytes of earlier buffer content remain, and it counts as part of
    // the image chunk. An image of 10 bytes padded to 12 gets two zero bytes and a trailer length
    // of 12.
    std::memset(payload + imageBytes, 0, imageChunk - imageBytes);
    at = imageChunk;
    trailer(chunk::kImage, imageChunk);
    const FrameParams& p = setup.params;
    for (uint32_t id : setup.chunkIds) {
        uint8_t* data = payload + at;
        size_t length = ChunkDataBytes(id);
        // Clears the bytes that no case below fills: the remaining fields of the image layout, or
        // the whole data of an ID without a case.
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
                // The injected values just break the bounds of the frame: for a height of 1080 the
                // layout claims 1180 lines, or a skip of 1081.
                if (corruption == kLayoutHeightTooLarge) height = p.height + 100;
                if (corruption == kLayoutSkipTooLarge) skip = p.height + 1;
                Put(data + 2, height, 2, Endian::Little);
                Put(data + 6, skip, 2, Endian::Little);
                // Shortens the step as well as the stated length, so the trailer starts at data +
                // 4. The height at offset 2 survives; the trailer overwrites the skip at offset 6.
                if (corruption == kLayoutChunkShort) length = 4;
                break;
            }
            default: break;
        }
        at += length;
        trailer(id, length);
    }
    // Overwrites the length field of the last trailer, which is the image's when no other chunk is
    // enabled. With 100 bytes written it claims 116, more than the whole payload.
    if (corruption == kTrailerLengthPastData) Put(payload + at - 4, at + 16, 4, order);
    return at;
}

// Leaves the status types alone, as SetNextBufferStatusType leaves the words, so the two can be
// called in either order before the buffer is taken.
void Camera::SetNextBufferStatus(uint16_t leader, uint16_t trailer) {
    std::lock_guard<std::mutex> lock(statusMutex_);
    nextStatus_.leader = leader;
    nextStatus_.trailer = trailer;
}

void Camera::SetNextBufferStatusType(int32_t leaderType, int32_t trailerType) {
    std::lock_guard<std::mutex> lock(statusMutex_);
    nextStatus_.leaderType = leaderType;
    nextStatus_.trailerType = trailerType;
}

Camera::BufferStatus Camera::TakeBufferStatus() {
    std::lock_guard<std::mutex> lock(statusMutex_);
    // Hands out the pending status and restores the defaults, so an injected status reaches one
    // buffer only.
    return std::exchange(nextStatus_, BufferStatus{});
}

bool Camera::TakeIncomplete() {
    uint32_t left = incompleteFrames_.load();
    while (left > 0) {
        // A failed exchange reloads left, so a count set concurrently is respected, and the loop
        // ends at zero, so the counter cannot wrap. A count of 2 gives true twice, then false.
        if (incompleteFrames_.compare_exchange_weak(left, left - 1)) return true;
    }
    return false;
}

void Camera::SetEventSink(EventSink sink) {
    // Events are delivered under this same mutex, so once this returns no call into the previous
    // sink is still running. A sink must not call back into SetEventSink or fire an event itself:
    // the mutex is not recursive.
    std::lock_guard<std::mutex> lock(sinkMutex_);
    sink_ = std::move(sink);
}

void Camera::FrameExposed(uint64_t frameId, uint64_t timestampNs) {
    // Only a stored notification of 1 lets the event out, and a basic variant sends none whatever
    // is stored.
    if (config_.variant.basic || SelectedInt(remote::kEventNotification, remote::event::kExposureEnd) != 1) return;
    std::vector<uint8_t> data(16);
    Put(data.data(), timestampNs, 8, Endian::Little);
    Put(data.data() + 8, frameId, 8, Endian::Little);
    FireEvent(remote::event::kExposureEnd, timestampNs, frameId, data);
}

// Puts a transport-specific header before the data, which is copied unchanged and so stays little
// endian even behind the big endian GigE header.
void Camera::FireEvent(uint16_t id, uint64_t timestampNs, uint64_t blockId, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> raw;
    if (kind_ == TransportKind::GigE) {
        raw.assign(16, 0);
        Put(raw.data() + 2, id, 2, Endian::Big);
        // The header has room for 16 bits only, so block 65537 appears as 1; for ExposureEnd the
        // full frame ID is still in the data.
        Put(raw.data() + 6, blockId & 0xFFFF, 2, Endian::Big);
        Put(raw.data() + 8, timestampNs, 8, Endian::Big);
    } else {
        raw.assign(12, 0);
        // The size covers header and data: 28 for the 16 bytes of ExposureEnd. This header carries
        // no block ID.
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
    // The sink gets the name as a zero-terminated string, with the terminator counted in the data
    // size.
    name.push_back(0);
    std::lock_guard<std::mutex> lock(sinkMutex_);
    if (sink_) sink_(EVENT_FEATURE_INVALIDATE, std::move(name));
}


}  // namespace ksim
