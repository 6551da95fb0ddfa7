// Data streams: buffers, their queues, the producer thread per acquiring stream, and waits for
// new buffers.

#include "data_stream.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace ksim {


// Builds the stream's own feature port. The counters are not stored in registers: each read calls
// back into the stream and takes the live value.
StreamModule::StreamModule(DeviceModule& owner) : PortModule(Kind::Stream), device(owner) {
    auto counter = [this](const char* name, uint64_t address, std::function<uint64_t()> value) {
        FeatureSpec f = IntegerFeature(name, address, Access::RO, 0, INT64_MAX / 2);
        f.length = 8;
        f.onRead = [this, value](std::vector<uint8_t>& bytes) {
            // The value function runs with mutex_ held and must not lock it again.
            std::lock_guard<std::mutex> lock(mutex_);
            bytes = RegisterSpace::EncodeInt(static_cast<int64_t>(value()), 8, Endian::Little);
        };
        return f;
    };
    std::vector<FeatureSpec> f;
    f.push_back(Category("Root", {"StreamInformation"}));
    f.push_back(Category("StreamInformation", {"StreamID", "StreamAnnouncedBufferCount", "StreamDeliveredFrameCount",
                                               "StreamLostFrameCount", "StreamStartedFrameCount"}));
    f.push_back(RoText("StreamID", 0x0000));
    f.push_back(counter("StreamAnnouncedBufferCount", 0x0040, [this] { return announced_.size(); }));
    f.push_back(counter("StreamDeliveredFrameCount", 0x0048, [this] { return delivered_; }));
    f.push_back(counter("StreamLostFrameCount", 0x0050, [this] { return underruns_; }));
    f.push_back(counter("StreamStartedFrameCount", 0x0058, [this] { return started_; }));
    port_.Build(std::string("Kelvane simulated ") + Prefix() + " data stream", DescriptionStem("DataStream"), true, f);
    port_.registers.SetString(0x0000, kStreamId);
}

// The worker uses this object and must be joined first; destroying a std::thread that is still
// joinable would end the process.
StreamModule::~StreamModule() { Shutdown(); }

// Registers memory for the stream to fill. With owned set, the buffer object takes the memory over
// and frees it with itself; otherwise base stays the consumer's memory and must remain valid until
// the buffer is revoked.
std::shared_ptr<BufferObject> StreamModule::Announce(uint8_t* base, size_t size, void* userPtr,
                                                     std::unique_ptr<uint8_t[]> owned) {
    if (size == 0) throw Error(GC_ERR_INVALID_PARAMETER, "a buffer needs a size");
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& buffer : announced_) {
        // For consumer memory, the same start address may be announced once at a time. Otherwise
        // two buffers could be filled or handed out over the same bytes.
        if (owned == nullptr && buffer->base == base) {
            throw Error(GC_ERR_RESOURCE_IN_USE, "this memory is already announced");
        }
    }
    auto buffer = std::make_shared<BufferObject>();
    buffer->stream = this;
    buffer->base = base;
    buffer->size = size;
    buffer->userPtr = userPtr;
    buffer->owned = std::move(owned);
    announced_.push_back(buffer);
    return buffer;
}

// Takes a buffer out of the stream. The queues hold raw pointers, so a buffer may leave while it
// is Unqueued and in none of them; a queued, filling or delivered one is refused.
void StreamModule::Revoke(BufferObject& buffer, void** pBuffer, void** pPrivate) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (buffer.state != BufferObject::State::Unqueued) {
        throw Error(GC_ERR_RESOURCE_IN_USE, "the buffer is queued or being filled; flush it first");
    }
    // Memory that the buffer owns goes away with it, so the consumer gets null instead of a
    // pointer it might use or free.
    if (pBuffer != nullptr) *pBuffer = buffer.owned ? nullptr : buffer.base;
    if (pPrivate != nullptr) *pPrivate = buffer.userPtr;
    for (auto it = announced_.begin(); it != announced_.end(); ++it) {
        if (it->get() == &buffer) {
            // This may drop the last reference to the buffer, which is why the outputs are filled
            // before it.
            announced_.erase(it);
            break;
        }
    }
}

// The state check keeps a buffer from entering the queue twice. Buffers are filled in the order
// they were queued, since Run takes them from the front.
void StreamModule::Queue(BufferObject& buffer) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (buffer.state != BufferObject::State::Unqueued) {
        throw Error(GC_ERR_RESOURCE_IN_USE, "the buffer is already queued");
    }
    buffer.state = BufferObject::State::Queued;
    input_.push_back(&buffer);
}

