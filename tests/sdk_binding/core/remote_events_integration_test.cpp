// Camera events through the binding's EventController and Event, on the SDK library and the
// simulated cameras of both transports.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>

#include "torv/core/device.h"
#include "torv/core/device_descriptor.h"
#include "torv/core/device_manager.h"
#include "torv/core/event.h"
#include "torv/core/event_controller.h"
#include "torv/core/library.h"
#include "torv/core/node_map.h"
#include "torv/core/nodes.h"
#include "torv/core/remote_device.h"
#include "sim_producer/sim_control.h"
#include "torv/core/interface.h"
#include "torv/core/system.h"
#include "torv_call_wrappers/exceptions.h"

namespace {

using namespace torv::core;
using torv::DeviceManager;

constexpr std::uint64_t kTestEventId = 0x9001;

struct Camera {
    const char* serial;
    const char* tlType;
};
void PrintTo(const Camera& camera, std::ostream* out) { *out << camera.tlType; }

class RemoteEvents : public ::testing::TestWithParam<Camera> {
protected:
    void SetUp() override {
        torv::Library::Initialize();
        DeviceManager::Instance().Update(DeviceManager::UpdatePolicy::ScanEnvironment, nullptr);
        for (const auto& descriptor : DeviceManager::Instance().Devices()) {
            if (descriptor->SerialNumber() == GetParam().serial) {
                device = descriptor->OpenDevice(DeviceAccessType::Control);
            }
        }
        ASSERT_NE(device, nullptr);
        map = device->RemoteDevice()->NodeMaps().at(0);
    }

    void TearDown() override {
        map.reset();
        device.reset();
        DeviceManager::Instance().Reset(DeviceManager::ResetPolicy::IgnoreOpenDevices);
        torv::Library::Close();
    }

    void GenerateTestEvents() {
        map->FindNode<nodes::EnumerationNode>("EventSelector")->SetCurrentEntry("Test");
        map->FindNode<nodes::EnumerationNode>("EventNotification")->SetCurrentEntry("On");
    }

    std::shared_ptr<Device> device;
    std::shared_ptr<NodeMap> map;
};

TEST_P(RemoteEvents, EventArrivesWithItsTypeIdAndTheTransportsLayout) {
    const bool gige = std::string(GetParam().tlType) == "GEV";
    EXPECT_EQ(device->TLType(), GetParam().tlType);
    std::unique_ptr<EventController> controller = device->EnableEvents(EventType::RemoteDevice);
    ASSERT_NE(controller, nullptr);
    EXPECT_THROW(controller->WaitForEvent(50), TimeoutException) << "notification is still off";

    GenerateTestEvents();
    map->FindNode<nodes::CommandNode>("TestEventGenerate")->Execute();
    std::unique_ptr<Event> event = controller->WaitForEvent(5000);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->Type(), EventType::RemoteDevice);
    EXPECT_EQ(event->ID(), kTestEventId);

    // Data and raw bytes both keep the transport's header, which listeners parse by transport type.
    const std::vector<unsigned char> raw = event->RawData();
    const size_t header = gige ? 16 : 12;
    ASSERT_EQ(raw.size(), header + 8);
    EXPECT_EQ(event->Data(), raw);
    const unsigned id = gige ? (raw[2] << 8 | raw[3]) : (raw[2] | raw[3] << 8);
    EXPECT_EQ(id, kTestEventId);

    // A pending wait on another thread ends with the kill, and the controller goes on working.
    controller->KillWait();
    EXPECT_THROW(controller->WaitForEvent(kInfiniteTimeout), AbortedException);
    map->FindNode<nodes::CommandNode>("TestEventGenerate")->Execute();
    EXPECT_EQ(controller->WaitForEvent(5000)->ID(), kTestEventId);

    // The event outlives its controller.
    controller.reset();
    EXPECT_EQ(event->RawData(), raw);
}

// Lost and back as the reconnect handling reads them: the raw bytes of custom event 1000.
TEST_P(RemoteEvents, ReconnectEventsNeedTheSystemsSwitchAndSayLostThenBack) {
    EXPECT_THROW(device->EnableEvents(EventType::Custom), NotAvailableException);
    const auto system = device->ParentInterface()->ParentSystem();
    const auto reconnect = system->NodeMaps().at(0)->FindNode<nodes::BooleanNode>("customReconnectEnable");
    reconnect->SetValue(true);
    std::unique_ptr<EventController> controller = device->EnableEvents(EventType::Custom);

    void* producer = ::dlopen(system->CTIFullPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(producer, nullptr);
    auto setDeviceLost = reinterpret_cast<PKelvaneSim_SetDeviceLost>(::dlsym(producer, "KelvaneSim_SetDeviceLost"));
    ::dlclose(producer);
    ASSERT_NE(setDeviceLost, nullptr);
    for (const auto& [lost, state] : {std::pair<int, unsigned>{1, 0}, {0, 1}}) {
        SCOPED_TRACE(lost);
        ASSERT_EQ(setDeviceLost(GetParam().serial, lost), 0);
        std::unique_ptr<Event> event = controller->WaitForEvent(5000);
        EXPECT_EQ(event->Type(), EventType::Custom);
        const std::vector<unsigned char> raw = event->RawData();
        ASSERT_GE(raw.size(), 6u);
        std::uint32_t marker = 0;
        std::memcpy(&marker, raw.data(), sizeof marker);
        EXPECT_NE(marker, 0u);
        EXPECT_EQ(static_cast<unsigned>(raw[4] | raw[5] << 8), state);
    }
    controller.reset();
    reconnect->SetValue(false);
}

INSTANTIATE_TEST_SUITE_P(BothTransports, RemoteEvents,
                         ::testing::Values(Camera{"40001001", "GEV"}, Camera{"50002001", "U3V"}),
                         [](const auto& info) { return std::string(info.param.tlType); });

}  // namespace
