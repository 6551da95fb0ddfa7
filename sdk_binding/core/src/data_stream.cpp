/*
 * Runs one acquisition stream through an SDK handle it owns and keeps the Buffer objects announced
 * on it. A buffer enters a list and a map by handle in AllocAndAnnounceBuffer, is found again
 * through the map when the SDK returns it finished, and leaves both in RevokeBuffer. The two
 * containers must stay in step, so they change together under bufferListMutex_, which is not held
 * during SDK calls.
 */
#include "torv/core/data_stream.h"

#include <algorithm>

#include "class_creator.h"
#include "sdk_calls.h"
#include "torv/core/buffer.h"
#include "torv/core/device.h"
#include "torv/core/lock_or_throw.h"
#include "torv/torv_data_stream.h"

namespace torv::core {

namespace {

void RequireBuffer(const std::shared_ptr<Buffer>& buffer) {
    if (!buffer) {
        throw InvalidArgumentException("The given buffer is a nullptr!");
    }
}

}  // namespace

// If reading the key throws, the constructor fails and the destructor never runs, so the helper is
// handed the destruct function to close the handle in that case.
DataStream::DataStream(TORV_DATA_STREAM* handle, const std::weak_ptr<Device>& parent)
    : handle_(handle),
      parent_(parent),
      key_(detail::ReadKeyOrClose(TORV_DataStream_GetKey, TORV_DataStream_Destruct, handle)) {}

DataStream::~DataStream() {
    try {
        Shutdown();
    } catch (...) {
        // The stream is closed below whatever stopped the shutdown.
    }
    TORV_DataStream_Destruct(handle_);
}

// The order matters: acquisition ends first, then every buffer is discarded from the stream's
// queues, and only then are the buffers revoked. The first step that throws skips the rest.
void DataStream::Shutdown() {
    if (IsGrabbing()) {
        StopAcquisition(AcquisitionStopMode::Default);
    }
    Flush(DataStreamFlushMode::DiscardAll);
    RevokeAnnouncedBuffers();
}

void DataStream::RevokeAnnouncedBuffers() {
    // Walks the copy that AnnouncedBuffers returns. RevokeBuffer erases from the member list and
    // locks its mutex, so looping over the member itself would invalidate the iterators, and
    // holding the lock would deadlock.
    for (const std::shared_ptr<Buffer>& buffer : AnnouncedBuffers()) {
        RevokeBuffer(buffer);
    }
}

std::string DataStream::Key() const {
    return key_;
}

std::shared_ptr<Device> DataStream::ParentDevice() const {
    return LockOrThrow(parent_);
}

bool DataStream::IsGrabbing() const {
    return detail::ReadBool(TORV_DataStream_GetIsGrabbing, handle_);
}

std::uint64_t DataStream::NumUnderruns() const {
    return detail::ReadValue<unsigned long long>(TORV_DataStream_GetNumUnderruns, handle_);
}

void DataStream::StartAcquisition(AcquisitionStartMode mode, std::uint64_t count) {
    ExecuteCInterfaceFunction([this, mode, count] {
        // The mode crosses as a plain int, so the enumerators must keep the numbers the C
        // interface uses; the same holds for stopping and flushing.
        return TORV_DataStream_StartAcquisition(handle_, static_cast<int>(mode), count);
    });
}

void DataStream::StopAcquisition(AcquisitionStopMode mode) {
    ExecuteCInterfaceFunction([this, mode] { return TORV_DataStream_StopAcquisition(handle_, static_cast<int>(mode)); });
}

void DataStream::Flush(DataStreamFlushMode mode) {
    ExecuteCInterfaceFunction([this, mode] { return TORV_DataStream_Flush(handle_, static_cast<int>(mode)); });
}

void DataStream::KillWait() {
    ExecuteCInterfaceFunction([this] { return TORV_DataStream_KillWait(handle_); });
}

std::shared_ptr<Buffer> DataStream::WaitForFinishedBuffer(Timeout timeout) {
    TORV_DATA_STREAM* const stream = handle_;
    TORV_BUFFER* const finished = detail::ReadNewHandle<TORV_BUFFER>(
        [stream, timeout](TORV_BUFFER** value) { return TORV_DataStream_WaitForFinishedBuffer(stream, timeout, value); },
        "the finished buffer");
    // Hands back the same object AllocAndAnnounceBuffer returned, not a second wrapper around the
    // handle.
    return GetAnnouncedBuffer(finished);
}

std::shared_ptr<Buffer> DataStream::AllocAndAnnounceBuffer(std::uint32_t size, void* userData) {
    TORV_DATA_STREAM* const stream = handle_;
    TORV_BUFFER* const announced = detail::ReadNewHandle<TORV_BUFFER>(
        [stream, size, userData](TORV_BUFFER** value) {
            return TORV_DataStream_AllocAndAnnounceBuffer(stream, size, userData, value);
        },
        "the announced buffer");
    // Weak, because the stream owns its buffers and a strong pointer back would keep both alive
    // forever. shared_from_this also requires that the stream itself is held by a shared_ptr.
    std::weak_ptr<DataStream> self = shared_from_this();
    std::shared_ptr<Buffer> buffer = Create<Buffer>(announced, self);
    AddAnnouncedBuffer(buffer);
    return buffer;
}

void DataStream::QueueBuffer(const std::shared_ptr<Buffer>& buffer) {
    RequireBuffer(buffer);
    TORV_BUFFER* const queued = buffer->Handle();
    ExecuteCInterfaceFunction([this, queued] { return TORV_DataStream_QueueBuffer(handle_, queued); });
}

void DataStream::RevokeBuffer(const std::shared_ptr<Buffer>& buffer) {
    RequireBuffer(buffer);
    TORV_BUFFER* const revoked = buffer->Handle();
    // The SDK goes first: if this throws, the buffer stays listed and keeps its parent, matching a
    // buffer that is still announced.
    ExecuteCInterfaceFunction([this, revoked] { return TORV_DataStream_RevokeBuffer(handle_, revoked); });
    RemoveAnnouncedBuffer(buffer);
    buffer->ResetParent();
}

std::vector<std::shared_ptr<Buffer>> DataStream::AnnouncedBuffers() const {
    std::lock_guard<std::mutex> lock(bufferListMutex_);
    return announcedBuffers_;
}

std::shared_ptr<Buffer> DataStream::GetAnnouncedBuffer(TORV_BUFFER* handle) const {
    std::lock_guard<std::mutex> lock(bufferListMutex_);
    // An unknown handle makes at() throw std::out_of_range rather than return a null pointer.
    return buffersByHandle_.at(handle);
}

void DataStream::AddAnnouncedBuffer(const std::shared_ptr<Buffer>& buffer) {
    std::lock_guard<std::mutex> lock(bufferListMutex_);
    announcedBuffers_.push_back(buffer);
    // emplace leaves an existing entry alone, so a handle value that comes back for a new buffer
    // is mapped correctly only if RemoveAnnouncedBuffer erased the old one.
    buffersByHandle_.emplace(buffer->Handle(), buffer);
}

void DataStream::RemoveAnnouncedBuffer(const std::shared_ptr<Buffer>& buffer) {
    std::lock_guard<std::mutex> lock(bufferListMutex_);
    // Compares pointers, so only this very object is removed; a buffer that is not listed changes
    // nothing.
    announcedBuffers_.erase(std::remove(announcedBuffers_.begin(), announcedBuffers_.end(), buffer), announcedBuffers_.end());
    buffersByHandle_.erase(buffer->Handle());
}

TORV_MODULE* DataStream::ModuleHandle() const {
    return detail::ReadValue<TORV_MODULE*>(TORV_DataStream_ToModule, handle_);
}

TORV_EVENT_SUPPORTING_MODULE* DataStream::EventSupportingModuleHandle() const {
    return detail::ReadValue<TORV_EVENT_SUPPORTING_MODULE*>(TORV_DataStream_ToEventSupportingModule, handle_);
}

}  // namespace torv::core