// Moves buffers between the queues in one step under the mutex. A buffer in state Filling is in
// neither queue and is left alone by each operation.
void StreamModule::Flush(ACQ_QUEUE_TYPE operation) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto unqueue = [this](std::deque<BufferObject*>& queue) {
        for (auto* buffer : queue) {
            buffer->state = BufferObject::State::Unqueued;
            // A discarded buffer may be the held frame that was delivered; the camera must then
            // hear that it is gone, just as if the consumer had fetched it.
            HeldFrameGone(*buffer);
        }
        queue.clear();
    };
    switch (operation) {
        case ACQ_QUEUE_INPUT_TO_OUTPUT:
            for (auto* buffer : input_) {
                buffer->state = BufferObject::State::Output;
                // The buffer reaches the consumer without a new image. Its older facts stay, so
                // newData is what tells it from a filled one; the delivered counter does not move.
                buffer->facts.newData = false;
                output_.push_back(buffer);
            }
            input_.clear();
            changed_.notify_all();
            break;
        case ACQ_QUEUE_OUTPUT_DISCARD:
            unqueue(output_);
            break;
        case ACQ_QUEUE_ALL_TO_INPUT:
            unqueue(output_);
            [[fallthrough]];
        case ACQ_QUEUE_UNQUEUED_TO_INPUT:
            // Buffers already queued keep their place and the others follow in announce order.
            // With A in output, B queued and C unqueued, ALL_TO_INPUT gives the input order B, A,
            // C.
            for (auto& buffer : announced_) {
                if (buffer->state == BufferObject::State::Unqueued) {
                    buffer->state = BufferObject::State::Queued;
                    input_.push_back(buffer.get());
                }
            }
            break;
        case ACQ_QUEUE_ALL_DISCARD:
            unqueue(input_);
            unqueue(output_);
            break;
        default:
            throw Error(GC_ERR_INVALID_PARAMETER, "unknown flush operation " + std::to_string(operation));
    }
}

// Starts a worker for one run, limited to numToAcquire frames unless that is GENTL_INFINITE. The
// state is tested before the join, because joining a run still in progress would block until it
// ends.
void StreamModule::Start(uint64_t numToAcquire) {
    device.CheckLink();
    if (numToAcquire == 0) throw Error(GC_ERR_INVALID_PARAMETER, "zero frames to acquire");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (grabbing_) throw Error(GC_ERR_RESOURCE_IN_USE, "the acquisition is already running");
        if (closed_) throw Error(GC_ERR_INVALID_HANDLE, "the stream is closed");
    }
    // This must happen without mutex_, which the worker may need to finish. It must also come
    // before the assignment below, since assigning to a joinable std::thread ends the process.
    JoinWorker();  // a finished count-limited run
    std::lock_guard<std::mutex> lock(mutex_);
    grabbing_ = true;
    stopRequested_ = false;
    numToAcquire_ = numToAcquire;
    // These two counters start again with the run, so its first frame has ID 1. delivered_,
    // underruns_ and started_ keep counting across runs.
    deliveredSinceStart_ = 0;
    frameCounter_ = 0;
    // The new thread blocks on mutex_ until this method returns, so it sees the state above
    // complete.
    worker_ = std::thread([this] { Run(); });
}

// Ends the run, wakes the waiting consumers and returns once the worker has finished. Buffers in
// the queues stay where they are.
void StreamModule::Stop(bool mustBeRunning) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A run that reached its frame count has cleared grabbing_ but its thread is still
        // joinable; stopping it is accepted and does the join.
        if (!grabbing_ && !worker_.joinable() && mustBeRunning) {
            throw Error(GC_ERR_RESOURCE_IN_USE, "the acquisition is not running");
        }
        grabbing_ = false;
        stopRequested_ = true;
        // The held frame goes to the output before the waits end, so a waiting consumer receives
        // it instead of an abort.
        if (held_ != nullptr) DeliverHeld();
        ++stopGeneration_;  // ends the waits of consumers
        changed_.notify_all();
    }
    JoinWorker();
}

// Call with mutex_ held and held_ set. The buffer was in state Filling until now. cut_ remembers
// it, so that HeldFrameGone can tell the camera when it leaves the output queue.
void StreamModule::DeliverHeld() {
    held_->state = BufferObject::State::Output;
    output_.push_back(held_);
    cut_ = held_;
    held_ = nullptr;
    ++delivered_;
    ++deliveredSinceStart_;
    changed_.notify_all();
}

