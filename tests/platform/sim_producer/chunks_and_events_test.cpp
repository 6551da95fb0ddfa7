// Chunk payloads and camera events as a consumer reads them: chunks found through
// DSGetBufferChunkData and evaluated by the engine's chunk ports, events taken from the
// device module and evaluated by its event ports.

#include "engine_fixture.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace ksim_test {
namespace {

using namespace ksim::remote;

// The parameter of both suites below. The kind also becomes the suffix of each test name, as in
// ".../gev", so it has to be unique within a suite and made of characters that GoogleTest accepts
// in names.
struct Camera {
    const char* kind;
    const char* serial;
};

// Fixture for the payload tests: SetUp leaves an open camera with a 64 x 16 image, chunk mode on
// and three announced buffers, but acquisition is not running. Each test first arms its injection,
// if it has one, then calls Run and takes buffers with Wait. ChunksOf, Base, Find and U16 then
// lead from a buffer handle to single fields inside a chunk.
class Chunks : public EngineFixture, public ::testing::WithParamInterface<Camera> {
protected:
    void SetUp() override {
        // A fatal assertion inside a helper only returns from that helper. The wrapper makes SetUp
        // return as well, so no node is touched when the camera did not open.
        ASSERT_NO_FATAL_FAILURE(OpenCamera(GetParam().kind, GetParam().serial));
        Node("Width").SetIntValue(64);
        Node("Height").SetIntValue(16);
        Node("AcquisitionFrameRate").SetFloatValue(100.0);
        Node("ChunkModeActive").SetBoolValue(true);
        // ChunkEnable acts on the chunk that is selected at that moment, so the selector has to be
        // written first in every round. Only four chunks are enabled here, while the tests expect
        // eight per buffer, the image among them.
        for (const char* chunk : {"Timestamp", "FrameID", "ExposureTime", "ImageLayout"}) {
            Select("ChunkSelector", chunk);
            Node("ChunkEnable").SetBoolValue(true);
        }
        // Comes last because width, height and the enabled chunks all change the payload size the
        // buffers have to hold.
        Announce(3);
    }
    // Injections are made while stopped, so no frame already in flight can miss them.
    void Run() {
        // The buffers are queued before the start, so the first frame already finds one to fill.
        QueueAll();
        StartWithEngine();
    }
    // Asks twice: with a null array for the number of chunks, then with an array of that size.
    // When an error is expected the second call is skipped, so the returned entries carry no chunk
    // data and callers must not read them.
    std::vector<SINGLE_CHUNK_DATA> ChunksOf(BUFFER_HANDLE buffer, GC_ERROR expected = GC_ERR_SUCCESS) {
        size_t count = 0;
        EXPECT_EQ(gentl().DSGetBufferChunkData(stream, buffer, nullptr, &count), expected) << gentl().LastErrorText();
        std::vector<SINGLE_CHUNK_DATA> chunks(count);
        if (expected == GC_ERR_SUCCESS && count > 0) {
            EXPECT_EQ(gentl().DSGetBufferChunkData(stream, buffer, chunks.data(), &count), GC_ERR_SUCCESS);
        }
        return chunks;
    }
    // Chunk offsets count from this address. The bytes belong to the delivered frame only until
    // the buffer is queued again.
    const uint8_t* Base(BUFFER_HANDLE buffer) { return gentl().BufferValue<uint8_t*>(stream, buffer, BUFFER_INFO_BASE); }
    // Puts two little-endian bytes together by hand, so neither the alignment of the field nor the
    // byte order of the host matters: 0x74 0x00 gives 0x0074, which is 116.
    uint16_t U16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }
    // Returns a pointer into the caller's vector, or null if the ID is absent. The vector must
    // outlive the pointer, so don't pass a temporary. With duplicate IDs the first one wins.
    const SINGLE_CHUNK_DATA* Find(const std::vector<SINGLE_CHUNK_DATA>& chunks, uint64_t id) {
        for (const auto& c : chunks) {
            if (c.ChunkID == id) return &c;
        }
        return nullptr;
    }
};

