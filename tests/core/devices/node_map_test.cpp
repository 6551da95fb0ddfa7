// The node-map wrapper on simulated cameras: its poller, and remote-device events from
// registration to the journal and the event nodes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "libkelvane/devices/device.h"
#include "libkelvane/devices/device_node_maps.h"
#include "libkelvane/devices/node_map.h"
#include "sim_devices_fixture.h"
#include "sim_producer/sim_control.h"
#include "torv/core/device.h"
#include "torv/core/device_manager.h"
#include "torv/core/node_map.h"
#include "torv/core/nodes.h"
#include "torv/core/remote_device.h"

namespace {

using devices_test::SimDevices;
using libkelvane::NodeMap;
using utilx::log::Level;

constexpr int32_t kGenTlNotImplemented = -1003;
constexpr int32_t kGenTlNotAvailable = -1014;

using NodeMapTest = SimDevices;

TEST_F(NodeMapTest, PollingDisabledIsReportedWhileNoPollerRuns) {
    const auto device = Open("40001001");
    ASSERT_NE(device, nullptr);
    NodeMap map(device->getModule()->RemoteDevice()->NodeMaps().at(0));
    EXPECT_TRUE(map.isPollingEnabled());
    map.deregisterNodemapPoller();
    EXPECT_TRUE(map.isPollingEnabled());
    map.registerNodemapPoller(200);
    EXPECT_FALSE(map.isPollingEnabled());
    map.registerNodemapPoller(50);
    EXPECT_FALSE(map.isPollingEnabled());
    map.deregisterNodemapPoller();
    EXPECT_TRUE(map.isPollingEnabled());
    map.registerNodemapPoller(200);
    EXPECT_FALSE(map.isPollingEnabled());
    // The wrapped map is the one given, and its nodes are reached through it.
    EXPECT_EQ(map.getSource(), device->getModule()->RemoteDevice()->NodeMaps().at(0));
    EXPECT_EQ(map.getNode("Width"), map.getSource()->FindNode("Width"));
    EXPECT_EQ(map.getNodes().size(), map.getSource()->Nodes().size());
    EXPECT_THROW(map.getNode("NoSuchFeature"), torv::core::NotFoundException);
}

// Event entries carry the camera's tag as their category and the RemoteDeviceEvent level.
TEST_F(NodeMapTest, LoggedEventsCarryTheCamerasTag) {
    const auto device = Open("40001001");
    ASSERT_NE(device, nullptr);
    device->getNodeMaps()->getRemoteDeviceNodeMap()->logRemoteDeviceEvent(0x9000, {}, "GEV");
    const auto entries = TakeEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().message, "ID: 0x9000");
    EXPECT_EQ(entries.front().category, "[40001001] RemoteDeviceEvent received.");
    EXPECT_EQ(entries.front().level, Level::RemoteDeviceEvent);
    EXPECT_EQ(entries.front().module, "");
    EXPECT_EQ(entries.front().location, "");
    EXPECT_EQ(entries.front().status, utilx::StatusCode::Success);
}

struct Refusal {
    const char* name;
    int32_t error;
    Level level;
    std::string message;
};
void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class EventRefusal : public SimDevices, public ::testing::WithParamInterface<Refusal> {};

TEST_P(EventRefusal, IsLoggedAndTheDeviceStillOpens) {
    // The remote-device registration is refused: the SDK registers feature-invalidate events
    // of its own while the device opens.
    constexpr int32_t kRemoteDeviceEvents = 4;
    auto failNextCall = Sim<PKelvaneSim_FailNextInfoCall>("U3V", "KelvaneSim_FailNextInfoCall");
    ASSERT_EQ(failNextCall("GCRegisterEvent", kRemoteDeviceEvents, GetParam().error), 0);
    const auto device = Open("50002001");
    ASSERT_NE(device, nullptr);
    const auto entries = TakeEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().level, GetParam().level);
    EXPECT_EQ(entries.front().message, GetParam().message);
    EXPECT_EQ(entries.front().category, GetParam().level == Level::Info ? "[50002001]" : "");
}

