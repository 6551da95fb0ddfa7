#pragma once
// An opened data stream of a device: its announced buffers, the acquisition, and the wait
// for filled buffers.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "buffer.h"
#include "event_wait.h"
#include "gentl_handles.h"
#include "module.h"

namespace torv_impl {

class DataStream : public EventSupportingModule {
public:
    DataStream(std::shared_ptr<StreamHandle> handle, std::string key);
    // Stops, flushes and revokes what the caller left behind, then closes the stream.
    ~DataStream() override;

    const std::string& Key() const { return key_; }
    std::string InfoText(STREAM_INFO_CMD command) const;
    std::uint64_t InfoNumber(STREAM_INFO_CMD command) const;

    // Announces size bytes, allocated by the producer or, when it cannot, by the SDK.
    std::shared_ptr<Buffer> AllocAndAnnounce(size_t size, void* userData);
    void Queue(Buffer& buffer);
    void Revoke(Buffer& buffer);
    void Flush(int mode);
    void Start(int mode, std::uint64_t count);
    void Stop(int mode);
    bool IsGrabbing() const;
    // The announced buffer filled next; see TORV_DataStream_WaitForFinishedBuffer.
    std::shared_ptr<Buffer> WaitForFinishedBuffer(std::uint64_t timeout);
    void KillWait();
    // Ends every pending wait with code 3 (the stream is being given back).
    void EndWaits();
    void OnLibraryClosing() noexcept override { EndWaits(); }

    EventSource GetEventSource() override { return {&handle_->Owner(), handle_->Get(), handle_}; }

protected:
    std::shared_ptr<Port> MakePort() override;
    std::optional<BuiltInDescription> BuiltIn() override;
    std::string Describe() const override { return "data stream " + key_; }

private:
    // The wait on the producer's new-buffer event, registered on first use.
    EventWait& NewBufferWait();
    // Checks that buffer was announced on this stream.
    void RequireOwn(const Buffer& buffer) const;
    void ShutDown() noexcept;

    std::shared_ptr<StreamHandle> handle_;
    std::string key_;
    mutable std::mutex buffersMutex_;
    std::map<BUFFER_HANDLE, std::shared_ptr<Buffer>> buffers_;
    std::mutex eventMutex_;
    EVENT_HANDLE newBufferEvent_ = nullptr;
    std::unique_ptr<EventWait> wait_;
    std::mutex stateMutex_;
    bool acquiring_ = false;
    bool killedBeforeWait_ = false;  // a kill before the event exists must still hold
};

}  // namespace torv_impl