// Called with mutex_ held for buffers leaving the output queue. For others than the held frame it
// does nothing; for that one it informs the camera once and lets go of it.
void StreamModule::HeldFrameGone(BufferObject& buffer) {
    if (&buffer != cut_) return;
    cut_ = nullptr;
    if (heldCamera_) heldCamera_->HeldFrameTaken();
    heldCamera_.reset();
}

// Must be called without mutex_: the worker takes it again on its way out, and the join would
// never return. Without a joinable thread it does nothing, so repeated calls are harmless.
void StreamModule::JoinWorker() {
    if (worker_.joinable()) worker_.join();
}

// Closes the stream for good. Unlike Stop, it hands a held frame back as Unqueued without
// delivering it. A second call finds nothing left to release.
void StreamModule::Shutdown() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The registered new-buffer event holds the stream: let go of it, or neither is freed.
        newBufferEvent_.reset();
        if (held_ != nullptr) {
            held_->state = BufferObject::State::Unqueued;
            held_ = nullptr;
        }
        cut_ = nullptr;
        // The camera is told even though no consumer took the frame, as it may still count it as
        // in transfer.
        if (heldCamera_) heldCamera_->HeldFrameTaken();
        heldCamera_.reset();
        // From here Start is refused, and waits end even if they begin later.
        closed_ = true;
        grabbing_ = false;
        stopRequested_ = true;
        ++stopGeneration_;
        changed_.notify_all();
    }
    JoinWorker();
}

// Returns a copy, so the caller can walk it without the mutex, and its references keep the buffers
// alive if they are revoked meanwhile.
std::vector<std::shared_ptr<BufferObject>> StreamModule::AnnouncedBuffers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return announced_;
}