// The SDK reports every refusal of a producer that has events as the module's lack of them;
// a transport layer without any events is a producer without event functions.
INSTANTIATE_TEST_SUITE_P(
    Kinds, EventRefusal,
    ::testing::Values(Refusal{"NotAvailable", kGenTlNotAvailable, Level::Info,
                              "Device doesn't support RemoteDevice events."},
                      Refusal{"NotImplemented", kGenTlNotImplemented, Level::Info,
                              "Device doesn't support RemoteDevice events."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NodeMapTest, ARegistrationWithoutDeviceIsLoggedAsError) {
    const auto device = Open("40001001");
    ASSERT_NE(device, nullptr);
    NodeMap map(device->getModule()->RemoteDevice()->NodeMaps().at(0));
    EXPECT_FALSE(map.registerRemoteEventListener(nullptr));
    const auto entries = TakeEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().message, "Error while registering RemoteDevice event: Module is not a Device");
    EXPECT_EQ(entries.front().level, Level::Error);
    EXPECT_EQ(entries.front().category, "");
}

struct Camera {
    const char* serial;
    const char* tlType;
};
void PrintTo(const Camera& camera, std::ostream* out) { *out << camera.tlType; }

class RealEvents : public SimDevices, public ::testing::WithParamInterface<Camera> {};

// A test event of the camera reaches the journal with its identifier, time stamp and the first
// payload bytes, and its data reaches the event nodes.
TEST_P(RealEvents, AreLoggedAndFeedTheEventNodes) {
    const auto device = Open(GetParam().serial);
    ASSERT_NE(device, nullptr);
    const auto remote = device->getNodeMaps()->getRemoteDeviceNodeMap()->getSource();
    remote->FindNode<torv::core::nodes::EnumerationNode>("EventSelector")->SetCurrentEntry("Test");
    remote->FindNode<torv::core::nodes::EnumerationNode>("EventNotification")->SetCurrentEntry("On");
    remote->FindNode<torv::core::nodes::CommandNode>("TestEventGenerate")->Execute();

    const std::string category = "[" + std::string(GetParam().serial) + "] RemoteDeviceEvent received.";
    const auto entries =
        WaitForEntry([&](const utilx::log::JournalEntry& entry) { return entry.category == category; });
    const auto events = devices_test::WithCategory(entries, category);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, Level::RemoteDeviceEvent);

    // The test event's payload is its time stamp again, little-endian; the event node reads it
    // once the listener has updated the event nodes, right after the entry.
    const auto timestampNode = remote->FindNode<torv::core::nodes::IntegerNode>("EventTestTimestamp");
    std::uint64_t timestamp = 0;
    for (int attempt = 0; attempt < 2000 && timestamp == 0; ++attempt) {
        try {
            timestamp = static_cast<std::uint64_t>(timestampNode->Value(torv::core::nodes::NodeCacheUsePolicy{}));
        } catch (const torv::core::NotAvailableException&) {
            // Unreadable until the first event has reached the event nodes.
        }
        if (timestamp == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ASSERT_NE(timestamp, 0u);
    char firstBytes[9];
    std::snprintf(firstBytes, sizeof firstBytes, "%02X%02X%02X%02X", unsigned(timestamp & 0xff),
                  unsigned(timestamp >> 8 & 0xff), unsigned(timestamp >> 16 & 0xff), unsigned(timestamp >> 24 & 0xff));
    EXPECT_EQ(events[0].message, "ID: 0x9001 TimeStamp: " + std::to_string(timestamp) + " Data: 0x" + firstBytes +
                                     "... (Data-Length: 8)");
}

INSTANTIATE_TEST_SUITE_P(BothTransports, RealEvents,
                         ::testing::Values(Camera{"40001001", "GEV"}, Camera{"50002001", "U3V"}),
                         [](const auto& info) { return std::string(info.param.tlType); });

}  // namespace

// A producer without any event functions: its transport layer cannot deliver remote-device
// events, and its camera opens all the same.
TEST_F(NodeMapTest, ATransportLayerWithoutEventsIsLoggedAndTheDeviceStillOpens) {
    torv::DeviceManager::Instance().AddProducerLibraryPath(KELVANE_FOREIGN_PRODUCER);
    manager->forceUpdate(false, 300);
    TakeEntries();
    const auto device = Open("F0001");
    ASSERT_NE(device, nullptr);
    const auto entries = TakeEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().message, "Transport layer doesn't support RemoteDevice events.");
    EXPECT_EQ(entries.front().level, Level::Info);
    EXPECT_EQ(entries.front().category, "[F0001]");
}
