// Data streams and events on the SDK library and the simulated GigE Vision camera: acquiring,
// ending waits with a kill, stopping, and shutting a stream down.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <set>

#include "torv/core/buffer.h"
#include "torv/core/data_stream.h"
#include "torv/core/data_stream_descriptor.h"
#include "torv/core/device.h"
#include "torv/core/device_descriptor.h"
#include "torv/core/device_manager.h"
#include "torv/core/event.h"
#include "torv/core/event_controller.h"
#include "torv/core/library.h"
#include "torv/core/port.h"
#include "torv/core/remote_device.h"
#include "torv_call_wrappers/exceptions.h"

namespace {

using namespace torv::core;
using torv::DeviceManager;

// Registers of the simulated camera (little-endian).
constexpr std::uint64_t kAcquisitionStartRegister = 0x2004;
constexpr std::uint64_t kAcquisitionStopRegister = 0x2008;
constexpr std::uint64_t kPayloadSizeRegister = 0x4000;
constexpr std::uint64_t kAllFrames = ~std::uint64_t{0};

class Streaming : public ::testing::Test {
protected:
    void SetUp() override {
        torv::Library::Initialize();
        DeviceManager::Instance().Update(DeviceManager::UpdatePolicy::ScanEnvironment, nullptr);
        for (const auto& descriptor : DeviceManager::Instance().Devices()) {
            if (descriptor->SerialNumber() == "40001002") {
                device = descriptor->OpenDevice(DeviceAccessType::Control);
            }
        }
        ASSERT_NE(device, nullptr);
        ASSERT_FALSE(device->DataStreams().empty());
        stream = device->DataStreams()[0]->OpenDataStream();
    }

    void TearDown() override {
        if (device == nullptr) {
            return;
        }
        stream.reset();
        device.reset();
        torv::Library::Close();
    }

    void Camera(std::uint64_t commandRegister) { device->RemoteDevice()->Port()->Write(commandRegister, {1, 0, 0, 0}); }

    std::uint32_t PayloadSize() {
        const std::vector<unsigned char> bytes = device->RemoteDevice()->Port()->Read(kPayloadSizeRegister, 8);
        std::uint64_t size = 0;
        for (size_t i = 0; i < bytes.size(); ++i) {
            size |= std::uint64_t{bytes[i]} << (8 * i);
        }
        return static_cast<std::uint32_t>(size);
    }

    // Waits on another thread without limit; true when the wait was ended by a kill.
    std::future<bool> WaitInBackground() {
        return std::async(std::launch::async, [this] {
            try {
                stream->WaitForFinishedBuffer(kInfiniteTimeout);
                return false;
            } catch (const AbortedException&) {
                return true;
            }
        });
    }

    std::shared_ptr<Device> device;
    std::shared_ptr<DataStream> stream;
};

TEST_F(Streaming, AcquiresKillsAWaitAndStops) {
    const std::uint32_t payload = PayloadSize();
    ASSERT_GT(payload, 0u);
    std::set<std::shared_ptr<Buffer>> announced;
    for (int i = 0; i < 3; ++i) {
        auto buffer = stream->AllocAndAnnounceBuffer(payload, nullptr);
        announced.insert(buffer);
        stream->QueueBuffer(buffer);
    }
    stream->StartAcquisition(AcquisitionStartMode::Default, kAllFrames);
    Camera(kAcquisitionStartRegister);
    EXPECT_TRUE(stream->IsGrabbing());
    for (int frame = 0; frame < 6; ++frame) {
        const auto buffer = stream->WaitForFinishedBuffer(5000);
        EXPECT_EQ(announced.count(buffer), 1u);
        EXPECT_FALSE(buffer->IsIncomplete());
        stream->QueueBuffer(buffer);
    }

    Camera(kAcquisitionStopRegister);
    auto waiting = WaitInBackground();
    stream->KillWait();
    EXPECT_TRUE(waiting.get());

    stream->StopAcquisition(AcquisitionStopMode::Default);
    EXPECT_FALSE(stream->IsGrabbing());
    stream->Flush(DataStreamFlushMode::DiscardAll);
    for (const auto& buffer : stream->AnnouncedBuffers()) {
        stream->RevokeBuffer(buffer);
    }
    EXPECT_TRUE(stream->AnnouncedBuffers().empty());
}

TEST_F(Streaming, StopWhileWaitingNeverHangs) {
    stream->AllocAndAnnounceBuffer(PayloadSize(), nullptr);
    stream->StartAcquisition(AcquisitionStartMode::Default, kAllFrames);
    for (int iteration = 0; iteration < 1000; ++iteration) {
        auto waiting = WaitInBackground();
        stream->KillWait();  // the kill may come before the wait has begun
        ASSERT_TRUE(waiting.get()) << iteration;
    }
    auto waiting = WaitInBackground();
    stream->StopAcquisition(AcquisitionStopMode::Default);
    EXPECT_TRUE(waiting.get());
}

TEST_F(Streaming, AStreamDestroyedWhileGrabbingShutsDownCleanly) {
    for (int i = 0; i < 2; ++i) {
        stream->QueueBuffer(stream->AllocAndAnnounceBuffer(PayloadSize(), nullptr));
    }
    stream->StartAcquisition(AcquisitionStartMode::Default, kAllFrames);
    Camera(kAcquisitionStartRegister);
    const auto held = stream->WaitForFinishedBuffer(5000);
    stream.reset();
    EXPECT_THROW(held->ParentDataStream(), InternalErrorException);
    Camera(kAcquisitionStopRegister);
    // The device can open a stream again.
    EXPECT_NE(device->DataStreams()[0]->OpenDataStream(), nullptr);
}

TEST_F(Streaming, AnEventWaitEndsOnKill) {
    std::unique_ptr<EventController> controller;
    try {
        controller = device->EnableEvents(EventType::RemoteDevice);
    } catch (const NotAvailableException&) {
        GTEST_SKIP() << "the camera reports no remote-device events";
    }
    auto waiting = std::async(std::launch::async, [&controller] {
        try {
            controller->WaitForEvent(kInfiniteTimeout);
            return false;
        } catch (const Exception&) {
            return true;
        }
    });
    controller->KillWait();
    EXPECT_TRUE(waiting.get());
}

}  // namespace
