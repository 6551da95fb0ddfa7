#pragma once
// A data stream with its announced buffers, input pool, output queue and new-buffer event.

#include "module_events.h"
#include "producer.h"

#include <condition_variable>
#include <deque>
#include <thread>

namespace ksim {

struct BufferObject : Object {
    BufferObject() : Object(Kind::Buffer) {}
    enum class State { Unqueued, Queued, Filling, Output };

    StreamModule* stream = nullptr;
    uint8_t* base = nullptr;
    size_t size = 0;
    void* userPtr = nullptr;
    std::unique_ptr<uint8_t[]> owned;  // DSAllocAndAnnounceBuffer
    State state = State::Unqueued;

    // Facts of the last fill; written under the stream's mutex only.
    struct Facts {
        bool newData = false;
        bool incomplete = false;
        bool dataLargerThanBuffer = false;
        size_t sizeFilled = 0;
        size_t dataSize = 0;
        size_t deliveredHeight = 0;
        uint64_t frameId = 0;
        uint64_t timestampNs = 0;
        FrameParams params;
        uint32_t imageOffset = 0;
        bool chunkMode = false;  // payload of chunks, the image the first
        uint64_t chunkLayoutId = 0;
        uint16_t leaderStatus = 0;
        uint16_t trailerStatus = 0;
        int32_t leaderStatusType = INFO_DATATYPE_UINT16;
        int32_t trailerStatusType = INFO_DATATYPE_UINT16;
    } facts;
};

class StreamModule : public PortModule {
public:
    StreamModule(DeviceModule& device);
    ~StreamModule() override;
    RegisterSpace& Registers() override { return port_.registers; }
    const std::string& Url() const override { return port_.url; }
    std::string PortId() const override { return kStreamId; }
    const char* ModuleName() const override { return "TLDataStream"; }

    static constexpr const char* kStreamId = "Stream0";

    std::shared_ptr<BufferObject> Announce(uint8_t* base, size_t size, void* userPtr, std::unique_ptr<uint8_t[]> owned);
    void Revoke(BufferObject& buffer, void** pBuffer, void** pPrivate);
    void Queue(BufferObject& buffer);
    void Flush(ACQ_QUEUE_TYPE operation);
    void Start(uint64_t numToAcquire);
    void Stop(bool mustBeRunning);
    InfoValue Info(STREAM_INFO_CMD command);
    InfoValue BufferInfo(BufferObject& buffer, BUFFER_INFO_CMD command);
    BufferObject* BufferAt(uint32_t index);
    // A buffer holding a plain image payload has one part, the image; a chunk payload and a
    // buffer without new data have none.
    uint32_t PartCount(BufferObject& buffer);
    InfoValue PartInfo(BufferObject& buffer, uint32_t index, BUFFER_PART_INFO_CMD command);
    // The chunks of a buffer's payload, read back from their trailers.
    std::vector<SINGLE_CHUNK_DATA> Chunks(BufferObject& buffer);

    std::shared_ptr<EventObject> RegisterEvent(EVENT_TYPE type);
    void UnregisterEvent(EVENT_TYPE type);
    void WaitNewBuffer(EventObject& event, EVENT_NEW_BUFFER_DATA& data, uint64_t timeoutMs);
    void Kill(EventObject& event);
    void FlushEvent(EventObject& event);
    size_t OutputCount();
    uint64_t FiredCount();

    // Ends every wait and the producer thread; called when the stream closes.
    void Shutdown();
    std::vector<std::shared_ptr<BufferObject>> AnnouncedBuffers();

    DeviceModule& device;

private:
    void Run();
    void JoinWorker();
    // Under the mutex: the held frame goes out, as it stands, to the consumers.
    void DeliverHeld();
    // Under the mutex: the held frame's buffer left the queues; its camera's stop is done.
    void HeldFrameGone(BufferObject& buffer);

    ModulePortData port_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<BufferObject>> announced_;
    std::deque<BufferObject*> input_;
    std::deque<BufferObject*> output_;
    std::shared_ptr<EventObject> newBufferEvent_;
    bool grabbing_ = false;
    bool stopRequested_ = false;
    bool closed_ = false;
    uint64_t stopGeneration_ = 0;
    uint64_t numToAcquire_ = 0;
    uint64_t deliveredSinceStart_ = 0;
    uint64_t delivered_ = 0;
    uint64_t underruns_ = 0;
    uint64_t started_ = 0;
    BufferObject* held_ = nullptr;  // a frame kept in transfer until the camera stops
    BufferObject* cut_ = nullptr;         // the held frame, delivered and not yet taken
    std::shared_ptr<Camera> heldCamera_;  // whose AcquisitionStop waits for that frame
    int waiters_ = 0;               // consumers waiting for a new buffer
    uint64_t frameCounter_ = 0;
    std::thread worker_;
};

}  // namespace ksim