// The worker's loop: wait for the next frame time, ask the camera for a frame, take the oldest
// queued buffer, fill it, and put it in the output. The mutex guards queues and counters but is
// released for camera calls that may take time and for rendering.
void StreamModule::Run() {
    using Clock = std::chrono::steady_clock;
    FrameRenderer renderer;
    std::vector<uint8_t> spill;  // for a frame larger than its buffer
    // Everything the thread needs from its device, held for its whole run: the device module
    // may go away before the thread is joined when a process ends without closing.
    const std::shared_ptr<Camera> camera = device.camera;
    const std::shared_ptr<PluggedDevice> plugged = device.plugged;
    // Compared before each frame: once the link generation has moved on, this run produces nothing
    // more and idles until it is stopped.
    const uint64_t generation = device.Generation();
    auto next = Clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        // Other notifications on changed_ also wake the thread, but the predicate sends it back to
        // sleep until the frame is due or a stop is requested.
        changed_.wait_until(lock, next, [this] { return stopRequested_; });
        if (stopRequested_) break;
        lock.unlock();
        // Read afresh for each frame, so changed settings apply from the next one; the frame then
        // uses this one snapshot throughout.
        const Camera::FrameSetup setup = camera->CurrentSetup();
        // The step is added to the planned time and not to the current one, so rendering time does
        // not slow the rate: 50 frames per second gives a step of 20 ms. If the plan says 40 ms
        // and it is already 65 ms, next becomes 65 ms and the missed frames are dropped.
        next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / setup.frameRate));
        const auto now = Clock::now();
        if (next < now) next = now;  // fell behind: no burst to catch up
        lock.lock();
        // The camera has stopped while the stream still runs: the held frame is finished now.
        if (held_ != nullptr && !camera->IsAcquiring()) {
            DeliverHeld();
            continue;
        }
        // A frame to hold begins only while a consumer waits, so that the wait is sure to see it.
        const bool hold = camera->HoldsNextFrame();
        if (hold && waiters_ == 0) continue;
        lock.unlock();
        // With a changed link, TakeFrame is not called at all. A pass without a frame uses up no
        // frame ID.
        const bool produce = plugged->linkGeneration.load() == generation && camera->TakeFrame();
        lock.lock();
        if (!produce || stopRequested_) continue;
        // IDs begin at 1, which lets BufferInfo read 0 as never filled.
        const uint64_t frameId = ++frameCounter_;
        if (input_.empty()) {
            // If no buffer is queued for frame 3, the consumer sees IDs 1, 2 and 4.
            ++underruns_;  // the frame is lost and its ID stays a gap
            continue;
        }
        BufferObject* buffer = input_.front();
        input_.pop_front();
        // While the memory is written without the mutex, this state makes Queue and Revoke refuse
        // the buffer, and Flush does not find it.
        buffer->state = BufferObject::State::Filling;
        ++started_;  // frames that began filling a buffer, delivered or not
        // A held frame is in transfer from the moment it begins: a stop that comes while it is
        // still being exposed must already wait for it.
        if (hold) camera->FrameHeld();
        lock.unlock();

        FrameParams params = setup.params;
        params.frameIndex = frameId;
        const size_t imageBytes = ImageBytes(*params.format, params.width, params.height);
        const size_t payload = setup.payloadSize;
        BufferObject::Facts facts;
        facts.params = params;
        facts.imageOffset = setup.imageOffset;
        facts.frameId = frameId;
        facts.dataSize = payload;
        facts.newData = true;
        facts.timestampNs = NowNs();
        facts.chunkMode = setup.chunkMode;
        // Depends on the chunk IDs and their order, so the same set in the same order gives the
        // same layout ID.
        for (uint32_t id : setup.chunkIds) facts.chunkLayoutId = facts.chunkLayoutId * 31 + id;
        const Camera::BufferStatus status = camera->TakeBufferStatus();
        facts.leaderStatus = status.leader;
        facts.trailerStatus = status.trailer;
        facts.leaderStatusType = status.leaderType;
        facts.trailerStatusType = status.trailerType;
        // TakeIncomplete stands first so that it is called for held frames too. A held frame is
        // always delivered as incomplete.
        const bool lostRows = camera->TakeIncomplete() || hold;
        // Renders the image, and in chunk mode the chunks after it; returns the bytes written.
        auto fill = [&](uint8_t* target) {
            std::memset(target, 0, setup.imageOffset);
            renderer.Render(params, target + setup.imageOffset);
            if (!setup.chunkMode) return payload;
            return camera->WriteChunks(setup, target, imageBytes, frameId, facts.timestampNs);
        };
        if (payload <= buffer->size) {
            facts.sizeFilled = fill(buffer->base);
            facts.deliveredHeight = params.height;
            if (lostRows) {
                // The packets of the image's lower half never came: their rows stay zero, and
                // without chunks after them the frame ends with the upper half.
                const size_t rowBytes = ImageBytes(*params.format, params.width, 1);
                // With a height of 5, two rows are kept and rows 2 to 4 are zeroed. In chunk mode
                // sizeFilled must keep its full value, because Chunks finds the trailers from the
                // end of the data.
                const size_t kept = params.height / 2;
                std::memset(buffer->base + setup.imageOffset + kept * rowBytes, 0, imageBytes - kept * rowBytes);
                facts.incomplete = true;
                if (!setup.chunkMode) {
                    facts.sizeFilled = setup.imageOffset + kept * rowBytes;
                    facts.deliveredHeight = kept;
                }
            }
        } else {
            // Deliver what fits, flagged, instead of writing past the consumer's memory.
            spill.assign(payload, 0);
            fill(spill.data());
            std::memcpy(buffer->base, spill.data(), buffer->size);
            const size_t rowBytes = ImageBytes(*params.format, params.width, 1);
            facts.sizeFilled = buffer->size;
            facts.incomplete = true;
            facts.dataLargerThanBuffer = true;
            // Whole rows count: 250 bytes with no offset and rows of 100 bytes give 2. The
            // comparison keeps the unsigned subtraction from wrapping when the buffer ends before
            // the image starts.
            facts.deliveredHeight = buffer->size > setup.imageOffset ? (buffer->size - setup.imageOffset) / rowBytes : 0;
        }

        // Reported before the buffer enters the output, so the camera knows of the exposure before
        // the consumer can fetch the frame.
        camera->FrameExposed(frameId, facts.timestampNs);
        lock.lock();
        // A held frame stays in state Filling and outside both queues until DeliverHeld or
        // Shutdown releases it. heldCamera_ keeps the camera alive for the later HeldFrameTaken.
        if (hold) {
            buffer->facts = facts;
            held_ = buffer;
            heldCamera_ = camera;
            continue;
        }
        buffer->facts = facts;
        buffer->state = BufferObject::State::Output;
        output_.push_back(buffer);
        ++delivered_;
        ++deliveredSinceStart_;
        changed_.notify_all();
        // The run ends by itself. The thread cannot join itself, so that is left to the next
        // Start, Stop or Shutdown.
        if (numToAcquire_ != GENTL_INFINITE && deliveredSinceStart_ >= numToAcquire_) {
            grabbing_ = false;
            break;
        }
    }
}

