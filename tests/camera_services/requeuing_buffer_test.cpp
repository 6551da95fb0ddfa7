// A handed-out buffer goes back to its simulated stream exactly once, whether the consumer
// re-queues it or only drops it, and never throws from its destructor.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sim_camera.h"
#include "torv/core/buffer.h"
#include "torv/core/nodes.h"
#include "torv/core/remote_device.h"
#include "torv_call_wrappers/exceptions.h"
#include "torv_common/requeuing_buffer.h"

namespace camera_services_test {
namespace {

using torv_common::ReQueuingBuffer;

constexpr int kGenTLError = -1001;

class ReQueuing : public SimCamera {
protected:
    void SetUp() override {
        SimCamera::SetUp();
        ASSERT_NE(stream, nullptr);
        const auto payload = RemoteMap()->FindNode<torv::core::nodes::IntegerNode>("PayloadSize")->Value();
        buffer = stream->AllocAndAnnounceBuffer(static_cast<uint32_t>(payload), nullptr);
    }

    std::unique_ptr<ReQueuingBuffer> Wrap(const std::shared_ptr<torv::core::Buffer>& b) {
        return std::make_unique<ReQueuingBuffer>(b, [this] { ++callbacks; });
    }

    std::shared_ptr<torv::core::Buffer> buffer;
    std::atomic<int> callbacks{0};
};

TEST_F(ReQueuing, RequeueThenDestructionQueuesOnceAndCallsBackOnce) {
    auto handle = Wrap(buffer);
    EXPECT_EQ(handle->Buffer(), buffer);
    EXPECT_FALSE(buffer->IsQueued());
    handle->Requeue();
    EXPECT_TRUE(buffer->IsQueued());
    EXPECT_EQ(handle->Buffer(), nullptr);
    EXPECT_EQ(callbacks, 1);
    // Queuing a queued buffer again is refused by the producer, so a second queue would throw.
    EXPECT_NO_THROW(handle->Requeue());
    EXPECT_NO_THROW(handle.reset());
    EXPECT_EQ(callbacks, 1);
}

TEST_F(ReQueuing, DestructionAloneGivesTheBufferBack) {
    Wrap(buffer).reset();
    EXPECT_TRUE(buffer->IsQueued());
    EXPECT_EQ(callbacks, 1);
}

TEST_F(ReQueuing, AnAlreadyQueuedBufferIsNotQueuedAgain) {
    stream->QueueBuffer(buffer);
    auto handle = Wrap(buffer);
    EXPECT_NO_THROW(handle->Requeue());
    EXPECT_TRUE(buffer->IsQueued());
    EXPECT_EQ(callbacks, 1);
}

TEST_F(ReQueuing, AnEmptyCallbackIsNotCalled) {
    ReQueuingBuffer handle(buffer, nullptr);
    handle.Requeue();
    EXPECT_TRUE(buffer->IsQueued());
}

TEST_F(ReQueuing, ARefusedQueueKeepsTheBufferForTheNextTry) {
    auto handle = Wrap(buffer);
    FailNextCall(device, "DSQueueBuffer", kGenTLError);
    EXPECT_THROW(handle->Requeue(), torv::core::Exception);
    EXPECT_EQ(handle->Buffer(), buffer);
    EXPECT_EQ(callbacks, 0);
    handle->Requeue();
    EXPECT_TRUE(buffer->IsQueued());
    EXPECT_EQ(callbacks, 1);
}

TEST_F(ReQueuing, ARefusalAtDestructionIsSwallowedAndTheBufferCountedBack) {
    auto handle = Wrap(buffer);
    FailNextCall(device, "DSQueueBuffer", kGenTLError);
    EXPECT_NO_THROW(handle.reset());
    EXPECT_FALSE(buffer->IsQueued());
    EXPECT_EQ(callbacks, 1);
}

TEST_F(ReQueuing, AGoneStreamNeitherThrowsFromTheDestructorNorLosesTheCount) {
    auto handle = Wrap(buffer);
    stream.reset();  // closing the stream revokes its buffers
    EXPECT_THROW(handle->Requeue(), torv::core::Exception);
    EXPECT_EQ(handle->Buffer(), buffer);
    EXPECT_EQ(callbacks, 0);
    EXPECT_NO_THROW(handle.reset());
    EXPECT_EQ(callbacks, 1);
}

// The real road: a buffer the camera filled, re-queued from another thread, is filled again.
TEST_F(ReQueuing, ADeliveredBufferIsFilledAgainAfterItWentBack) {
    stream->QueueBuffer(buffer);
    stream->StartAcquisition(torv::core::AcquisitionStartMode::Default, torv::core::kInfiniteTimeout);
    RemoteMap()->FindNode<torv::core::nodes::CommandNode>("AcquisitionStart")->Execute();

    auto first = Wrap(stream->WaitForFinishedBuffer(5000));
    ASSERT_EQ(first->Buffer(), buffer) << "the only buffer announced";
    const uint64_t firstFrame = buffer->FrameID();
    std::thread consumer([handle = std::move(first)]() mutable { handle.reset(); });
    consumer.join();
    EXPECT_EQ(callbacks, 1);

    auto second = Wrap(stream->WaitForFinishedBuffer(5000));
    EXPECT_EQ(second->Buffer(), buffer);
    EXPECT_GT(buffer->FrameID(), firstFrame);
    second.reset();
    EXPECT_EQ(callbacks, 2);

    RemoteMap()->FindNode<torv::core::nodes::CommandNode>("AcquisitionStop")->Execute();
    stream->StopAcquisition(torv::core::AcquisitionStopMode::Default);
}

}  // namespace
}  // namespace camera_services_test