TEST_P(Chunks, ChunkOnlyPayloadStartsWithTheImageAndFeedsTheChunkFeatures) {
    Run();
    BUFFER_HANDLE buffer = Wait();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(gentl().BufferValue<size_t>(stream, buffer, BUFFER_INFO_PAYLOADTYPE), size_t{PAYLOAD_TYPE_CHUNK_DATA});
    // The image travels inside a chunk here, so the buffer reports no image of its own, although
    // the first chunk holds all the pixels.
    EXPECT_EQ(gentl().BufferValue<bool8_t>(stream, buffer, BUFFER_INFO_IMAGEPRESENT), 0);
    EXPECT_EQ(gentl().BufferValue<bool8_t>(stream, buffer, BUFFER_INFO_CONTAINS_CHUNKDATA), 1);
    const size_t filled = gentl().BufferValue<size_t>(stream, buffer, BUFFER_INFO_SIZE_FILLED);
    EXPECT_EQ(filled, PayloadSize());
    EXPECT_EQ(gentl().BufferValue<size_t>(stream, buffer, BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE), filled);

    const auto chunks = ChunksOf(buffer);
    ASSERT_EQ(chunks.size(), 8u);
    EXPECT_EQ(chunks[0].ChunkID, chunk::kImage);
    EXPECT_EQ(chunks[0].ChunkOffset, 0);
    // One byte per pixel: 64 x 16 gives 1024 bytes.
    EXPECT_EQ(chunks[0].ChunkLength, 64u * 16u);
    const uint8_t* base = Base(buffer);
    std::vector<genicam::ChunkData> data;
    // The entries hold addresses inside the acquisition buffer instead of copies, so the buffer is
    // not queued again while the chunk features are being read.
    for (const auto& c : chunks) data.push_back({c.ChunkID, base + c.ChunkOffset, c.ChunkLength});
    map->UpdateChunks(data);
    EXPECT_EQ(Node("ChunkWidth").GetIntValue(), 64);
    EXPECT_EQ(Node("ChunkHeight").GetIntValue(), 16);
    EXPECT_EQ(Node("ChunkPixelFormat").CurrentEntry()->SymbolicValue(),
              Node("PixelFormat").CurrentEntry()->SymbolicValue());
    // The chunk and the buffer info reach the host by different routes, one through the node map
    // and one through the stream module, so equal values tie this chunk data to this very buffer.
    EXPECT_EQ(static_cast<uint64_t>(Node("ChunkFrameID").GetIntValue()),
              gentl().BufferValue<uint64_t>(stream, buffer, BUFFER_INFO_FRAMEID));
    EXPECT_EQ(static_cast<uint64_t>(Node("ChunkTimestamp").GetIntValue()),
              gentl().BufferValue<uint64_t>(stream, buffer, BUFFER_INFO_TIMESTAMP_NS));
    EXPECT_EQ(Node("ChunkExposureTime").GetFloatValue(), Node("ExposureTime").GetFloatValue());

    const SINGLE_CHUNK_DATA* layout = Find(chunks, chunk::kImageLayout);
    ASSERT_NE(layout, nullptr);
    // Fatal, because the reads below touch bytes 2 to 3 and 6 to 7 of this chunk; a shorter chunk
    // would send the last read past its end.
    ASSERT_EQ(layout->ChunkLength, 8u);
    EXPECT_EQ(U16(base + layout->ChunkOffset + 2), 16) << "the height";
    EXPECT_EQ(U16(base + layout->ChunkOffset + 6), 0) << "no lines to skip";

    // A buffer without chunks detaches the chunk ports.
    map->UpdateChunks({});
    EXPECT_THROW(Node("ChunkWidth").GetIntValue(), genicam::Error);
    StopWithEngine();
    EXPECT_NO_THROW(Node("ChunkModeActive").SetBoolValue(false));
}

