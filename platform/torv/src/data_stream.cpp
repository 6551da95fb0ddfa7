#include "data_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "c_call.h"
#include "left_running.h"

namespace torv_impl {
namespace {

InfoQuery StreamInfo(const std::shared_ptr<StreamHandle>& handle, STREAM_INFO_CMD command) {
    return [handle, command](INFO_DATATYPE* type, void* buffer, size_t* size) {
        const Producer& producer = handle->Owner();
        return producer.Require(producer.Api().DSGetInfo, "DSGetInfo")(handle->Get(), command, type, buffer, size);
    };
}

}  // namespace

DataStream::DataStream(std::shared_ptr<StreamHandle> handle, std::string key)
    : EventSupportingModule(nullptr), handle_(std::move(handle)), key_(std::move(key)) {}

DataStream::~DataStream() { ShutDown(); }

void DataStream::ShutDown() noexcept {
    std::map<BUFFER_HANDLE, std::shared_ptr<Buffer>> buffers;
    {
        std::lock_guard<std::mutex> lock(buffersMutex_);
        buffers.swap(buffers_);
    }
    // Best effort: whatever fails here, the stream closes and the SDK's memory is freed
    // only after the producer has let go of it; a producer call that does not return keeps
    // both, and the stream's handle, for as long as it runs.
    RunWithin(kLongestCloseWait, [handle = handle_, buffers = std::move(buffers), registered = newBufferEvent_ != nullptr] {
        const GenTlFunctions& api = handle->Owner().Api();
        try {
            if (api.DSStopAcquisition != nullptr &&
                handle->Owner().QueryNumber(StreamInfo(handle, STREAM_INFO_IS_GRABBING), "DSGetInfo") != 0) {
                api.DSStopAcquisition(handle->Get(), ACQ_STOP_FLAGS_KILL);
            }
        } catch (...) {
        }
        if (api.DSFlushQueue != nullptr) {
            api.DSFlushQueue(handle->Get(), ACQ_QUEUE_ALL_DISCARD);
        }
        for (auto& entry : buffers) {
            entry.second->NewGeneration();
            if (api.DSRevokeBuffer != nullptr) {
                void* memory = nullptr;
                void* user = nullptr;
                api.DSRevokeBuffer(handle->Get(), entry.first, &memory, &user);
            }
        }
        if (registered && api.GCUnregisterEvent != nullptr) {
            api.GCUnregisterEvent(handle->Get(), EVENT_NEW_BUFFER);
        }
    });
}

EventWait& DataStream::NewBufferWait() {
    std::lock_guard<std::mutex> lock(eventMutex_);
    if (!wait_) {
        Producer& producer = handle_->Owner();
        auto registerEvent = producer.Require(producer.Api().GCRegisterEvent, "GCRegisterEvent");
        EVENT_HANDLE event = nullptr;
        producer.Check(registerEvent(handle_->Get(), EVENT_NEW_BUFFER, &event), "GCRegisterEvent");
        newBufferEvent_ = event;
        wait_ = std::make_unique<EventWait>(producer, event);
        std::lock_guard<std::mutex> state(stateMutex_);
        if (killedBeforeWait_) {
            wait_->Kill();
        }
    }
    return *wait_;
}

void DataStream::RequireOwn(const Buffer& buffer) const {
    std::lock_guard<std::mutex> lock(buffersMutex_);
    const auto found = buffers_.find(buffer.Handle());
    if (found == buffers_.end() || found->second.get() != &buffer) {
        throw Error(TORV_RETURN_CODE_INVALID_ARGUMENT, "the buffer is not announced on this data stream");
    }
}

std::shared_ptr<Buffer> DataStream::AllocAndAnnounce(size_t size, void* userData) {
    if (size == 0) {
        throw Error(TORV_RETURN_CODE_INVALID_ARGUMENT, "a buffer needs at least one byte");
    }
    Producer& producer = handle_->Owner();
    const GenTlFunctions& api = producer.Api();
    BUFFER_HANDLE handle = nullptr;
    void* ownMemory = nullptr;
    GC_ERROR result = GC_ERR_NOT_IMPLEMENTED;
    if (api.DSAllocAndAnnounceBuffer != nullptr) {
        result = api.DSAllocAndAnnounceBuffer(handle_->Get(), size, userData, &handle);
    }
    if (result == GC_ERR_NOT_IMPLEMENTED) {
        // The producer cannot allocate: the SDK does, aligned as the stream asks.
        size_t alignment = 64;
        try {
            alignment = std::max<size_t>(alignment, InfoNumber(STREAM_INFO_BUF_ALIGNMENT));
        } catch (const Error&) {
        }
        if ((alignment & (alignment - 1)) != 0) {
            alignment = 64;
        }
        // No image needs more; a larger request is a mistake (and rounding a size close to the
        // limit up would wrap to a tiny allocation).
        constexpr std::uint64_t kMaxOwnBufferBytes = std::uint64_t{4} << 30;
        if (size > kMaxOwnBufferBytes) {
            throw Error(TORV_RETURN_CODE_INVALID_ARGUMENT, "a buffer of " + std::to_string(size) +
                                                               " bytes is larger than the SDK allocates (" +
                                                               std::to_string(kMaxOwnBufferBytes) + ")");
        }
        ownMemory = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
        if (ownMemory == nullptr) {
            throw Error(TORV_RETURN_CODE_BAD_ALLOC, "cannot allocate " + std::to_string(size) + " bytes");
        }
        auto announce = producer.Require(api.DSAnnounceBuffer, "DSAnnounceBuffer");
        result = announce(handle_->Get(), ownMemory, size, userData, &handle);
        if (result != GC_ERR_SUCCESS) {
            std::free(ownMemory);
        }
        producer.Check(result, "DSAnnounceBuffer");
    } else {
        producer.Check(result, "DSAllocAndAnnounceBuffer");
    }
    auto buffer = std::make_shared<Buffer>(this, handle_, handle, ownMemory);
    {
        std::lock_guard<std::mutex> lock(buffersMutex_);
        buffers_[handle] = buffer;
    }
    HandleRegistry::Instance().Add(buffer);
    return buffer;
}

void DataStream::Queue(Buffer& buffer) {
    RequireOwn(buffer);
    buffer.NewGeneration();  // before the producer may refill it
    Producer& producer = handle_->Owner();
    producer.Check(producer.Require(producer.Api().DSQueueBuffer, "DSQueueBuffer")(handle_->Get(), buffer.Handle()),
                   "DSQueueBuffer");
}

void DataStream::Revoke(Buffer& buffer) {
    RequireOwn(buffer);
    Producer& producer = handle_->Owner();
    void* memory = nullptr;
    void* user = nullptr;
    producer.Check(producer.Require(producer.Api().DSRevokeBuffer, "DSRevokeBuffer")(handle_->Get(), buffer.Handle(),
                                                                                     &memory, &user),
                   "DSRevokeBuffer");
    buffer.NewGeneration();
    std::shared_ptr<Buffer> revoked;
    {
        std::lock_guard<std::mutex> lock(buffersMutex_);
        const auto found = buffers_.find(buffer.Handle());
        revoked = found->second;
        buffers_.erase(found);
    }
    // Calls already under way keep the object alive; later ones find a stale handle.
    HandleRegistry::Instance().RemoveTree(revoked.get());
}

void DataStream::Flush(int mode) {
    if (mode < ACQ_QUEUE_INPUT_TO_OUTPUT || mode > ACQ_QUEUE_ALL_DISCARD) {
        throw Error(TORV_RETURN_CODE_INVALID_ARGUMENT, "flush mode " + std::to_string(mode) + " is unknown");
    }
    Producer& producer = handle_->Owner();
    if (mode == ACQ_QUEUE_ALL_TO_INPUT || mode == ACQ_QUEUE_UNQUEUED_TO_INPUT) {
        // Buffers back in the input queue are refilled: their chunks go stale.
        std::lock_guard<std::mutex> lock(buffersMutex_);
        for (auto& entry : buffers_) {
            entry.second->NewGeneration();
        }
    }
    producer.Check(producer.Require(producer.Api().DSFlushQueue, "DSFlushQueue")(handle_->Get(), mode), "DSFlushQueue");
    if (mode == ACQ_QUEUE_ALL_DISCARD || mode == ACQ_QUEUE_OUTPUT_DISCARD) {
        // Deliveries already announced by the event would name buffers no longer filled.
        NewBufferWait().Flush();
    }
}

void DataStream::Start(int mode, std::uint64_t count) {
    Producer& producer = handle_->Owner();
    EventWait& wait = NewBufferWait();  // registered before the first frame can arrive
    producer.Check(producer.Require(producer.Api().DSStartAcquisition, "DSStartAcquisition")(handle_->Get(), mode, count),
                   "DSStartAcquisition");
    std::lock_guard<std::mutex> lock(stateMutex_);
    acquiring_ = true;
    killedBeforeWait_ = false;
    wait.ClearKill();
}

void DataStream::Stop(int mode) {
    Producer& producer = handle_->Owner();
    producer.Check(producer.Require(producer.Api().DSStopAcquisition, "DSStopAcquisition")(handle_->Get(), mode),
                   "DSStopAcquisition");
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        acquiring_ = false;
    }
    NewBufferWait().Interrupt();
}

