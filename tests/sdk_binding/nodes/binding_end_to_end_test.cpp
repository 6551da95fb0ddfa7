// The binding from the device manager down to node values, on the SDK library and the
// simulated cameras: event and chunk nodes following what arrives, and one whole session
// (open, configure, acquire, an event, settings stored and loaded back, close).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "torv/core/buffer.h"
#include "torv/core/data_stream.h"
#include "torv/core/data_stream_descriptor.h"
#include "torv/core/device.h"
#include "torv/core/device_descriptor.h"
#include "torv/core/device_manager.h"
#include "torv/core/event.h"
#include "torv/core/event_controller.h"
#include "torv/core/library.h"
#include "torv/core/node_map.h"
#include "torv/core/nodes.h"
#include "torv/core/remote_device.h"
#include "torv/torv.h"
#include "torv_call_wrappers/exceptions.h"

namespace {

using namespace torv::core;
using namespace torv::core::nodes;
using torv::DeviceManager;

std::uint64_t LittleEndian(const std::vector<unsigned char>& bytes) {
    std::uint64_t value = 0;
    for (size_t i = bytes.size(); i-- > 0;) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

// The test event's 8-byte time stamp, which follows the transport's header in the event data.
std::uint64_t TestEventTimestamp(const Event& event) {
    const std::vector<unsigned char> data = event.Data();
    return data.size() < 8 ? 0 : LittleEndian(std::vector<unsigned char>(data.end() - 8, data.end()));
}

class Session : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        torv::Library::Initialize();
        DeviceManager::Instance().Update(DeviceManager::UpdatePolicy::ScanEnvironment, nullptr);
        for (const auto& descriptor : DeviceManager::Instance().Devices()) {
            if (descriptor->SerialNumber() == GetParam()) {
                device = descriptor->OpenDevice(DeviceAccessType::Control);
            }
        }
        ASSERT_NE(device, nullptr) << GetParam();
        map = device->RemoteDevice()->NodeMaps().at(0);
        ASSERT_FALSE(device->DataStreams().empty());
        stream = device->DataStreams()[0]->OpenDataStream();
    }

    void TearDown() override {
        buffers.clear();
        stream.reset();
        map.reset();
        device.reset();
        DeviceManager::Instance().Reset(DeviceManager::ResetPolicy::IgnoreOpenDevices);
        torv::Library::Close();
    }

    template <typename T>
    std::shared_ptr<T> Find(const std::string& name) {
        return map->FindNode<T>(name);
    }
    std::int64_t Int(const std::string& name) { return Find<IntegerNode>(name)->Value(); }

    void StartWith(size_t bufferCount) {
        const auto payload = static_cast<std::uint32_t>(Int("PayloadSize"));
        for (size_t i = 0; i < bufferCount; ++i) {
            buffers.push_back(stream->AllocAndAnnounceBuffer(payload, nullptr));
            stream->QueueBuffer(buffers.back());
        }
        stream->StartAcquisition(AcquisitionStartMode::Default, ~std::uint64_t{0});
        Find<CommandNode>("AcquisitionStart")->Execute();
    }
    void StopAndRevoke() {
        Find<CommandNode>("AcquisitionStop")->Execute();
        stream->StopAcquisition(AcquisitionStopMode::Default);
        stream->Flush(DataStreamFlushMode::DiscardAll);
        for (const auto& buffer : buffers) {
            stream->RevokeBuffer(buffer);
        }
        buffers.clear();
    }
    std::unique_ptr<Event> TestEvent(EventController& controller) {
        Find<EnumerationNode>("EventSelector")->SetCurrentEntry("Test");
        Find<EnumerationNode>("EventNotification")->SetCurrentEntry("On");
        Find<CommandNode>("TestEventGenerate")->Execute();
        return controller.WaitForEvent(5000);
    }

    std::shared_ptr<Device> device;
    std::shared_ptr<NodeMap> map;
    std::shared_ptr<DataStream> stream;
    std::vector<std::shared_ptr<Buffer>> buffers;
};

using EventNodes = Session;