InfoValue StreamModule::Info(STREAM_INFO_CMD command) {
    // Asked before locking, so that the camera is not called with the stream's mutex held.
    const size_t payload = device.camera->CurrentSetup().payloadSize;
    std::lock_guard<std::mutex> lock(mutex_);
    switch (command) {
        case STREAM_INFO_ID: return InfoValue::String(kStreamId);
        case STREAM_INFO_NUM_DELIVERED: return InfoValue::UInt64(delivered_);
        case STREAM_INFO_NUM_UNDERRUN: return InfoValue::UInt64(underruns_);
        case STREAM_INFO_NUM_ANNOUNCED: return InfoValue::SizeT(announced_.size());
        case STREAM_INFO_NUM_QUEUED: return InfoValue::SizeT(input_.size());
        case STREAM_INFO_NUM_AWAIT_DELIVERY: return InfoValue::SizeT(output_.size());
        case STREAM_INFO_NUM_STARTED: return InfoValue::UInt64(started_);
        case STREAM_INFO_PAYLOAD_SIZE: return InfoValue::SizeT(payload);
        // Turns false when a count-limited run has delivered its last frame, even before Stop is
        // called.
        case STREAM_INFO_IS_GRABBING: return InfoValue::Bool8(grabbing_);
        case STREAM_INFO_DEFINES_PAYLOADSIZE: return InfoValue::Bool8(true);
        case STREAM_INFO_TLTYPE: return InfoValue::String(TlTypeName());
        case STREAM_INFO_NUM_CHUNKS_MAX: return InfoValue::SizeT(8);
        case STREAM_INFO_BUF_ANNOUNCE_MIN: return InfoValue::SizeT(1);
        case STREAM_INFO_BUF_ALIGNMENT: return InfoValue::SizeT(1);
        default: throw Error(GC_ERR_NOT_IMPLEMENTED, "unknown stream info command " + std::to_string(command));
    }
}

namespace {

// A status word in the data type a test asked for (normally UINT16).
InfoValue StatusInfo(uint16_t status, int32_t type) {
    // The width decides how high values read: 0xFFFF is -1 as INT16 but 65535 as INT32. Types not
    // listed fall back to UINT16.
    switch (type) {
        case INFO_DATATYPE_INT16: return InfoValue::Of(INFO_DATATYPE_INT16, static_cast<int16_t>(status));
        case INFO_DATATYPE_INT32: return InfoValue::Of(INFO_DATATYPE_INT32, static_cast<int32_t>(status));
        case INFO_DATATYPE_UINT32: return InfoValue::Of(INFO_DATATYPE_UINT32, static_cast<uint32_t>(status));
        case INFO_DATATYPE_INT64: return InfoValue::Of(INFO_DATATYPE_INT64, static_cast<int64_t>(status));
        case INFO_DATATYPE_UINT64: return InfoValue::Of(INFO_DATATYPE_UINT64, static_cast<uint64_t>(status));
        case INFO_DATATYPE_SIZET: return InfoValue::Of(INFO_DATATYPE_SIZET, static_cast<size_t>(status));
        default: return InfoValue::UInt16(status);
    }
}

}  // namespace