bool DataStream::IsGrabbing() const { return InfoNumber(STREAM_INFO_IS_GRABBING) != 0; }

std::shared_ptr<Buffer> DataStream::WaitForFinishedBuffer(std::uint64_t timeout) {
    EventWait& wait = NewBufferWait();
    auto idle = [this] {
        {
            std::lock_guard<std::mutex> lock(stateMutex_);
            if (!acquiring_) {
                return true;
            }
        }
        try {
            return !IsGrabbing();
        } catch (const Error&) {
            return false;
        }
    };
    const std::vector<std::uint8_t> bytes = wait.Wait(timeout, sizeof(EVENT_NEW_BUFFER_DATA), idle);
    if (bytes.size() < sizeof(EVENT_NEW_BUFFER_DATA)) {
        throw Error(TORV_RETURN_CODE_ERROR, "the producer delivered a short new-buffer event");
    }
    EVENT_NEW_BUFFER_DATA delivered{};
    std::memcpy(&delivered, bytes.data(), sizeof delivered);
    std::lock_guard<std::mutex> lock(buffersMutex_);
    const auto found = buffers_.find(delivered.BufferHandle);
    if (found == buffers_.end()) {
        throw Error(TORV_RETURN_CODE_ERROR, "the producer delivered a buffer that is not announced");
    }
    return found->second;
}

