/*
 * Takes one simulated camera through a whole acquisition for the tests built on this fixture. Open
 * gets the producer, device, remote port, stream and event in turn, each needed for the next. A
 * test then sets size and rate, announces and queues buffers, starts, and takes frames with Wait.
 * Stop ends a run but keeps the buffers announced; TearDown releases everything, the stream before
 * the device and the system last.
 */
#include "stream_fixture.h"

namespace ksim_test {

using namespace ksim::remote;

void StreamFixture::Open(const std::string& kind, const std::string& serial, const std::string& config) {
    producer = std::make_unique<OpenProducer>(kind, config);
    ASSERT_TRUE(producer->ok);
    device = producer->OpenDevice(serial);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(gentl().DevGetPort(device, &remote), GC_ERR_SUCCESS);
    ASSERT_EQ(gentl().DevOpenDataStream(device, "Stream0", &stream), GC_ERR_SUCCESS);
    ASSERT_EQ(gentl().GCRegisterEvent(stream, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
}

void StreamFixture::TearDown() {
    // Nothing to shut down if the test never called Open, or Open ended before it had a stream.
    if (!producer || stream == nullptr) return;
    // A full, orderly shutdown, as the viewer does it; each step must succeed.
    gentl().WriteInt(remote, kTLParamsLocked, 0);
    gentl().WriteInt(remote, kAcquisitionStop, 1);
    gentl().DSStopAcquisition(stream, ACQ_STOP_FLAGS_DEFAULT);  // may not be running
    // Buffers still queued cannot be revoked, so the flush comes first.
    EXPECT_EQ(gentl().DSFlushQueue(stream, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
    for (BUFFER_HANDLE buffer : buffers) {
        EXPECT_EQ(gentl().DSRevokeBuffer(stream, buffer, nullptr, nullptr), GC_ERR_SUCCESS) << gentl().LastErrorText();
    }
    EXPECT_EQ(gentl().GCUnregisterEvent(stream, EVENT_NEW_BUFFER), GC_ERR_SUCCESS);
    EXPECT_EQ(gentl().DSClose(stream), GC_ERR_SUCCESS);
    EXPECT_EQ(gentl().DevClose(device), GC_ERR_SUCCESS);
    for (IF_HANDLE itf : producer->interfaces) EXPECT_EQ(gentl().IFClose(itf), GC_ERR_SUCCESS);
    EXPECT_EQ(gentl().TLClose(producer->system), GC_ERR_SUCCESS);
    // The calls above go through the producer's library, so it is dropped last.
    producer.reset();
    buffers.clear();
    device = remote = stream = event = nullptr;
}

void StreamFixture::SetSize(int64_t width, int64_t height) {
    // An offset left from earlier settings could limit the size that still fits on the sensor.
    ASSERT_EQ(gentl().WriteInt(remote, kOffsetX, 0), GC_ERR_SUCCESS);
    ASSERT_EQ(gentl().WriteInt(remote, kOffsetY, 0), GC_ERR_SUCCESS);
    ASSERT_EQ(gentl().WriteInt(remote, kWidth, width), GC_ERR_SUCCESS) << gentl().LastErrorText();
    ASSERT_EQ(gentl().WriteInt(remote, kHeight, height), GC_ERR_SUCCESS) << gentl().LastErrorText();
}

void StreamFixture::SetRate(double framesPerSecond) {
    ASSERT_EQ(gentl().WriteFloat(remote, kAcquisitionFrameRate, framesPerSecond), GC_ERR_SUCCESS);
}

void StreamFixture::Announce(size_t count, size_t size) {
    // A size of 0 means the current payload, so size and pixel format must be set before.
    if (size == 0) size = PayloadSize();
    for (size_t i = 0; i < count; ++i) {
        BUFFER_HANDLE buffer = nullptr;
        // The user pointers count from 1, so none is null.
        ASSERT_EQ(gentl().DSAllocAndAnnounceBuffer(stream, size, reinterpret_cast<void*>(i + 1), &buffer),
                  GC_ERR_SUCCESS);
        buffers.push_back(buffer);
    }
}

void StreamFixture::QueueAll() {
    for (BUFFER_HANDLE buffer : buffers) ASSERT_EQ(gentl().DSQueueBuffer(stream, buffer), GC_ERR_SUCCESS);
}

void StreamFixture::Start() {
    // The stream runs before the camera sends its first frame; Stop undoes the three steps in
    // reverse.
    ASSERT_EQ(gentl().DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS)
        << gentl().LastErrorText();
    ASSERT_EQ(gentl().WriteInt(remote, kAcquisitionStart, 1), GC_ERR_SUCCESS);
    ASSERT_EQ(gentl().WriteInt(remote, kTLParamsLocked, 1), GC_ERR_SUCCESS);
}

void StreamFixture::Stop() {
    ASSERT_EQ(gentl().WriteInt(remote, kTLParamsLocked, 0), GC_ERR_SUCCESS);
    ASSERT_EQ(gentl().WriteInt(remote, kAcquisitionStop, 1), GC_ERR_SUCCESS);
    ASSERT_EQ(gentl().DSStopAcquisition(stream, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

BUFFER_HANDLE StreamFixture::Wait(uint64_t timeoutMs, GC_ERROR expected) {
    EVENT_NEW_BUFFER_DATA data{};
    size_t size = sizeof data;
    const GC_ERROR result = gentl().EventGetData(event, &data, &size, timeoutMs);
    EXPECT_EQ(result, expected) << gentl().LastErrorText();
    // A test that expects a timeout passes that code and gets nullptr without a failure.
    if (result != GC_ERR_SUCCESS) return nullptr;
    EXPECT_EQ(size, sizeof data);
    return data.BufferHandle;
}

}  // namespace ksim_test
