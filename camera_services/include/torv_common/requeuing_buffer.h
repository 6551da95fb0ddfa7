#pragma once
// A finished camera buffer held by a consumer. It goes back to its data stream exactly once:
// when the consumer re-queues it, or at the latest when the handle is destroyed. Each time it
// lets go of the buffer it runs its callback once, with which the engine counts the buffers
// consumers still hold.

#include <functional>
#include <memory>

#include "torv/core/buffer.h"

namespace torv_common {

class ReQueuingBuffer {
public:
    ReQueuingBuffer(std::shared_ptr<torv::core::Buffer> buffer, std::function<void()> requeueCallback);
    // Gives the buffer back if it is still held; never throws. If the stream cannot take it
    // any more (gone, or the SDK refuses), the buffer is let go of all the same and the callback
    // runs: nobody holds it after this.
    ~ReQueuingBuffer();

    // One owner at a time; the engine hands it out as a unique pointer.
    ReQueuingBuffer(const ReQueuingBuffer&) = delete;
    ReQueuingBuffer& operator=(const ReQueuingBuffer&) = delete;

    // The held buffer; empty once it went back.
    const std::shared_ptr<torv::core::Buffer>& Buffer() const;

    // Queues the buffer on its stream unless the stream already holds it queued, lets go of it
    // and runs the callback. Does nothing once the buffer went back. When queuing fails the
    // exception goes to the caller and the buffer stays held, so a later call or the
    // destructor can try again.
    void Requeue();

private:
    void Release();

    std::shared_ptr<torv::core::Buffer> buffer;
    std::function<void()> requeueCallback;
};

}  // namespace torv_common