// Answers from the facts stored at the last delivery, in three steps: first the rules for chunk
// payloads, then the two custom status words, then the general commands.
InfoValue StreamModule::BufferInfo(BufferObject& b, BUFFER_INFO_CMD command) {
    std::lock_guard<std::mutex> lock(mutex_);
    const BufferObject::Facts& f = b.facts;
    // After a flush from input to output a buffer can be filled and yet have no new image: width
    // and height still answer from the old frame, while the filled size is 0.
    const bool filled = f.frameId != 0;
    const bool hasImage = filled && f.newData && !f.chunkMode;
    // A chunk payload carries its image facts in its chunks, not in the buffer's facts.
    if (f.chunkMode && f.newData) {
        switch (command) {
            case BUFFER_INFO_WIDTH:
            case BUFFER_INFO_HEIGHT:
            case BUFFER_INFO_XOFFSET:
            case BUFFER_INFO_YOFFSET:
            case BUFFER_INFO_PIXELFORMAT:
            case BUFFER_INFO_DELIVERED_IMAGEHEIGHT:
                throw Error(GC_ERR_NOT_AVAILABLE, "a chunk payload gives its image facts in its chunks");
            case BUFFER_INFO_SIZE_FILLED: return InfoValue::SizeT(f.sizeFilled);
            case BUFFER_INFO_DATA_SIZE: return InfoValue::SizeT(f.dataSize);
            default: break;
        }
    }
    // The cast allows a case for CUSTOM_ID + 1, a value outside the named commands.
    switch (static_cast<int32_t>(command)) {
        case BUFFER_INFO_CUSTOM_ID: return StatusInfo(f.leaderStatus, f.leaderStatusType);       // leader status
        case BUFFER_INFO_CUSTOM_ID + 1: return StatusInfo(f.trailerStatus, f.trailerStatusType);  // trailer status
        default: break;
    }
    switch (command) {
        case BUFFER_INFO_BASE: return InfoValue::Ptr(b.base);
        case BUFFER_INFO_SIZE: return InfoValue::SizeT(b.size);
        case BUFFER_INFO_USER_PTR: return InfoValue::Ptr(b.userPtr);
        case BUFFER_INFO_TIMESTAMP: return InfoValue::UInt64(f.timestampNs);
        case BUFFER_INFO_TIMESTAMP_NS: return InfoValue::UInt64(f.timestampNs);
        case BUFFER_INFO_NEW_DATA: return InfoValue::Bool8(f.newData);
        case BUFFER_INFO_IS_QUEUED: return InfoValue::Bool8(b.state == BufferObject::State::Queued);
        case BUFFER_INFO_IS_ACQUIRING: return InfoValue::Bool8(b.state == BufferObject::State::Filling);
        case BUFFER_INFO_IS_INCOMPLETE: return InfoValue::Bool8(f.incomplete);
        case BUFFER_INFO_TLTYPE: return InfoValue::String(TlTypeName());
        // New chunk payloads were answered above, so this covers plain images and gives 0 for the
        // rest.
        case BUFFER_INFO_SIZE_FILLED: return InfoValue::SizeT(hasImage ? f.sizeFilled : 0);
        case BUFFER_INFO_DATA_SIZE: return InfoValue::SizeT(hasImage ? f.dataSize : 0);
        case BUFFER_INFO_WIDTH: return InfoValue::SizeT(filled ? f.params.width : 0);
        case BUFFER_INFO_HEIGHT: return InfoValue::SizeT(filled ? f.params.height : 0);
        case BUFFER_INFO_XOFFSET: return InfoValue::SizeT(filled ? f.params.offsetX : 0);
        case BUFFER_INFO_YOFFSET: return InfoValue::SizeT(filled ? f.params.offsetY : 0);
        case BUFFER_INFO_XPADDING: return InfoValue::SizeT(0);
        case BUFFER_INFO_YPADDING: return InfoValue::SizeT(0);
        case BUFFER_INFO_FRAMEID: return InfoValue::UInt64(f.frameId);
        case BUFFER_INFO_IMAGEPRESENT: return InfoValue::Bool8(hasImage);
        case BUFFER_INFO_IMAGEOFFSET: return InfoValue::SizeT(f.imageOffset);
        case BUFFER_INFO_PAYLOADTYPE: return InfoValue::SizeT(f.chunkMode ? PAYLOAD_TYPE_CHUNK_DATA : PAYLOAD_TYPE_IMAGE);
        // The format pointer is followed only for a filled buffer.
        case BUFFER_INFO_PIXELFORMAT: return InfoValue::UInt64(filled ? f.params.format->pfnc : 0);
        case BUFFER_INFO_PIXELFORMAT_NAMESPACE: return InfoValue::UInt64(PIXELFORMAT_NAMESPACE_PFNC_32BIT);
        case BUFFER_INFO_DELIVERED_IMAGEHEIGHT: return InfoValue::SizeT(hasImage ? f.deliveredHeight : 0);
        case BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE: return InfoValue::SizeT(f.chunkMode ? f.sizeFilled : 0);
        case BUFFER_INFO_CHUNKLAYOUTID: return InfoValue::UInt64(f.chunkLayoutId);
        case BUFFER_INFO_PIXEL_ENDIANNESS: return InfoValue::Int32(PIXELENDIANNESS_LITTLE);
        case BUFFER_INFO_DATA_LARGER_THAN_BUFFER: return InfoValue::Bool8(f.dataLargerThanBuffer);
        case BUFFER_INFO_CONTAINS_CHUNKDATA: return InfoValue::Bool8(f.chunkMode && f.newData);
        default: throw Error(GC_ERR_NOT_IMPLEMENTED, "unknown buffer info command " + std::to_string(command));
    }
}

namespace {

// Under the stream's mutex. A chunk payload always carries the image as its first chunk, at
// the image offset: consumers that look for the image among the parts find it there too.
uint32_t ImageParts(const BufferObject& b) {
    const BufferObject::Facts& f = b.facts;
    // A buffer being filled reports no part: its facts are still those of the previous frame while
    // its memory already changes.
    return f.frameId != 0 && f.newData && b.state != BufferObject::State::Filling ? 1 : 0;
}

}  // namespace

uint32_t StreamModule::PartCount(BufferObject& b) {
    std::lock_guard<std::mutex> lock(mutex_);
    return ImageParts(b);
}