TEST_P(EventNodes, FollowEachEventAndAreNotAvailableBefore) {
    const auto timestamp = Find<IntegerNode>("EventTestTimestamp");
    EXPECT_EQ(timestamp->AccessStatus(), NodeAccessStatus::NotAvailable);
    EXPECT_THROW(timestamp->Value(), NotAvailableException);

    std::unique_ptr<EventController> controller = device->EnableEvents(EventType::RemoteDevice);
    std::uint64_t previous = 0;
    for (int round = 0; round < 3; ++round) {
        std::unique_ptr<Event> event = TestEvent(*controller);
        map->UpdateEventNodes(event);
        const auto value = static_cast<std::uint64_t>(timestamp->Value());
        EXPECT_EQ(value, TestEventTimestamp(*event));
        EXPECT_GT(value, previous) << "each event's own value";
        previous = value;
    }
    EXPECT_EQ(timestamp->AccessStatus(), NodeAccessStatus::ReadOnly);
    try {
        map->UpdateEventNodes(std::unique_ptr<Event>());
        ADD_FAILURE() << "an empty event was accepted";
    } catch (const InvalidArgumentException& error) {
        EXPECT_STREQ(error.what(), "The given event is a nullptr!");
    }
}

using ChunkNodes = Session;

TEST_P(ChunkNodes, FollowEachBufferAndAreNotAvailableWithoutChunks) {
    Find<IntegerNode>("Width")->SetValue(64);
    Find<IntegerNode>("Height")->SetValue(16);
    Find<FloatNode>("AcquisitionFrameRate")->SetValue(100.0);
    const auto frameNode = Find<IntegerNode>("ChunkFrameID");
    EXPECT_THROW(frameNode->Value(), NotAvailableException);

    Find<BooleanNode>("ChunkModeActive")->SetValue(true);
    for (const char* chunk : {"Timestamp", "FrameID", "ExposureTime", "ImageLayout"}) {
        Find<EnumerationNode>("ChunkSelector")->SetCurrentEntry(chunk);
        Find<BooleanNode>("ChunkEnable")->SetValue(true);
    }
    const double exposure = Find<FloatNode>("ExposureTime")->Value();
    StartWith(3);
    std::uint64_t previous = 0;
    std::shared_ptr<Buffer> last;
    for (int i = 0; i < 4; ++i) {
        std::shared_ptr<Buffer> buffer = stream->WaitForFinishedBuffer(5000);
        last = buffer;
        EXPECT_TRUE(buffer->HasChunks());
        EXPECT_FALSE(buffer->HasImage()) << "the image is a chunk too";
        map->UpdateChunkNodes(buffer);
        const auto frame = static_cast<std::uint64_t>(frameNode->Value());
        EXPECT_EQ(frame, buffer->FrameID());
        if (i > 0) {
            EXPECT_GT(frame, previous);
        }
        previous = frame;
        EXPECT_EQ(Int("ChunkWidth"), 64);
        EXPECT_EQ(Int("ChunkHeight"), 16);
        EXPECT_EQ(Find<FloatNode>("ChunkExposureTime")->Value(), exposure);
        stream->QueueBuffer(buffer);
    }
    StopAndRevoke();
    EXPECT_THROW(map->UpdateChunkNodes(last), InvalidInstanceException) << "a revoked buffer is refused";

    Find<BooleanNode>("ChunkModeActive")->SetValue(false);
    StartWith(1);
    std::shared_ptr<Buffer> plain = stream->WaitForFinishedBuffer(5000);
    EXPECT_FALSE(plain->HasChunks());
    map->UpdateChunkNodes(plain);
    EXPECT_EQ(frameNode->AccessStatus(), NodeAccessStatus::NotAvailable);
    EXPECT_THROW(frameNode->Value(), NotAvailableException);
    EXPECT_THROW(Int("ChunkWidth"), NotAvailableException);
    try {
        map->UpdateChunkNodes(std::shared_ptr<Buffer>());
        ADD_FAILURE() << "an empty buffer was accepted";
    } catch (const InvalidArgumentException& error) {
        EXPECT_STREQ(error.what(), "The given buffer is a nullptr!");
    }
    StopAndRevoke();
}

// One whole session as the application runs it.
using EndToEnd = Session;

