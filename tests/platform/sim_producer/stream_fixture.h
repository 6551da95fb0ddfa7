#pragma once
// An open camera with its data stream, buffers and new-buffer event, as most stream tests need.

#include "gentl_library.h"

#include <remote_registers.h>

#include <memory>

namespace ksim_test {

class StreamFixture : public ::testing::Test {
protected:
    // Opens the camera with this serial on the named producer and prepares its stream.
    void Open(const std::string& kind, const std::string& serial, const std::string& config = {});
    void TearDown() override;

    void SetSize(int64_t width, int64_t height);
    void SetRate(double framesPerSecond);
    void Announce(size_t count, size_t size = 0);  // 0: the payload size
    void QueueAll();
    void Start();  // stream first, then the camera, then lock the parameters
    void Stop();   // the reverse
    // Waits for the next buffer; null when the wait fails with the expected error.
    BUFFER_HANDLE Wait(uint64_t timeoutMs = 2000, GC_ERROR expected = GC_ERR_SUCCESS);
    uint64_t FrameId(BUFFER_HANDLE buffer) { return gentl().BufferValue<uint64_t>(stream, buffer, BUFFER_INFO_FRAMEID); }
    size_t PayloadSize() { return static_cast<size_t>(gentl().ReadInt(remote, ksim::remote::kPayloadSize, 8)); }

    GenTL& gentl() { return producer->gentl; }

    std::unique_ptr<OpenProducer> producer;
    DEV_HANDLE device = nullptr;
    PORT_HANDLE remote = nullptr;
    DS_HANDLE stream = nullptr;
    EVENT_HANDLE event = nullptr;
    std::vector<BUFFER_HANDLE> buffers;
};

}  // namespace ksim_test