// Describes the image part, whose index is 0. The index check comes first, so the facts below are
// known to belong to a delivered image.
InfoValue StreamModule::PartInfo(BufferObject& b, uint32_t index, BUFFER_PART_INFO_CMD command) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index >= ImageParts(b)) throw Error(GC_ERR_INVALID_INDEX, "the buffer has no part " + std::to_string(index));
    const BufferObject::Facts& f = b.facts;
    const size_t imageBytes = ImageBytes(*f.params.format, f.params.width, f.params.height);
    // Avoids an unsigned wrap when the data ended before the image began.
    const size_t delivered = f.sizeFilled > f.imageOffset ? f.sizeFilled - f.imageOffset : 0;
    constexpr size_t kPartImage2D = 1;  // the GenTL part data type of a 2D image
    switch (command) {
        case BUFFER_PART_INFO_BASE: return InfoValue::Ptr(b.base + f.imageOffset);
        // The smaller value leaves chunks out and respects lost rows. For an image of 1000 bytes
        // at offset 0, 1100 filled bytes give 1000, and 500 give 500.
        case BUFFER_PART_INFO_DATA_SIZE: return InfoValue::SizeT(std::min(imageBytes, delivered));
        case BUFFER_PART_INFO_DATA_TYPE: return InfoValue::SizeT(kPartImage2D);
        case BUFFER_PART_INFO_DATA_FORMAT: return InfoValue::UInt64(f.params.format->pfnc);
        case BUFFER_PART_INFO_DATA_FORMAT_NAMESPACE: return InfoValue::UInt64(PIXELFORMAT_NAMESPACE_PFNC_32BIT);
        case BUFFER_PART_INFO_WIDTH: return InfoValue::SizeT(f.params.width);
        case BUFFER_PART_INFO_HEIGHT: return InfoValue::SizeT(f.params.height);
        case BUFFER_PART_INFO_XOFFSET: return InfoValue::SizeT(f.params.offsetX);
        case BUFFER_PART_INFO_YOFFSET: return InfoValue::SizeT(f.params.offsetY);
        case BUFFER_PART_INFO_XPADDING: return InfoValue::SizeT(0);
        case BUFFER_PART_INFO_SOURCE_ID: return InfoValue::UInt64(0);
        case BUFFER_PART_INFO_DELIVERED_IMAGEHEIGHT: return InfoValue::SizeT(f.deliveredHeight);
        case BUFFER_PART_INFO_REGION_ID: return InfoValue::UInt64(0);
        case BUFFER_PART_INFO_DATA_PURPOSE_ID: return InfoValue::UInt64(0);
        default: throw Error(GC_ERR_NOT_IMPLEMENTED, "unknown buffer part info command " + std::to_string(command));
    }
}

// Lists the chunks by parsing the buffer's memory. Without new chunk data, or while the buffer is
// being filled, the list is empty.
std::vector<SINGLE_CHUNK_DATA> StreamModule::Chunks(BufferObject& b) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<SINGLE_CHUNK_DATA> chunks;
    const BufferObject::Facts& f = b.facts;
    if (!f.chunkMode || !f.newData || b.state == BufferObject::State::Filling) return chunks;
    // Must match the byte order in which the trailers were written, which depends on the
    // transport.
    const Endian order = ThisTransport() == TransportKind::GigE ? Endian::Big : Endian::Little;
    // Walk back from the end: each trailer gives the length of the data before it.
    size_t end = std::min(f.sizeFilled, b.size);
    while (end > 0) {
        if (end < 8) throw Error(GC_ERR_INVALID_BUFFER, "the chunk data ends in a broken trailer");
        // A trailer has 8 bytes: the chunk ID in the first 4, the data length in the last 4. With
        // 124 bytes filled and a last length of 4, that chunk starts at 112 and the walk goes on
        // from 112. A length of 104 there puts the next chunk at 0 and ends the loop.
        const std::vector<uint8_t> id(b.base + end - 8, b.base + end - 4);
        const std::vector<uint8_t> length(b.base + end - 4, b.base + end);
        const uint64_t dataLength = static_cast<uint64_t>(RegisterSpace::DecodeInt(length, order));
        // Without this test the subtraction below would wrap and the walk would leave the buffer.
        if (dataLength > end - 8) {
            throw Error(GC_ERR_INVALID_BUFFER, "a chunk trailer claims more data than the buffer holds");
        }
        SINGLE_CHUNK_DATA chunk{};
        chunk.ChunkID = static_cast<uint64_t>(RegisterSpace::DecodeInt(id, order));
        chunk.ChunkOffset = static_cast<ptrdiff_t>(end - 8 - dataLength);
        chunk.ChunkLength = static_cast<size_t>(dataLength);
        // The walk meets the last chunk first; inserting at the front restores memory order.
        chunks.insert(chunks.begin(), chunk);
        end -= 8 + dataLength;
    }
    return chunks;
}

