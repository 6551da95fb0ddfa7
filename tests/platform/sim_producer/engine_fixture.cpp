/*
 * Connects the GenICam node map engine to a simulated camera, so that tests can work with features
 * by name. Node accesses go through a port adapter that turns them into GenTL port calls and turns
 * GenTL error codes into exceptions. The fixture keeps the device, stream, event and node map
 * together; they all depend on the open device and have to be replaced together when it restarts.
 * Starting and stopping pair the host's stream with the camera's own commands in a fixed order.
 */
#include "engine_fixture.h"

#include <chrono>
#include <thread>

namespace ksim_test {

// The engine expects failure as an exception, so every error code becomes a Generic error with the
// producer's text.
void GenTLPort::Read(std::uint64_t address, void* data, std::size_t length) {
    size_t size = length;
    const GC_ERROR result = gentl_.GCReadPort(port_, address, data, &size);
    if (result != GC_ERR_SUCCESS) throw genicam::Error(genicam::ErrorKind::Generic, gentl_.LastErrorText());
}

void GenTLPort::Write(std::uint64_t address, const void* data, std::size_t length) {
    size_t size = length;
    const GC_ERROR result = gentl_.GCWritePort(port_, address, data, &size);
    // Refused access and bad values keep their own error kinds so that tests can tell them apart.
    // The text is fetched directly after the failed call, before another call can replace it.
    if (result == GC_ERR_ACCESS_DENIED) throw genicam::Error(genicam::ErrorKind::AccessDenied, gentl_.LastErrorText());
    if (result == GC_ERR_INVALID_VALUE) throw genicam::Error(genicam::ErrorKind::OutOfRange, gentl_.LastErrorText());
    if (result != GC_ERR_SUCCESS) throw genicam::Error(genicam::ErrorKind::Generic, gentl_.LastErrorText());
}

std::shared_ptr<genicam::NodeMap> LoadNodeMap(GenTL& gentl, PORT_HANDLE port) {
    const std::string xml = gentl.Description(port);
    return genicam::NodeMap::FromXml(xml, std::make_shared<GenTLPort>(gentl, port));
}

void EngineFixture::OpenCamera(const std::string& kind, const std::string& serial, const std::string& config) {
    // A fatal failure inside Open ends only Open, so it has to be passed on here before the remote
    // port is used.
    ASSERT_NO_FATAL_FAILURE(Open(kind, serial, config));
    ASSERT_NO_THROW(map = LoadNodeMap(gentl(), remote));
}

void EngineFixture::StartWithEngine() {
    // The host's stream starts before the camera, so it is ready for the first frame. The stop
    // goes the other way and unlocks the parameters first.
    ASSERT_EQ(gentl().DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
    Node("AcquisitionStart").Execute();
    Node("TLParamsLocked").SetIntValue(1);
}

void EngineFixture::StopWithEngine() {
    Node("TLParamsLocked").SetIntValue(0);
    Node("AcquisitionStop").Execute();
    ASSERT_EQ(gentl().DSStopAcquisition(stream, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    // Discarding everything leaves the buffers announced but no longer queued, which is why Grab
    // queues them again each time.
    ASSERT_EQ(gentl().DSFlushQueue(stream, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
}

void EngineFixture::ReopenAfterRestart(const std::string& deviceId) {
    // "GEV-777" gives "777". Without a dash, npos + 1 wraps to 0 and the whole ID is kept.
    const std::string serial = deviceId.substr(deviceId.find('-') + 1);
    // The results of this teardown are ignored, because the restarted camera may already have made
    // the old handles useless.
    for (BUFFER_HANDLE buffer : buffers) gentl().DSRevokeBuffer(stream, buffer, nullptr, nullptr);
    buffers.clear();
    gentl().GCUnregisterEvent(stream, EVENT_NEW_BUFFER);
    gentl().DSClose(stream);
    gentl().DevClose(device);
    stream = nullptr;
    device = nullptr;
    IF_HANDLE itf = producer->interfaces.front();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    DEV_HANDLE reopened = nullptr;
    while (reopened == nullptr && std::chrono::steady_clock::now() < deadline) {
        bool8_t changed = 0;
        gentl().IFUpdateDeviceList(itf, &changed, 100);
        if (gentl().IFOpenDevice(itf, deviceId.c_str(), DEVICE_ACCESS_CONTROL, &reopened) != GC_ERR_SUCCESS) {
            // The loop ends on a non-null handle, so a failed attempt must not leave anything in
            // it.
            reopened = nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ASSERT_NE(reopened, nullptr) << serial << " did not come back";
    device = reopened;
    ASSERT_EQ(gentl().DevGetPort(device, &remote), GC_ERR_SUCCESS);
    ASSERT_EQ(gentl().DevOpenDataStream(device, "Stream0", &stream), GC_ERR_SUCCESS);
    ASSERT_EQ(gentl().GCRegisterEvent(stream, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
    // The old map holds a port on the closed device, so a new one is needed.
    ASSERT_NO_THROW(map = LoadNodeMap(gentl(), remote));
}

std::vector<uint8_t> EngineFixture::Grab() {
    if (buffers.empty()) Announce(2);
    for (BUFFER_HANDLE buffer : buffers) gentl().DSQueueBuffer(stream, buffer);  // some are queued already
    StartWithEngine();
    std::vector<uint8_t> image;
    // If no buffer arrives, the image stays empty. The pixels are copied out before the stop
    // discards the queue.
    if (BUFFER_HANDLE buffer = Wait()) {
        const auto* base = gentl().BufferValue<uint8_t*>(stream, buffer, BUFFER_INFO_BASE);
        const size_t filled = gentl().BufferValue<size_t>(stream, buffer, BUFFER_INFO_SIZE_FILLED);
        image.assign(base, base + filled);
    }
    StopWithEngine();
    return image;
}

ChannelMeans MeansOfRgb8(const std::vector<uint8_t>& image) {
    ChannelMeans means;
    // Leftover bytes are ignored, so 7 bytes count as 2 pixels. For the bytes 10, 20, 30, 30, 40,
    // 50 the means are red 20, green 30 and blue 40.
    const size_t pixels = image.size() / 3;
    if (pixels == 0) return means;
    for (size_t i = 0; i < pixels; ++i) {
        means.red += image[3 * i];
        means.green += image[3 * i + 1];
        means.blue += image[3 * i + 2];
    }
    means.red /= pixels;
    means.green /= pixels;
    means.blue /= pixels;
    return means;
}

}  // namespace ksim_test
