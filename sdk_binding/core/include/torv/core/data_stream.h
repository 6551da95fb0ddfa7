#pragma once
// An opened data stream: announced buffers, acquisition, and waiting for filled buffers.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "torv/core/event_supporting_module.h"
#include "torv/core/timeout.h"
#include "torv/torv_types.h"

namespace torv::core {

class Buffer;
class Device;

// Passed to the SDK unchanged.
enum class AcquisitionStartMode : std::int32_t { Default = 0 };
enum class AcquisitionStopMode : std::int32_t { Default = 0, Kill = 1 };
enum class DataStreamFlushMode : std::int32_t {
    OutputToInput = 0,
    DiscardOutput = 1,
    // Every announced buffer waits to be filled again.
    AllToInput = 2,
    UnqueuedToInput = 3,
    // No buffer waits to be filled or delivered, so every one can be revoked.
    DiscardAll = 4
};

class DataStream : public EventSupportingModule, public std::enable_shared_from_this<DataStream> {
public:
    // Stops a running acquisition, flushes, revokes every announced buffer, then closes the
    // stream; never throws.
    ~DataStream() override;

    std::string Key() const;
    // The device the stream belongs to; "Pointer has expired!" once it is gone.
    std::shared_ptr<Device> ParentDevice() const;

    // Asks the SDK on every call.
    bool IsGrabbing() const;
    std::uint64_t NumUnderruns() const;

    void StartAcquisition(AcquisitionStartMode mode, std::uint64_t count);
    void StopAcquisition(AcquisitionStopMode mode);
    void Flush(DataStreamFlushMode mode);
    // Ends a WaitForFinishedBuffer blocked on another thread with AbortedException.
    void KillWait();

    // Blocks until a buffer is filled, timeout passes (TimeoutException) or KillWait is called
    // (AbortedException); holds no lock of the binding meanwhile. Returns the announced buffer.
    std::shared_ptr<Buffer> WaitForFinishedBuffer(Timeout timeout);

    // Has the SDK allocate and announce a buffer of size bytes; it is not yet queued.
    std::shared_ptr<Buffer> AllocAndAnnounceBuffer(std::uint32_t size, void* userData);
    // InvalidArgumentException "The given buffer is a nullptr!" for an empty pointer.
    void QueueBuffer(const std::shared_ptr<Buffer>& buffer);
    // Revokes the buffer; it leaves the stream's lists and loses its link to the stream.
    void RevokeBuffer(const std::shared_ptr<Buffer>& buffer);

    // A copy of the announced buffers, in announcement order.
    std::vector<std::shared_ptr<Buffer>> AnnouncedBuffers() const;
    // The buffer announced with handle; std::out_of_range for any other handle.
    std::shared_ptr<Buffer> GetAnnouncedBuffer(TORV_BUFFER* handle) const;

    TORV_MODULE* ModuleHandle() const override;
    TORV_EVENT_SUPPORTING_MODULE* EventSupportingModuleHandle() const override;

protected:
    DataStream(TORV_DATA_STREAM* handle, const std::weak_ptr<Device>& parent);

private:
    void Shutdown();
    void RevokeAnnouncedBuffers();
    void AddAnnouncedBuffer(const std::shared_ptr<Buffer>& buffer);
    void RemoveAnnouncedBuffer(const std::shared_ptr<Buffer>& buffer);

    TORV_DATA_STREAM* handle_;
    std::weak_ptr<Device> parent_;
    std::vector<std::shared_ptr<Buffer>> announcedBuffers_;
    std::unordered_map<TORV_BUFFER*, std::shared_ptr<Buffer>> buffersByHandle_;
    mutable std::mutex bufferListMutex_;
    std::string key_;
};

}  // namespace torv::core