// Each way of corrupting the next buffer, then an intact buffer again.
TEST_P(Chunks, CorruptedChunkDataOnceThenIntact) {
    const char* serial = GetParam().serial;
    const int16_t height = 16;
    // One corruption and what a consumer should see of it. The layout fields count only when parse
    // is GC_ERR_SUCCESS, so the 0 and the -1 values in the last row are never compared.
    struct Case {
        int32_t mode;
        size_t layoutLength;
        int32_t layoutHeight;  // -1: not checked
        int32_t layoutSkip;
        GC_ERROR parse;
    };
    // With a height of 16, the short chunk keeps bytes 0 to 3: the height at offset 2 is still
    // there, but the skip count at offset 6 is gone, hence -1. The next two rows keep all 8 bytes
    // and carry a false number, a height of 116 or a skip of 17, one more than the image has
    // lines. In the last row the chunk list itself can't be parsed.
    const std::vector<Case> cases = {
        {kLayoutChunkShort, 4, height, -1, GC_ERR_SUCCESS},
        {kLayoutHeightTooLarge, 8, height + 100, 0, GC_ERR_SUCCESS},
        {kLayoutSkipTooLarge, 8, height, height + 1, GC_ERR_SUCCESS},
        {kTrailerLengthPastData, 0, -1, -1, GC_ERR_INVALID_BUFFER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(gentl().KelvaneSim_CorruptNextChunkData(serial, c.mode), GC_ERR_SUCCESS);
        Run();
        BUFFER_HANDLE buffer = Wait();
        ASSERT_NE(buffer, nullptr);
        const auto chunks = ChunksOf(buffer, c.parse);
        if (c.parse == GC_ERR_SUCCESS) {
            const SINGLE_CHUNK_DATA* layout = Find(chunks, chunk::kImageLayout);
            ASSERT_NE(layout, nullptr);
            EXPECT_EQ(layout->ChunkLength, c.layoutLength);
            if (c.layoutHeight >= 0) {
                EXPECT_EQ(U16(Base(buffer) + layout->ChunkOffset + 2), c.layoutHeight);
            }
            if (c.layoutSkip >= 0) {
                EXPECT_EQ(U16(Base(buffer) + layout->ChunkOffset + 6), c.layoutSkip);
            }
        }
        // From here on the producer may refill the buffer, so everything that reads the corrupted
        // data has to stand above this line.
        gentl().DSQueueBuffer(stream, buffer);
        BUFFER_HANDLE next = Wait();
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(ChunksOf(next).size(), 8u) << "only one buffer is corrupted";
        // Stopping in every round lets the next case arm its corruption while no frame is in
        // flight.
        StopWithEngine();
    }
    // All four modes in the table were accepted, so 9 is none of them; an unknown mode is refused
    // instead of ignored.
    EXPECT_EQ(gentl().KelvaneSim_CorruptNextChunkData(serial, 9), GC_ERR_INVALID_PARAMETER);
}

TEST_P(Chunks, LeaderAndTrailerStatusAreCustomBufferInfos) {
    // The first word comes back as buffer info 1000 and the second as 1001. Both values have the
    // top bit set, which would show up if a word were widened as a signed number.
    ASSERT_EQ(gentl().KelvaneSim_SetNextBufferStatus(GetParam().serial, 0x8001, 0x8002), GC_ERR_SUCCESS);
    Run();
    BUFFER_HANDLE buffer = Wait();
    ASSERT_NE(buffer, nullptr);
    // Only the first pair spells out its type; the second is a plain braced list and takes the
    // type deduced from the first.
    for (const auto& [command, expected] : {std::pair<int32_t, uint16_t>{1000, 0x8001}, {1001, 0x8002}}) {
        uint16_t value = 0;
        // The size goes in as the capacity and comes back as the number of bytes written, so it is
        // set afresh for each query.
        size_t size = sizeof value;
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        ASSERT_EQ(gentl().DSGetBufferInfo(stream, buffer, command, &type, &value, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(type, INFO_DATATYPE_UINT16);
        EXPECT_EQ(size, sizeof value);
        EXPECT_EQ(value, expected);
    }
    gentl().DSQueueBuffer(stream, buffer);
    BUFFER_HANDLE next = Wait();
    ASSERT_NE(next, nullptr);
    // Starts at 1 so that the 0 expected below proves the call wrote the value and that the
    // injected status lasted for one buffer only.
    uint16_t value = 1;
    size_t size = sizeof value;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    ASSERT_EQ(gentl().DSGetBufferInfo(stream, next, 1001, &type, &value, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(value, 0);
    StopWithEngine();
}

// The status words in another data type, each item on its own; the buffer after has UINT16 again.
TEST_P(Chunks, StatusWordsAnswerInTheDataTypeAskedFor) {
    const char* serial = GetParam().serial;
    ASSERT_EQ(gentl().KelvaneSim_SetNextBufferStatus(serial, 0x8001, 0x0102), GC_ERR_SUCCESS);
    // The types are set apart from the values, one for each status word, so the two items can
    // answer differently within the same buffer.
    ASSERT_EQ(gentl().KelvaneSim_SetNextBufferStatusType(serial, INFO_DATATYPE_UINT32, INFO_DATATYPE_INT64),
              GC_ERR_SUCCESS);
    Run();
    BUFFER_HANDLE buffer = Wait();
    ASSERT_NE(buffer, nullptr);
    struct Item {
        int32_t command;
        INFO_DATATYPE type;
        size_t size;
        uint64_t value;
    };
    for (const Item& item : {Item{1000, INFO_DATATYPE_UINT32, 4, 0x8001}, Item{1001, INFO_DATATYPE_INT64, 8, 0x0102}}) {
        // Wide enough for both types and zeroed first: a 4-byte answer fills only the lower half
        // on a little-endian host, and the upper half must be 0 for the comparison with 0x8001 to
        // hold.
        uint64_t value = 0;
        size_t size = sizeof value;
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        ASSERT_EQ(gentl().DSGetBufferInfo(stream, buffer, item.command, &type, &value, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(type, item.type) << item.command;
        EXPECT_EQ(size, item.size) << item.command;
        EXPECT_EQ(value, item.value) << item.command;
    }
    gentl().DSQueueBuffer(stream, buffer);
    BUFFER_HANDLE next = Wait();
    ASSERT_NE(next, nullptr);
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    uint16_t value = 1;
    size_t size = sizeof value;
    ASSERT_EQ(gentl().DSGetBufferInfo(stream, next, 1000, &type, &value, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(type, INFO_DATATYPE_UINT16);
    StopWithEngine();
    // Each call pairs one unsuitable type with a valid one, in the first position and then in the
    // second, which shows that both arguments are checked.
    EXPECT_EQ(gentl().KelvaneSim_SetNextBufferStatusType(serial, INFO_DATATYPE_FLOAT64, INFO_DATATYPE_UINT16),
              GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(gentl().KelvaneSim_SetNextBufferStatusType(serial, INFO_DATATYPE_UINT16, INFO_DATATYPE_STRING),
              GC_ERR_INVALID_PARAMETER);
}

// Frames that lost their image's lower half: flagged incomplete, those rows zero; without chunks
// the frame ends after the upper half, with chunks the chunks still arrive whole.
TEST_P(Chunks, IncompleteFramesLoseTheLowerHalfOfTheirImage) {
    // Both passes use the buffers announced in SetUp; only the chunk mode changes, and it is
    // switched while acquisition is stopped.
    for (const bool chunkMode : {false, true}) {
        SCOPED_TRACE(chunkMode ? "chunk mode" : "image only");
        Node("ChunkModeActive").SetBoolValue(chunkMode);
        ASSERT_EQ(gentl().KelvaneSim_SetIncompleteFrames(GetParam().serial, 2), GC_ERR_SUCCESS);
        Run();
        for (int frame = 0; frame < 3; ++frame) {
            SCOPED_TRACE(frame);
            BUFFER_HANDLE buffer = Wait();
            ASSERT_NE(buffer, nullptr);
            // Two frames are cut and the third arrives whole, which shows that the count runs out.
            const bool cut = frame < 2;
            EXPECT_EQ(gentl().BufferValue<bool8_t>(stream, buffer, BUFFER_INFO_IS_INCOMPLETE), cut ? 1 : 0);
            const size_t filled = gentl().BufferValue<size_t>(stream, buffer, BUFFER_INFO_SIZE_FILLED);
            const uint8_t* image = Base(buffer);
            if (chunkMode) {
                // The loss doesn't shorten a chunk payload: the missing rows keep their place, so
                // the chunks behind the image stay at their offsets.
                EXPECT_EQ(filled, PayloadSize());
                const auto chunks = ChunksOf(buffer);
                ASSERT_EQ(chunks.size(), 8u) << "the chunks after the image arrived";
                image += chunks[0].ChunkOffset;
            } else {
                // 8 of 16 rows at 64 bytes each: 512 bytes for a cut frame, 1024 for a whole one.
                EXPECT_EQ(filled, cut ? 64u * 8u : 64u * 16u);
                EXPECT_EQ(gentl().BufferValue<size_t>(stream, buffer, BUFFER_INFO_DELIVERED_IMAGEHEIGHT),
                          cut ? 8u : 16u);
            }
            size_t upper = 0, lower = 0;
            // Counts non-zero bytes in each half, split at byte 512. For a cut frame without
            // chunks the second loop reads beyond the filled size, so the part of the buffer that
            // received no data has to be zero as well.
            for (size_t i = 0; i < 64u * 8u; ++i) upper += image[i] != 0;
            for (size_t i = 64u * 8u; i < 64u * 16u; ++i) lower += image[i] != 0;
            EXPECT_GT(upper, 0u);
            EXPECT_EQ(lower == 0, cut) << "the lost rows are zero, a whole frame's are not";
            gentl().DSQueueBuffer(stream, buffer);
        }
        StopWithEngine();
        // Takes the buffers out of the input pool and the output queue, so the next pass can queue
        // all of them again and sees no frame left over from this one.
        ASSERT_EQ(gentl().DSFlushQueue(stream, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
    }
}

// A frame held until the stop begins once a consumer waits and stays in transfer while the camera
// acquires; AcquisitionStop delivers it incomplete and reads back as not done until it is taken.
TEST_P(Chunks, AFrameHeldUntilTheStopArrivesCutOffAndTheStopWaitsForIt) {
    Node("ChunkModeActive").SetBoolValue(false);
    // One triggered frame only: the held one.
    Select("TriggerSelector", "FrameStart");
    Select("TriggerSource", "Software");
    Select("TriggerMode", "On");
    ASSERT_EQ(gentl().KelvaneSim_HoldFrameUntilStop(GetParam().serial), GC_ERR_SUCCESS);
    Run();
    Node("TriggerSoftware").Execute();
    // Reads one stream counter. It holds for commands whose value is a size_t, as the three used
    // here are.
    const auto streamInfo = [&](STREAM_INFO_CMD command) {
        size_t value = 0;
        size_t size = sizeof value;
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        EXPECT_EQ(gentl().DSGetInfo(stream, command, &type, &value, &size), GC_ERR_SUCCESS);
        return value;
    };
    // The held frame needs a waiting consumer to begin, but it can't be delivered yet, so this
    // wait is meant to end by EventKill with GC_ERR_ABORT. Its 60 seconds exceed the 20-second
    // deadline below, so the kill and not a timeout ends it.
    std::thread waiter([&] { Wait(60000, GC_ERR_ABORT); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The deadline keeps a frame that never starts from hanging the test; the counter check after
    // the join then reports it.
    while (streamInfo(STREAM_INFO_NUM_STARTED) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    // Must come before the join, which would otherwise block until the waiter's own timeout.
    ASSERT_EQ(gentl().EventKill(event), GC_ERR_SUCCESS);
    waiter.join();
    EXPECT_EQ(streamInfo(STREAM_INFO_NUM_STARTED), 1u);
    EXPECT_EQ(streamInfo(STREAM_INFO_NUM_DELIVERED), 0u) << "in transfer while the camera acquires";

    // Writes the command register directly instead of calling StopWithEngine, because the state
    // between the stop and the taking of the frame is what the next checks look at.
    ASSERT_EQ(gentl().WriteInt(remote, kAcquisitionStop, 1), GC_ERR_SUCCESS);
    // Shares the deadline of the first loop, so both waits together stay within about 20 seconds.
    while (streamInfo(STREAM_INFO_NUM_AWAIT_DELIVERY) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_EQ(gentl().ReadInt(remote, kAcquisitionStop), 1) << "not done before the host took the frame";
    BUFFER_HANDLE buffer = Wait();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(gentl().BufferValue<bool8_t>(stream, buffer, BUFFER_INFO_IS_INCOMPLETE), 1);
    EXPECT_EQ(gentl().BufferValue<size_t>(stream, buffer, BUFFER_INFO_DELIVERED_IMAGEHEIGHT), 8u);
    EXPECT_EQ(gentl().ReadInt(remote, kAcquisitionStop), 0) << "done once the frame was taken";
    StopWithEngine();
}

INSTANTIATE_TEST_SUITE_P(BothTransports, Chunks,
                         ::testing::Values(Camera{"gev", "40001001"}, Camera{"u3v", "50002001"}),
                         [](const auto& info) { return std::string(info.param.kind); });

// Fixture for device module events. It has no SetUp, so each test opens the camera itself.
// Register gives an event handle, Next takes one raw event from it, and Value cuts out the data
// part that the node map's event ports expect.
class Events : public EngineFixture, public ::testing::WithParamInterface<Camera> {
protected:
    EVENT_HANDLE Register(EVENT_TYPE type) {
        EVENT_HANDLE handle = nullptr;
        // GoogleTest's fatal assertions work only in functions returning void, so the helpers here
        // record a failure and carry on. A failed registration therefore reaches the caller as
        // whatever the handle then holds.
        EXPECT_EQ(gentl().GCRegisterEvent(device, type, &handle), GC_ERR_SUCCESS) << gentl().LastErrorText();
        return handle;
    }
    // Returns the event trimmed to its real length, or an empty vector when an error was expected.
    // Tests pass GC_ERR_TIMEOUT to show that no event arrives within the given time.
    std::vector<uint8_t> Next(EVENT_HANDLE handle, uint64_t timeoutMs = 2000, GC_ERROR expected = GC_ERR_SUCCESS) {
        std::vector<uint8_t> raw(1024);
        size_t size = raw.size();
        EXPECT_EQ(gentl().EventGetData(handle, raw.data(), &size, timeoutMs), expected);
        raw.resize(expected == GC_ERR_SUCCESS ? size : 0);
        return raw;
    }
    // Asks for the length first and then for the bytes. The result leaves out the transport's
    // header, so callers can treat both transports alike from here on.
    std::vector<uint8_t> Value(EVENT_HANDLE handle, const std::vector<uint8_t>& raw) {
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        size_t size = 0;
        EXPECT_EQ(gentl().EventGetDataInfo(handle, raw.data(), raw.size(), EVENT_DATA_VALUE, &type, nullptr, &size),
                  GC_ERR_SUCCESS);
        std::vector<uint8_t> value(size);
        EXPECT_EQ(gentl().EventGetDataInfo(handle, raw.data(), raw.size(), EVENT_DATA_VALUE, &type, value.data(), &size),
                  GC_ERR_SUCCESS);
        return value;
    }
};

TEST_P(Events, ExposureEndAndTestEventsInTheTransportsLayout) {
    const bool gige = std::string(GetParam().kind) == "gev";
    ASSERT_NO_FATAL_FAILURE(OpenCamera(GetParam().kind, GetParam().serial));
    EVENT_HANDLE remoteEvents = Register(EVENT_REMOTE_DEVICE);
    Select("EventSelector", "Test");
    Node("TestEventGenerate").Execute();
    Next(remoteEvents, 100, GC_ERR_TIMEOUT);  // notification is off
    Select("EventNotification", "On");
    Node("TestEventGenerate").Execute();
    std::vector<uint8_t> raw = Next(remoteEvents);
    // The header takes 16 bytes on GigE and 12 on USB3, followed by 8 bytes of event data: 24 or
    // 20 in total. The USB3 size field checked below counts the whole packet, hence 20.
    ASSERT_EQ(raw.size(), (gige ? 16u : 12u) + 8u);
    // The ID sits in bytes 2 and 3 on both transports, but big-endian on GigE and little-endian on
    // USB3: the bytes 0x12 0x34 would mean 0x1234 on the one and 0x3412 on the other.
    const uint16_t id = gige ? static_cast<uint16_t>((raw[2] << 8) | raw[3]) : static_cast<uint16_t>(raw[2] | (raw[3] << 8));
    EXPECT_EQ(id, event::kTest);
    if (!gige) {
        EXPECT_EQ(raw[0] | (raw[1] << 8), 20) << "the size leads the USB3 header";
    }
    uint64_t numeric = 0;
    size_t size = sizeof numeric;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    // The producer's own decoding of the ID must agree with the bytes taken apart by hand above.
    ASSERT_EQ(gentl().EventGetDataInfo(remoteEvents, raw.data(), raw.size(), EVENT_DATA_NUMID, &type, &numeric, &size),
              GC_ERR_SUCCESS);
    EXPECT_EQ(numeric, event::kTest);
    const auto value = Value(remoteEvents, raw);
    map->UpdateEvent(event::kTest, value.data(), value.size());
    EXPECT_GT(Node("EventTestTimestamp").GetIntValue(), 0);

    Select("EventSelector", "ExposureEnd");
    Node("EventNotification").SetCurrentEntryBySymbolic("On");
    Node("Width").SetIntValue(64);
    Node("Height").SetIntValue(16);
    Announce(2);
    QueueAll();
    StartWithEngine();
    BUFFER_HANDLE buffer = Wait();
    ASSERT_NE(buffer, nullptr);
    const uint64_t frameId = FrameId(buffer);
    std::vector<uint8_t> exposure;
    // Events of earlier frames may still be queued ahead of the one wanted. With a frame ID of 3,
    // the events of 1 and 2 are read and dropped and the loop ends at 3; if 3 were missing, it
    // would end at 4 and the comparison below would fail. A missing event ends the loop through
    // the size assertion.
    do {
        exposure = Value(remoteEvents, Next(remoteEvents));
        ASSERT_EQ(exposure.size(), 16u);
        map->UpdateEvent(event::kExposureEnd, exposure.data(), exposure.size());
    } while (static_cast<uint64_t>(Node("EventExposureEndFrameID").GetIntValue()) < frameId);
    EXPECT_EQ(static_cast<uint64_t>(Node("EventExposureEndFrameID").GetIntValue()), frameId);
    EXPECT_EQ(Node("EventExposureEnd").GetIntValue(), event::kExposureEnd);
    StopWithEngine();
    EXPECT_EQ(gentl().GCUnregisterEvent(device, EVENT_REMOTE_DEVICE), GC_ERR_SUCCESS);
}

TEST_P(Events, ValuesTheCameraChangesItselfAreInvalidated) {
    ASSERT_NO_FATAL_FAILURE(OpenCamera(GetParam().kind, GetParam().serial));
    // Registered before the acquisition starts, so the first change the camera makes is not
    // missed.
    EVENT_HANDLE invalidate = Register(EVENT_FEATURE_INVALIDATE);
    // A known starting value, written before automatic exposure takes over; the last check only
    // needs the camera to have moved away from it.
    Node("ExposureTime").SetFloatValue(3000.0);
    Select("ExposureAuto", "Continuous");
    Node("Width").SetIntValue(64);
    Node("Height").SetIntValue(16);
    Announce(1);
    QueueAll();
    StartWithEngine();
    const auto raw = Next(invalidate);
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    char name[64] = {};
    size_t size = sizeof name;
    ASSERT_EQ(gentl().EventGetDataInfo(invalidate, raw.data(), raw.size(), EVENT_DATA_ID, &type, name, &size),
              GC_ERR_SUCCESS);
    EXPECT_STREQ(name, "ExposureTime");
    // Bypass reads the camera itself; a cached read could still return the 3000.0 written above,
    // because this test doesn't pass the invalidation on to the node map.
    EXPECT_NE(Node("ExposureTime").GetFloatValue(genicam::CacheUse::Bypass), 3000.0);
    StopWithEngine();
}

TEST_P(Events, ReconnectEventsOnlyWhileTheSystemAsksForThem) {
    ASSERT_NO_FATAL_FAILURE(OpenCamera(GetParam().kind, GetParam().serial));
    EVENT_HANDLE handle = nullptr;
    const auto custom = static_cast<EVENT_TYPE>(1000);
    // The custom event can't be registered until the system module's switch is on; the same
    // registration succeeds a few lines further down.
    EXPECT_EQ(gentl().GCRegisterEvent(device, custom, &handle), GC_ERR_NOT_IMPLEMENTED);
    // The switch is a feature of the system module, so it needs that module's node map and not the
    // camera's.
    const auto system = LoadNodeMap(gentl(), producer->system);
    genicam::Node* enable = system->FindNode("customReconnectEnable");
    ASSERT_EQ(enable->Type(), genicam::InterfaceType::Boolean);
    enable->SetBoolValue(true);
    handle = Register(custom);

    ASSERT_EQ(gentl().KelvaneSim_SetDeviceLost(GetParam().serial, 1), GC_ERR_SUCCESS);
    const auto lost = Next(handle);
    // The event holds a 4-byte marker, which must not be zero, and then a little-endian 16-bit
    // state: 0 for lost, 1 for back. Six bytes is therefore the least that the reads below need.
    ASSERT_GE(lost.size(), 6u);
    uint32_t marker = 0;
    std::memcpy(&marker, lost.data(), 4);
    EXPECT_NE(marker, 0u);
    EXPECT_EQ(lost[4] | (lost[5] << 8), 0) << "lost";
    ASSERT_EQ(gentl().KelvaneSim_SetDeviceLost(GetParam().serial, 0), GC_ERR_SUCCESS);
    const auto back = Next(handle);
    ASSERT_GE(back.size(), 6u);
    EXPECT_EQ(back[4] | (back[5] << 8), 1) << "back";
    // Unplugging and plugging in again report the same way.
    ASSERT_EQ(gentl().KelvaneSim_UnplugDevice(GetParam().serial), GC_ERR_SUCCESS);
    // Looks at the low byte of the state only. If the event never came the vector is empty, and
    // at() throws, which fails the test instead of reading out of bounds.
    EXPECT_EQ(Next(handle).at(4), 0);
    ASSERT_EQ(gentl().KelvaneSim_PlugDevice(GetParam().serial), GC_ERR_SUCCESS);
    EXPECT_EQ(Next(handle).at(4), 1);

    enable->SetBoolValue(false);
    ASSERT_EQ(gentl().GCUnregisterEvent(device, custom), GC_ERR_SUCCESS);
    // Lost and back once more, now with the switch off and nothing registered, so the stream and
    // device handles go through the loss before they are closed.
    ASSERT_EQ(gentl().KelvaneSim_SetDeviceLost(GetParam().serial, 1), GC_ERR_SUCCESS);
    ASSERT_EQ(gentl().KelvaneSim_SetDeviceLost(GetParam().serial, 0), GC_ERR_SUCCESS);
    // The broken handles still close cleanly.
    EXPECT_EQ(gentl().DSClose(stream), GC_ERR_SUCCESS) << gentl().LastErrorText();
    EXPECT_EQ(gentl().DevClose(device), GC_ERR_SUCCESS) << gentl().LastErrorText();
    stream = nullptr;  // closed here; the producer's closing frees the rest
}

TEST_P(Events, DeviceResetReportsLostAtOnceAndBackWhenFoundAgain) {
    ASSERT_NO_FATAL_FAILURE(OpenCamera(GetParam().kind, GetParam().serial));
    const auto system = LoadNodeMap(gentl(), producer->system);
    system->FindNode("customReconnectEnable")->SetBoolValue(true);
    EVENT_HANDLE handle = Register(static_cast<EVENT_TYPE>(1000));

    Node("DeviceReset").Execute();
    const auto lost = Next(handle);
    ASSERT_GE(lost.size(), 6u);
    uint32_t marker = 0;
    std::memcpy(&marker, lost.data(), 4);
    EXPECT_NE(marker, 0u);
    EXPECT_EQ(lost[4] | (lost[5] << 8), 0) << "lost when the reset starts";
    Next(handle, 50, GC_ERR_TIMEOUT);  // not back before anyone has found it

    // Discovery finds it once it has booted; that is when it is back, reported once.
    std::vector<uint8_t> back;
    // Each attempt refreshes the device lists and then polls briefly for the event. It calls
    // EventGetData directly because a timeout is normal while the camera boots, and Next would
    // record it as a failure. The loop ends at the first event or after 100 attempts.
    for (int attempt = 0; attempt < 100 && back.empty(); ++attempt) {
        for (IF_HANDLE itf : producer->interfaces) {
            bool8_t changed = 0;
            gentl().IFUpdateDeviceList(itf, &changed, 100);
        }
        std::vector<uint8_t> raw(64);
        size_t size = raw.size();
        if (gentl().EventGetData(handle, raw.data(), &size, 20) == GC_ERR_SUCCESS) back.assign(raw.begin(), raw.begin() + size);
    }
    ASSERT_GE(back.size(), 6u) << "never reported back";
    std::memcpy(&marker, back.data(), 4);
    EXPECT_NE(marker, 0u);
    EXPECT_EQ(back[4] | (back[5] << 8), 1) << "back";
    // One more discovery pass with the camera already found: it must not produce a second event.
    for (IF_HANDLE itf : producer->interfaces) {
        bool8_t changed = 0;
        gentl().IFUpdateDeviceList(itf, &changed, 100);
    }
    Next(handle, 50, GC_ERR_TIMEOUT);
    ASSERT_EQ(gentl().GCUnregisterEvent(device, static_cast<EVENT_TYPE>(1000)), GC_ERR_SUCCESS);
}

TEST_P(Events, DeviceResetIsSilentWhileTheSystemDoesNotAskForReconnectEvents) {
    ASSERT_NO_FATAL_FAILURE(OpenCamera(GetParam().kind, GetParam().serial));
    const auto system = LoadNodeMap(gentl(), producer->system);
    genicam::Node* enable = system->FindNode("customReconnectEnable");
    enable->SetBoolValue(true);
    // Registration is refused while the switch is off, so it is turned on just for this call. With
    // it off again the handle stays registered, and the silence below comes from the switch and
    // not from a missing registration.
    EVENT_HANDLE handle = Register(static_cast<EVENT_TYPE>(1000));
    enable->SetBoolValue(false);
    Node("DeviceReset").Execute();
    Next(handle, 400, GC_ERR_TIMEOUT);
    for (IF_HANDLE itf : producer->interfaces) {
        bool8_t changed = 0;
        gentl().IFUpdateDeviceList(itf, &changed, 100);
    }
    // The first timeout covers the loss at the reset; this one covers a report of the return,
    // which discovery would trigger.
    Next(handle, 50, GC_ERR_TIMEOUT);
    ASSERT_EQ(gentl().GCUnregisterEvent(device, static_cast<EVENT_TYPE>(1000)), GC_ERR_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(BothTransports, Events,
                         ::testing::Values(Camera{"gev", "40001001"}, Camera{"u3v", "50002001"}),
                         [](const auto& info) { return std::string(info.param.kind); });

}  // namespace
}  // namespace ksim_test