// Indexes follow announce order, and revoking a buffer moves the later ones down by one. The raw
// pointer does not keep the buffer alive.
BufferObject* StreamModule::BufferAt(uint32_t index) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index >= announced_.size()) throw Error(GC_ERR_INVALID_INDEX, "no announced buffer at this index");
    return announced_[index].get();
}

// Creates the stream's one new-buffer event. The event gets a shared pointer to the stream, so the
// stream itself must already be owned by a shared_ptr. The event is released by UnregisterEvent or
// Shutdown.
std::shared_ptr<EventObject> StreamModule::RegisterEvent(EVENT_TYPE type) {
    if (type != EVENT_NEW_BUFFER) {
        throw Error(GC_ERR_NOT_IMPLEMENTED, "a data stream fires only new-buffer events");
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (newBufferEvent_) throw Error(GC_ERR_RESOURCE_IN_USE, "the new-buffer event is already registered");
    newBufferEvent_ =
        std::make_shared<EventObject>(type, this, std::static_pointer_cast<StreamModule>(shared_from_this()));
    return newBufferEvent_;
}

void StreamModule::UnregisterEvent(EVENT_TYPE type) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (type != EVENT_NEW_BUFFER || !newBufferEvent_) throw Error(GC_ERR_NOT_AVAILABLE, "the event is not registered");
    newBufferEvent_->killPending = true;  // a consumer still waiting on it returns
    newBufferEvent_.reset();
    changed_.notify_all();
}

// Waits for a delivered buffer and hands it to the consumer. The results are tested in a fixed
// order: a kill, then a buffer, then a stop, then the timeout.
void StreamModule::WaitNewBuffer(EventObject& event, EVENT_NEW_BUFFER_DATA& data, uint64_t timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Stops are recognised by a change of this number, so a stop that happened before the wait
    // does not end it.
    const uint64_t generation = stopGeneration_;
    auto ready = [&] { return event.killPending || !output_.empty() || stopGeneration_ != generation || closed_; };
    // Run begins a frame to hold only while this is above 0.
    ++waiters_;
    if (timeoutMs == GENTL_INFINITE) {
        changed_.wait(lock, ready);
    } else {
        // The cap keeps the duration in range: 2^40 ms is about 1.1e18 ns, below the 9.2e18 that a
        // signed 64-bit count of nanoseconds can hold.
        changed_.wait_for(lock, std::chrono::milliseconds(std::min<uint64_t>(timeoutMs, 1ull << 40)), ready);
    }
    --waiters_;
    // A kill wins over a waiting buffer, which stays in the queue for the next call. Clearing the
    // flag makes one kill end one wait.
    if (event.killPending) {
        event.killPending = false;
        throw Error(GC_ERR_ABORT, "the wait was ended by EventKill");
    }
    // Tested before the stop, so frames already delivered can still be fetched after the
    // acquisition has ended.
    if (!output_.empty()) {
        BufferObject* buffer = output_.front();
        output_.pop_front();
        // The buffer now belongs to the consumer and is filled again only after it has been queued
        // again.
        buffer->state = BufferObject::State::Unqueued;
        HeldFrameGone(*buffer);
        data.BufferHandle = buffer;
        data.pUserPointer = buffer->userPtr;
        return;
    }
    if (closed_ || stopGeneration_ != generation) {
        throw Error(GC_ERR_ABORT, "the acquisition was stopped while waiting");
    }
    throw Error(GC_ERR_TIMEOUT, "no buffer was filled in time");
}

// The flag stays set if nobody is waiting, so the next wait on this event ends at once.
void StreamModule::Kill(EventObject& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    event.killPending = true;
    changed_.notify_all();
}

// Discards the undelivered output, as ACQ_QUEUE_OUTPUT_DISCARD does. The buffers need to be queued
// again, and the delivered counter keeps its value.
void StreamModule::FlushEvent(EventObject&) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto* buffer : output_) {
        buffer->state = BufferObject::State::Unqueued;
        HeldFrameGone(*buffer);
    }
    output_.clear();
}

// Counts over all runs of the stream. Buffers moved to the output by a flush are not included.
uint64_t StreamModule::FiredCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return delivered_;
}

// Includes buffers that a flush moved here without new data.
size_t StreamModule::OutputCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_.size();
}

}  // namespace ksim