TEST_P(EndToEnd, ConfigureAcquireReceiveAnEventStoreAndReloadSettingsAndClose) {
    // A pixel format other than the current one, among those the camera offers now.
    const auto pixelFormat = Find<EnumerationNode>("PixelFormat");
    const std::int64_t initialFormat = pixelFormat->CurrentEntry()->Value();
    std::shared_ptr<EnumerationEntryNode> chosen;
    for (const auto& entry : pixelFormat->Entries()) {
        if (entry->Value() != initialFormat && entry->AccessStatus() != NodeAccessStatus::NotAvailable &&
            entry->AccessStatus() != NodeAccessStatus::NotImplemented) {
            chosen = entry;
        }
    }
    ASSERT_NE(chosen, nullptr);
    pixelFormat->SetCurrentEntry(chosen);
    Find<IntegerNode>("Width")->SetValue(320);
    Find<FloatNode>("ExposureTime")->SetValue(2500.0);
    Find<FloatNode>("AcquisitionFrameRate")->SetValue(200.0);
    const std::int64_t height = Int("Height");
    const auto payload = static_cast<std::uint32_t>(Int("PayloadSize"));

    std::unique_ptr<EventController> controller = device->EnableEvents(EventType::RemoteDevice);
    StartWith(4);
    std::uint64_t previous = 0;
    for (int frame = 0; frame < 100; ++frame) {
        std::shared_ptr<Buffer> buffer = stream->WaitForFinishedBuffer(5000);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->Width(), 320u);
        EXPECT_EQ(buffer->Height(), static_cast<std::uint32_t>(height));
        EXPECT_EQ(buffer->PixelFormat(), static_cast<std::uint64_t>(chosen->Value()));
        EXPECT_EQ(buffer->Size(), payload);
        EXPECT_EQ(buffer->PayloadType(), 1) << "an image";
        EXPECT_TRUE(buffer->HasImage());
        EXPECT_FALSE(buffer->IsIncomplete());
        if (frame > 0) {
            EXPECT_GT(buffer->FrameID(), previous);
        }
        previous = buffer->FrameID();
        stream->QueueBuffer(buffer);
    }

    std::unique_ptr<Event> event = TestEvent(*controller);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->Type(), EventType::RemoteDevice);
    EXPECT_EQ(event->ID(), 0x9001u);
    map->UpdateEventNodes(event);
    EXPECT_EQ(static_cast<std::uint64_t>(Int("EventTestTimestamp")), TestEventTimestamp(*event));
    StopAndRevoke();

    const std::string path = "/tmp/kelvane_end_to_end_" + std::to_string(::getpid()) + ".txt";
    {
        auto lock = map->Lock();
        map->StoreToFile(path);
    }
    pixelFormat->SetCurrentEntry(initialFormat);
    Find<IntegerNode>("Width")->SetValue(160);
    Find<FloatNode>("ExposureTime")->SetValue(1000.0);
    {
        auto lock = map->Lock();
        map->LoadFromFile(path);
    }
    std::remove(path.c_str());
    EXPECT_EQ(pixelFormat->CurrentEntry(NodeCacheUsePolicy::BypassCache)->Value(), chosen->Value());
    EXPECT_EQ(Find<IntegerNode>("Width")->Value(NodeCacheUsePolicy::BypassCache), 320);
    EXPECT_DOUBLE_EQ(Find<FloatNode>("ExposureTime")->Value(NodeCacheUsePolicy::BypassCache), 2500.0);

    // Close in the application's order: the event controller, the stream, the device, the SDK.
    controller.reset();
    event.reset();
    stream.reset();
    map.reset();
    device.reset();
    DeviceManager::Instance().Reset(DeviceManager::ResetPolicy::ErrorIfDevicesOpen);
    torv::Library::Close();
    TORV_BOOL8 initialized = 1;
    ASSERT_EQ(TORV_Library_IsInitialized(&initialized), 0);
    EXPECT_EQ(initialized, 0);
    torv::Library::Initialize();  // for the fixture's own close
}

const auto kBothCameras = ::testing::Values("40001001", "50002001");
std::string CameraName(const ::testing::TestParamInfo<const char*>& info) {
    return std::strcmp(info.param, "40001001") == 0 ? "gev" : "u3v";
}

INSTANTIATE_TEST_SUITE_P(BothTransports, EventNodes, kBothCameras, CameraName);
INSTANTIATE_TEST_SUITE_P(BothTransports, ChunkNodes, kBothCameras, CameraName);
INSTANTIATE_TEST_SUITE_P(BothTransports, EndToEnd, kBothCameras, CameraName);

}  // namespace
