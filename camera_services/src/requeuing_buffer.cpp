#include "torv_common/requeuing_buffer.h"

#include <utility>

#include "torv/core/data_stream.h"

namespace torv_common {

ReQueuingBuffer::ReQueuingBuffer(std::shared_ptr<torv::core::Buffer> buffer, std::function<void()> requeueCallback)
    : buffer(std::move(buffer)), requeueCallback(std::move(requeueCallback)) {}

ReQueuingBuffer::~ReQueuingBuffer() {
    try {
        Requeue();
    } catch (...) {
        // The handle ends here, so the buffer is out of the consumer's hands whatever the stream
        // said: count it back, or the engine would wait for it forever.
        try {
            Release();
        } catch (...) {
        }
    }
}

const std::shared_ptr<torv::core::Buffer>& ReQueuingBuffer::Buffer() const { return buffer; }

void ReQueuingBuffer::Requeue() {
    if (!buffer) {
        return;
    }
    if (!buffer->IsQueued()) {
        // "Pointer has expired!" once the stream is gone or the buffer was revoked.
        const std::shared_ptr<torv::core::DataStream> stream = buffer->ParentDataStream();
        stream->QueueBuffer(buffer);
    }
    Release();
}

void ReQueuingBuffer::Release() {
    if (!buffer) {
        return;
    }
    buffer.reset();
    // Moved out first: the callback runs at most once, even if it throws.
    const std::function<void()> callback = std::move(requeueCallback);
    requeueCallback = nullptr;
    if (callback) {
        callback();
    }
}

}  // namespace torv_common
