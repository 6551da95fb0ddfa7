// Data streams: delivery, frame IDs and underruns, waits, flushing and the parameter lock.

#include "stream_fixture.h"

#include <atomic>
#include <cmath>
#include <chrono>
#include <thread>

namespace ksim_test {
namespace {

using namespace ksim::remote;

class Stream : public StreamFixture {};

TEST_F(Stream, PromptRequeuingDeliversEveryFrameInOrder) {
    Open("gev", "40001001");
    SetSize(320, 240);
    SetRate(100);
    Announce(10);
    QueueAll();
    Start();
    constexpr uint64_t kFrames = 300;
    for (uint64_t expected = 1; expected <= kFrames; ++expected) {
        BUFFER_HANDLE buffer = Wait();
        ASSERT_NE(buffer, nullptr);
        ASSERT_EQ(FrameId(buffer), expected) << "no frame-ID gap while the consumer keeps up";
        if (expected == 1) {
            EXPECT_EQ(gentl().BufferValue<size_t>(stream, buffer, BUFFER_INFO_WIDTH), 320u);
            EXPECT_EQ(gentl().BufferValue<size_t>(stream, buffer, BUFFER_INFO_HEIGHT), 240u);
            EXPECT_EQ(gentl().BufferValue<uint64_t>(stream, buffer, BUFFER_INFO_PIXELFORMAT), 0x01080009u);  // BayerRG8
            EXPECT_EQ(gentl().BufferValue<size_t>(stream, buffer, BUFFER_INFO_SIZE_FILLED), 320u * 240u);
            EXPECT_EQ(gentl().BufferValue<size_t>(stream, buffer, BUFFER_INFO_IMAGEOFFSET), 0u);
            EXPECT_EQ(gentl().BufferValue<size_t>(stream, buffer, BUFFER_INFO_PAYLOADTYPE), size_t{PAYLOAD_TYPE_IMAGE});
            EXPECT_EQ(gentl().BufferValue<bool8_t>(stream, buffer, BUFFER_INFO_IMAGEPRESENT), 1);
            EXPECT_EQ(gentl().BufferValue<bool8_t>(stream, buffer, BUFFER_INFO_IS_INCOMPLETE), 0);
            EXPECT_EQ(gentl().BufferValue<bool8_t>(stream, buffer, BUFFER_INFO_IS_QUEUED), 0);
            EXPECT_EQ(gentl().BufferValue<bool8_t>(stream, buffer, BUFFER_INFO_CONTAINS_CHUNKDATA), 0);
            EXPECT_EQ(gentl().BufferValue<uint64_t>(stream, buffer, BUFFER_INFO_CHUNKLAYOUTID), 0u);
            EXPECT_NE(gentl().BufferValue<void*>(stream, buffer, BUFFER_INFO_BASE), nullptr);
            EXPECT_EQ(gentl().BufferValue<void*>(stream, buffer, BUFFER_INFO_USER_PTR), reinterpret_cast<void*>(1));
            EXPECT_GT(gentl().BufferValue<uint64_t>(stream, buffer, BUFFER_INFO_TIMESTAMP), 0u);
        }
        ASSERT_EQ(gentl().DSQueueBuffer(stream, buffer), GC_ERR_SUCCESS);
    }
    EXPECT_EQ(gentl().StreamValue<uint64_t>(stream, STREAM_INFO_NUM_UNDERRUN), 0u);
    EXPECT_GE(gentl().StreamValue<uint64_t>(stream, STREAM_INFO_NUM_DELIVERED), kFrames);
    EXPECT_GE(gentl().StreamValue<uint64_t>(stream, STREAM_INFO_NUM_STARTED), kFrames);
    EXPECT_EQ(gentl().StreamValue<bool8_t>(stream, STREAM_INFO_IS_GRABBING), 1);
    Stop();
    EXPECT_EQ(gentl().StreamValue<bool8_t>(stream, STREAM_INFO_IS_GRABBING), 0);
}

TEST_F(Stream, FramesWithoutQueuedBuffersLeaveGapsAndCountAsUnderruns) {
    Open("u3v", "50002001");
    SetSize(160, 120);
    SetRate(200);
    Announce(2);
    QueueAll();
    Start();
    BUFFER_HANDLE first = Wait();
    BUFFER_HANDLE second = Wait();
    ASSERT_NE(second, nullptr);
    const uint64_t lastId = FrameId(second);
    // Nothing queued for a while: the camera's frames have nowhere to go.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const uint64_t underruns = gentl().StreamValue<uint64_t>(stream, STREAM_INFO_NUM_UNDERRUN);
    EXPECT_GT(underruns, 0u);
    EXPECT_EQ(gentl().DSQueueBuffer(stream, first), GC_ERR_SUCCESS);
    BUFFER_HANDLE next = Wait();
    ASSERT_NE(next, nullptr);
    EXPECT_GT(FrameId(next), lastId + 1) << "a lost frame leaves a frame-ID gap";
    EXPECT_GE(gentl().StreamValue<uint64_t>(stream, STREAM_INFO_NUM_UNDERRUN), underruns);
    // The stream's description counts the same losses.
    EXPECT_GE(gentl().ReadInt(stream, 0x0050, 8), static_cast<int64_t>(underruns));
    Stop();
}

TEST_F(Stream, WaitsEndByTimeoutKillAndStop) {
    Open("gev", "40001002");
    Announce(2);
    QueueAll();
    ASSERT_EQ(gentl().DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
    // The camera is not acquiring, so no buffer ever arrives.
    Wait(30, GC_ERR_TIMEOUT);

    // A kill before the wait ends the next wait; one kill ends one wait.
    ASSERT_EQ(gentl().EventKill(event), GC_ERR_SUCCESS);
    Wait(GENTL_INFINITE, GC_ERR_ABORT);
    Wait(10, GC_ERR_TIMEOUT);

    // Kill and stop from another thread end a wait that is already pending.
    for (const char* how : {"kill", "stop"}) {
        SCOPED_TRACE(how);
        std::atomic<GC_ERROR> result{GC_ERR_SUCCESS};
        std::atomic<bool> entered{false};
        std::thread waiter([&] {
            EVENT_NEW_BUFFER_DATA data{};
            size_t size = sizeof data;
            entered = true;
            result = gentl().EventGetData(event, &data, &size, GENTL_INFINITE);
        });
        while (!entered) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let it reach the wait
        if (std::string(how) == "kill") {
            EXPECT_EQ(gentl().EventKill(event), GC_ERR_SUCCESS);
        } else {
            EXPECT_EQ(gentl().DSStopAcquisition(stream, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
        }
        waiter.join();
        EXPECT_EQ(result.load(), GC_ERR_ABORT);
    }
    EXPECT_EQ(gentl().DSStopAcquisition(stream, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_RESOURCE_IN_USE);
}

TEST_F(Stream, FlushModesMoveBuffersBetweenQueues) {
    Open("gev", "40001002");
    Announce(4);
    ASSERT_EQ(gentl().DSQueueBuffer(stream, buffers[0]), GC_ERR_SUCCESS);
    ASSERT_EQ(gentl().DSQueueBuffer(stream, buffers[1]), GC_ERR_SUCCESS);
    EXPECT_EQ(gentl().DSQueueBuffer(stream, buffers[1]), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(gentl().DSRevokeBuffer(stream, buffers[0], nullptr, nullptr), GC_ERR_RESOURCE_IN_USE);

    struct Step {
        ACQ_QUEUE_TYPE operation;
        size_t queued;
        size_t awaiting;
    };
    const Step steps[] = {
        {ACQ_QUEUE_INPUT_TO_OUTPUT, 0, 2},   {ACQ_QUEUE_UNQUEUED_TO_INPUT, 2, 2}, {ACQ_QUEUE_OUTPUT_DISCARD, 2, 0},
        {ACQ_QUEUE_ALL_TO_INPUT, 4, 0},      {ACQ_QUEUE_ALL_DISCARD, 0, 0},       {ACQ_QUEUE_UNQUEUED_TO_INPUT, 4, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.operation);
        ASSERT_EQ(gentl().DSFlushQueue(stream, step.operation), GC_ERR_SUCCESS);
        EXPECT_EQ(gentl().StreamValue<size_t>(stream, STREAM_INFO_NUM_QUEUED), step.queued);
        EXPECT_EQ(gentl().StreamValue<size_t>(stream, STREAM_INFO_NUM_AWAIT_DELIVERY), step.awaiting);
    }
    EXPECT_EQ(gentl().DSFlushQueue(stream, 99), GC_ERR_INVALID_PARAMETER);

    // A buffer flushed to the output arrives as an empty delivery.
    ASSERT_EQ(gentl().DSFlushQueue(stream, ACQ_QUEUE_INPUT_TO_OUTPUT), GC_ERR_SUCCESS);
    BUFFER_HANDLE delivered = Wait(100);
    ASSERT_NE(delivered, nullptr);
    EXPECT_EQ(gentl().BufferValue<bool8_t>(stream, delivered, BUFFER_INFO_NEW_DATA), 0);
    EXPECT_EQ(gentl().BufferValue<bool8_t>(stream, delivered, BUFFER_INFO_IMAGEPRESENT), 0);

    // Announcing: own memory, and the index list.
    std::vector<uint8_t> memory(1024);
    BUFFER_HANDLE own = nullptr;
    ASSERT_EQ(gentl().DSAnnounceBuffer(stream, memory.data(), memory.size(), nullptr, &own), GC_ERR_SUCCESS);
    EXPECT_EQ(gentl().DSAnnounceBuffer(stream, memory.data(), memory.size(), nullptr, &own), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(gentl().StreamValue<size_t>(stream, STREAM_INFO_NUM_ANNOUNCED), 5u);
    BUFFER_HANDLE byIndex = nullptr;
    ASSERT_EQ(gentl().DSGetBufferID(stream, 4, &byIndex), GC_ERR_SUCCESS);
    EXPECT_EQ(byIndex, own);
    EXPECT_EQ(gentl().DSGetBufferID(stream, 5, &byIndex), GC_ERR_INVALID_INDEX);
    void* base = nullptr;
    ASSERT_EQ(gentl().DSFlushQueue(stream, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
    ASSERT_EQ(gentl().DSRevokeBuffer(stream, own, &base, nullptr), GC_ERR_SUCCESS);
    EXPECT_EQ(base, memory.data());
    EXPECT_EQ(gentl().DSQueueBuffer(stream, own), GC_ERR_INVALID_HANDLE) << "a revoked buffer is gone";
}

TEST_F(Stream, LockedParametersAndPayloadSize) {
    Open("gev", "40001001");
    SetSize(640, 480);
    EXPECT_EQ(PayloadSize(), 640u * 480u);
    ASSERT_EQ(gentl().WriteInt(remote, kPixelFormat, 0x01100011), GC_ERR_SUCCESS);  // BayerRG12
    EXPECT_EQ(PayloadSize(), 640u * 480u * 2);
    ASSERT_EQ(gentl().WriteInt(remote, kPixelFormat, 0x010C0059), GC_ERR_SUCCESS);  // BayerRG12p
    EXPECT_EQ(PayloadSize(), 640u * 480u * 3 / 2);

    ASSERT_EQ(gentl().WriteInt(remote, kTLParamsLocked, 1), GC_ERR_SUCCESS);
    EXPECT_EQ(gentl().WriteInt(remote, kWidth, 320), GC_ERR_ACCESS_DENIED);
    EXPECT_EQ(gentl().WriteInt(remote, kHeight, 240), GC_ERR_ACCESS_DENIED);
    EXPECT_EQ(gentl().WriteInt(remote, kPixelFormat, 0x01080001), GC_ERR_ACCESS_DENIED);
    EXPECT_EQ(gentl().WriteInt(remote, kAcquisitionMode, kSingleFrame), GC_ERR_ACCESS_DENIED);
    EXPECT_EQ(gentl().WriteFloat(remote, kExposureTime, 5000), GC_ERR_SUCCESS) << "exposure is never locked";
    ASSERT_EQ(gentl().WriteInt(remote, kTLParamsLocked, 0), GC_ERR_SUCCESS);
    EXPECT_EQ(gentl().WriteInt(remote, kWidth, 320), GC_ERR_SUCCESS);

    // Values outside the features' ranges are refused and leave the old value.
    struct Bad {
        uint64_t address;
        int64_t value;
    };
    for (const Bad& bad : {Bad{kWidth, 324}, Bad{kWidth, 0}, Bad{kWidth, 100000}, Bad{kOffsetX, 3},
                           Bad{kPixelFormat, 0x12345678}, Bad{kTLParamsLocked, 2}, Bad{kAcquisitionMode, 7}}) {
        const int64_t before = gentl().ReadInt(remote, bad.address);
        EXPECT_EQ(gentl().WriteInt(remote, bad.address, bad.value), GC_ERR_INVALID_VALUE) << std::hex << bad.address;
        EXPECT_EQ(gentl().ReadInt(remote, bad.address), before);
    }
    EXPECT_EQ(gentl().WriteFloat(remote, kGain, 0.5), GC_ERR_INVALID_VALUE) << "gain is linear, at least 1.0";
    EXPECT_EQ(gentl().WriteFloat(remote, kExposureTime, std::nan("")), GC_ERR_INVALID_VALUE);
}

TEST_F(Stream, ImageOffsetOptionAndTooSmallBuffers) {
    Open("u3v", "9", "[camera]\nvendor = Vyn\nmodel = VU-64M\nserial = 9\nwidth = 64\nheight = 16\n"
                     "pixel_format = Mono8\nframe_rate = 200\nimage_offset = 32\n");
    EXPECT_EQ(PayloadSize(), 32u + 64u * 16u);
    Announce(1);
    Announce(1, 32 + 64 * 4);  // room for the first four lines only
    QueueAll();
    Start();
    BUFFER_HANDLE full = Wait();
    ASSERT_EQ(full, buffers[0]);
    EXPECT_EQ(gentl().BufferValue<size_t>(stream, full, BUFFER_INFO_IMAGEOFFSET), 32u);
    EXPECT_EQ(gentl().BufferValue<size_t>(stream, full, BUFFER_INFO_SIZE_FILLED), 32u + 64u * 16u);
    BUFFER_HANDLE partial = Wait();
    ASSERT_EQ(partial, buffers[1]);
    EXPECT_EQ(gentl().BufferValue<bool8_t>(stream, partial, BUFFER_INFO_IS_INCOMPLETE), 1);
    EXPECT_EQ(gentl().BufferValue<bool8_t>(stream, partial, BUFFER_INFO_DATA_LARGER_THAN_BUFFER), 1);
    EXPECT_EQ(gentl().BufferValue<size_t>(stream, partial, BUFFER_INFO_DELIVERED_IMAGEHEIGHT), 4u);
    Stop();
}

TEST_F(Stream, BufferRequestsBeyondAnyPayloadOfTheStreamAreRefused) {
    Open("u3v", "9", "[camera]\nvendor = Vyn\nmodel = VU-64M\nserial = 9\nwidth = 64\nheight = 16\n"
                     "pixel_format = Mono8\n");
    for (const size_t size : {SIZE_MAX, SIZE_MAX / 2, size_t{1} << 40, size_t{64} << 20}) {
        SCOPED_TRACE(size);
        BUFFER_HANDLE buffer = nullptr;
        EXPECT_EQ(gentl().DSAllocAndAnnounceBuffer(stream, size, nullptr, &buffer), GC_ERR_INVALID_PARAMETER);
        EXPECT_NE(gentl().LastErrorText().find("larger than any payload"), std::string::npos)
            << gentl().LastErrorText();
        EXPECT_EQ(buffer, nullptr);
    }
    // Room beyond the payload now is fine: another pixel format or chunks may need it.
    Announce(1, PayloadSize() * 8);
    EXPECT_EQ(gentl().StreamValue<size_t>(stream, STREAM_INFO_NUM_ANNOUNCED), 1u);
}

TEST_F(Stream, SingleFrameAndCountedAcquisitionsEndByThemselves) {
    Open("gev", "40001002");
    SetSize(64, 16);
    SetRate(500);
    Announce(4);
    QueueAll();
    ASSERT_EQ(gentl().WriteInt(remote, kAcquisitionMode, kSingleFrame), GC_ERR_SUCCESS);
    Start();
    ASSERT_NE(Wait(), nullptr);
    Wait(100, GC_ERR_TIMEOUT);
    Stop();

    // The stream's own count: three buffers, then the stream stops grabbing.
    ASSERT_EQ(gentl().WriteInt(remote, kAcquisitionMode, kContinuous), GC_ERR_SUCCESS);
    ASSERT_EQ(gentl().DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, 3), GC_ERR_SUCCESS);
    ASSERT_EQ(gentl().WriteInt(remote, kAcquisitionStart, 1), GC_ERR_SUCCESS);
    for (int i = 0; i < 3; ++i) ASSERT_NE(Wait(), nullptr);
    Wait(100, GC_ERR_TIMEOUT);
    EXPECT_EQ(gentl().StreamValue<bool8_t>(stream, STREAM_INFO_IS_GRABBING), 0);
    EXPECT_EQ(gentl().DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, 0), GC_ERR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace ksim_test

namespace ksim_test {
namespace {

// A consumer that ends without closing anything leaves the producer's threads running at
// exit; the process must still end cleanly.
TEST(StreamExit, ProcessMayEndWhileStreaming) {
    EXPECT_EXIT(
        {
            OpenProducer producer("gev");
            DEV_HANDLE device = producer.OpenDevice("40001002");
            PORT_HANDLE remote = nullptr;
            DS_HANDLE stream = nullptr;
            producer.gentl.DevGetPort(device, &remote);
            producer.gentl.DevOpenDataStream(device, "Stream0", &stream);
            producer.gentl.WriteFloat(remote, ksim::remote::kAcquisitionFrameRate, 1000);
            for (int i = 0; i < 4; ++i) {
                BUFFER_HANDLE buffer = nullptr;
                producer.gentl.DSAllocAndAnnounceBuffer(stream, 1280 * 1024, nullptr, &buffer);
                producer.gentl.DSQueueBuffer(stream, buffer);
            }
            producer.gentl.DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE);
            producer.gentl.WriteInt(remote, ksim::remote::kAcquisitionStart, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ksim_test

namespace ksim_test {
namespace {

// Events of the other types: registered on the modules that fire them, waited on, killed,
// and ended when their module closes.
TEST(ModuleEvents, WaitKillAndEndWithTheirModule) {
    OpenProducer producer("gev");
    ASSERT_TRUE(producer.ok);
    GenTL& gentl = producer.gentl;
    DEV_HANDLE device = producer.OpenDevice("40001002");
    ASSERT_NE(device, nullptr);

    EVENT_HANDLE remoteEvents = nullptr;
    ASSERT_EQ(gentl.GCRegisterEvent(device, EVENT_REMOTE_DEVICE, &remoteEvents), GC_ERR_SUCCESS);
    EVENT_HANDLE other = nullptr;
    EXPECT_EQ(gentl.GCRegisterEvent(device, EVENT_REMOTE_DEVICE, &other), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(gentl.GCRegisterEvent(device, EVENT_NEW_BUFFER, &other), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(gentl.GCRegisterEvent(producer.system, EVENT_REMOTE_DEVICE, &other), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(gentl.GCRegisterEvent(producer.system, 4711, &other), GC_ERR_NOT_IMPLEMENTED);
    EVENT_HANDLE systemErrors = nullptr;
    ASSERT_EQ(gentl.GCRegisterEvent(producer.system, EVENT_ERROR, &systemErrors), GC_ERR_SUCCESS);

    int32_t type = -1;
    size_t size = sizeof type;
    INFO_DATATYPE infoType;
    ASSERT_EQ(gentl.EventGetInfo(remoteEvents, EVENT_EVENT_TYPE, &infoType, &type, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(type, EVENT_REMOTE_DEVICE);
    uint8_t data[1024];
    size = sizeof data;
    EXPECT_EQ(gentl.EventGetData(remoteEvents, data, &size, 20), GC_ERR_TIMEOUT);
    ASSERT_EQ(gentl.EventKill(remoteEvents), GC_ERR_SUCCESS);
    size = sizeof data;
    EXPECT_EQ(gentl.EventGetData(remoteEvents, data, &size, GENTL_INFINITE), GC_ERR_ABORT);

    // Closing the device ends a pending wait and takes the registration with it.
    std::atomic<bool> entered{false};
    std::atomic<GC_ERROR> result{GC_ERR_SUCCESS};
    std::thread waiter([&] {
        uint8_t buffer[1024];
        size_t bufferSize = sizeof buffer;
        entered = true;
        result = gentl.EventGetData(remoteEvents, buffer, &bufferSize, GENTL_INFINITE);
    });
    while (!entered) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_EQ(gentl.DevClose(device), GC_ERR_SUCCESS);
    waiter.join();
    EXPECT_EQ(result.load(), GC_ERR_ABORT);
    EXPECT_EQ(gentl.EventKill(remoteEvents), GC_ERR_INVALID_HANDLE);

    EXPECT_EQ(gentl.GCUnregisterEvent(producer.system, EVENT_ERROR), GC_ERR_SUCCESS);
    EXPECT_EQ(gentl.GCUnregisterEvent(producer.system, EVENT_ERROR), GC_ERR_NOT_AVAILABLE);
    EXPECT_EQ(gentl.EventFlush(systemErrors), GC_ERR_INVALID_HANDLE);
}

}  // namespace
}  // namespace ksim_test