void DataStream::KillWait() {
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        killedBeforeWait_ = true;
    }
    std::lock_guard<std::mutex> lock(eventMutex_);
    if (wait_) {
        wait_->Kill();
    }
}

std::string DataStream::InfoText(STREAM_INFO_CMD command) const {
    return handle_->Owner().QueryString(StreamInfo(handle_, command), "DSGetInfo");
}

std::uint64_t DataStream::InfoNumber(STREAM_INFO_CMD command) const {
    return handle_->Owner().QueryNumber(StreamInfo(handle_, command), "DSGetInfo");
}

std::shared_ptr<Port> DataStream::MakePort() {
    return std::make_shared<Port>(this, handle_->Owner(), handle_->Get(), handle_);
}

std::optional<BuiltInDescription> DataStream::BuiltIn() {
    const std::shared_ptr<StreamHandle> handle = handle_;
    auto number = [handle](STREAM_INFO_CMD command) {
        return [handle, command] {
            return static_cast<std::int64_t>(handle->Owner().QueryNumber(StreamInfo(handle, command), "DSGetInfo"));
        };
    };
    BuiltInDescription description;
    description.modelName = "DataStream";
    description.features = {
        {"StreamID", [handle] { return handle->Owner().QueryString(StreamInfo(handle, STREAM_INFO_ID), "DSGetInfo"); },
         nullptr, {}},
        {"StreamAnnouncedBufferCount", nullptr, number(STREAM_INFO_NUM_ANNOUNCED), {}},
        {"StreamDeliveredFrameCount", nullptr, number(STREAM_INFO_NUM_DELIVERED), {}},
        {"StreamLostFrameCount", nullptr, number(STREAM_INFO_NUM_UNDERRUN), {}},
    };
    return description;
}

}  // namespace torv_impl

namespace torv_impl {

void DataStream::EndWaits() {
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        acquiring_ = false;
        killedBeforeWait_ = true;
    }
    std::lock_guard<std::mutex> lock(eventMutex_);
    if (wait_) {
        wait_->Kill();
    }
}

}  // namespace torv_impl
