// Forcing a temporary address onto a simulated camera through its interface, with the USB3
// Vision producer loaded beside it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "gev_fixture.h"
#include "libzev/backend/gev_control_backend.h"
#include "libzev/backend/gev_force_ip_control.h"
#include "sim_producer/sim_control.h"
#include "torv/core/device.h"
#include "torv/core/device_descriptor.h"
#include "torv/core/device_manager.h"
#include "torv/core/interface.h"
#include "torv/core/node_map.h"
#include "torv/core/nodes.h"
#include "torv_call_wrappers/exceptions.h"
#include "utilx/exception.h"

namespace {

using namespace libzev::backend;
using gev_test::GevFixture;

constexpr uint32_t Ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return (a << 24) | (b << 16) | (c << 8) | d; }

GEVForceIPs Addresses(uint32_t ip, uint32_t mask, uint32_t gateway) { return {{ip}, {mask}, {gateway}}; }

class ForceIp : public GevFixture {
protected:
    void SetUp() override {
        GevFixture::SetUp();
        bool usb3 = false;
        for (const auto& descriptor : torv::DeviceManager::Instance().Devices()) {
            usb3 = usb3 || descriptor->ParentInterface()->TLType() != "GEV";
        }
        ASSERT_TRUE(usb3) << "the USB3 Vision producer's cameras are part of every search";
    }

    const GEVForceIPs forced = Addresses(Ip(192, 168, 10, 60), Ip(255, 255, 255, 0), Ip(192, 168, 10, 254));
};

TEST_F(ForceIp, MovesACameraIntoItsInterfaceNetwork) {
    const auto descriptor = Camera("40001003");
    const GEVDeviceDescriptor before = GEVDeviceDescriptor::CreateDescriptor(descriptor);
    const GEVInterfaceDescriptor eth0 = GEVControlBackend::GetInterfaceInfos(GigEInterface("eth0"));
    EXPECT_EQ(before.ip.value, Ip(172, 16, 0, 20));
    EXPECT_FALSE(GEVControlBackend::IsDeviceIpInInterfaceNetwork(eth0, before));
    EXPECT_THROW(descriptor->OpenDevice(torv::core::DeviceAccessType::Control), torv::core::Exception);

    GEVControlBackend backend(output, torv::DeviceManager::Instance().Systems());
    backend.ForceAddresses(descriptor, forced);

    const GEVDeviceDescriptor after = GEVDeviceDescriptor::CreateDescriptor(Camera("40001003"));
    EXPECT_EQ(after.id, before.id);
    EXPECT_EQ(after.mac, before.mac);
    EXPECT_EQ(after.ip.value, Ip(192, 168, 10, 60));
    EXPECT_EQ(after.subnetMask.value, Ip(255, 255, 255, 0));
    EXPECT_EQ(after.gateway.value, Ip(192, 168, 10, 254));
    EXPECT_TRUE(GEVControlBackend::IsDeviceIpInInterfaceNetwork(eth0, after));
    EXPECT_NO_THROW(Camera("40001003")->OpenDevice(torv::core::DeviceAccessType::Control));

    const auto lines = output.ExtraInfoLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Wait for device ip change");
    EXPECT_EQ(lines.back(), "Found device with forced addresses");
    EXPECT_EQ(backend.ReadPredefinedForceAddresses(Camera("40001003")).ip.value, Ip(192, 168, 10, 60));
}

TEST_F(ForceIp, AddressesNeverForcedAreGivenUpAfterTwentyOneChecks) {
    GEVForceIPControl control(output, Camera("40001002"));
    EXPECT_FALSE(control.PollForcedAddresses(forced, 1000));
    const auto debug = output.DebugLines();
    EXPECT_EQ(std::count(debug.begin(), debug.end(), "> Update interface device list"), 21);
    EXPECT_EQ(std::count(debug.begin(), debug.end(), "< Update interface device list"), 21);
    EXPECT_EQ(output.ExtraInfoLines(),
              (std::vector<std::string>{"Wait for device ip change", "Device not found with forced addresses"}));
}

TEST_F(ForceIp, CameraThatIgnoresTheCommandFailsTheForce) {
    const auto ignore = reinterpret_cast<PKelvaneSim_IgnoreForceIP>(Control("KelvaneSim_IgnoreForceIP"));
    ASSERT_EQ(ignore("40001003", 1), 0);
    GEVControlBackend backend(output, torv::DeviceManager::Instance().Systems());
    EXPECT_EQ(backend.GetSelectedInterfaces().size(), 2U);
    try {
        backend.ForceAddresses(Camera("40001003"), forced);
        ADD_FAILURE() << "reported as forced";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Forcing addresses failed.");
    }
    output.Clear();
    EXPECT_EQ(backend.GetSelectedInterfaces().size(), 2U);
    EXPECT_FALSE(output.ExtraInfoLines().empty()) << "the interface list was emptied and collected again";
}

// The same check as for the persistent settings and the dialog, before anything is written: the
// interface's force features keep what they held, and the camera its address.
TEST_F(ForceIp, AddressesNoHostCouldHaveAreRefusedBeforeAnyWrite) {
    const struct {
        GEVForceIPs addresses;
        const char* text;
    } cases[] = {
        {Addresses(Ip(224, 0, 0, 5), Ip(255, 255, 255, 0), 0), "IP address 224.0.0.5 is not a usable host address."},
        {Addresses(Ip(239, 1, 1, 1), Ip(255, 0, 0, 0), 0), "IP address 239.1.1.1 is not a usable host address."},
        {Addresses(Ip(240, 0, 0, 1), Ip(255, 255, 255, 0), 0), "IP address 240.0.0.1 is not a usable host address."},
        {Addresses(0xFFFFFFFF, Ip(255, 255, 255, 0), 0), "IP address 255.255.255.255 is not a usable host address."},
        {Addresses(Ip(127, 0, 0, 2), Ip(255, 0, 0, 0), 0), "IP address 127.0.0.2 is not a usable host address."},
        {Addresses(Ip(0, 1, 2, 3), Ip(255, 255, 255, 0), 0), "IP address 0.1.2.3 is not a usable host address."},
        {Addresses(Ip(192, 168, 10, 60), 0, 0), "Subnet mask 0.0.0.0 is not a usable subnet mask."},
        {Addresses(Ip(192, 168, 10, 60), Ip(255, 0, 255, 0), 0), "Subnet mask 255.0.255.0 is not a usable subnet mask."},
        {Addresses(Ip(192, 168, 10, 60), 0xFFFFFFFF, 0), "Subnet mask 255.255.255.255 leaves no address for a host."},
        {Addresses(Ip(192, 168, 10, 255), Ip(255, 255, 255, 0), 0),
         "IP address 192.168.10.255 is the broadcast address of the subnet 192.168.10.0/24."},
        {Addresses(Ip(192, 168, 10, 0), Ip(255, 255, 255, 0), 0),
         "IP address 192.168.10.0 is the address of the subnet 192.168.10.0/24 itself, not of a host in it."},
        {Addresses(Ip(192, 168, 10, 60), Ip(255, 255, 255, 0), Ip(192, 168, 11, 1)),
         "Default gateway 192.168.11.1 lies outside the subnet 192.168.10.0/24."},
        {Addresses(Ip(192, 168, 10, 60), Ip(255, 255, 255, 0), Ip(192, 168, 10, 60)),
         "Default gateway 192.168.10.60 is the camera's own IP address."},
        {Addresses(Ip(100, 0, 0, 1), Ip(128, 0, 0, 0), Ip(127, 0, 0, 1)),
         "Default gateway 127.0.0.1 is not a usable host address."},
    };
    GEVControlBackend backend(output, torv::DeviceManager::Instance().Systems());
    const GEVForceIPs held = backend.ReadPredefinedForceAddresses(Camera("40001003"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        gev_test::SystemLogRecorder log;
        try {
            backend.ForceAddresses(Camera("40001003"), c.addresses);
            ADD_FAILURE() << "forced";
        } catch (const utilx::CustomModuleException& e) {
            EXPECT_EQ(e.Text(), c.text);
            EXPECT_EQ(e.Status(), utilx::StatusCode::InvalidParameter);
            EXPECT_EQ(e.Location(),
                      "void libzev::backend::GEVForceIPControl::ForceAddresses(const libzev::backend::GEVForceIPs &)");
            EXPECT_EQ(e.ModuleId(), 10002);
        }
        ASSERT_EQ(log.Lines().size(), 1U) << "the refusal alone, no failed command";
        EXPECT_NE(log.Lines()[0].find(c.text), std::string::npos) << log.Lines()[0];
        const GEVForceIPs after = backend.ReadPredefinedForceAddresses(Camera("40001003"));
        EXPECT_EQ(after.ip, held.ip);
        EXPECT_EQ(after.subnetMask, held.subnetMask);
        EXPECT_EQ(after.gateway, held.gateway);
        EXPECT_EQ(GEVDeviceDescriptor::CreateDescriptor(Camera("40001003")).ip.value, Ip(172, 16, 0, 20));
    }
}

TEST_F(ForceIp, BusyAndVanishedCamerasAreSkippedWhileSearching) {
    GEVForceIPControl control(output, Camera("40001003"));
    control.ForceAddresses(forced);
    ASSERT_TRUE(control.PollForcedAddresses(forced, 1000));

    // Another camera of the list, gone from its interface since the list was taken.
    const auto unplug = reinterpret_cast<PKelvaneSim_UnplugDevice>(Control("KelvaneSim_UnplugDevice"));
    ASSERT_EQ(unplug("40001001"), 0);
    Camera("40001001")->ParentInterface()->UpdateDevices(50);
    EXPECT_TRUE(control.CheckAddressesAreSet(forced));

    // A camera that cannot be described because another host has it.
    const auto failNext = reinterpret_cast<PKelvaneSim_FailNextCall>(Control("KelvaneSim_FailNextCall"));
    ASSERT_EQ(failNext("IFGetDeviceInfo", -1005 /* GC_ERR_ACCESS_DENIED */), 0);
    EXPECT_TRUE(control.CheckAddressesAreSet(forced));
}

TEST_F(ForceIp, OnlyTheForcedAddressMaskAndGatewayTogetherCountAsForced) {
    GEVForceIPControl control(output, Camera("40001003"));
    control.ForceAddresses(forced);
    ASSERT_TRUE(control.PollForcedAddresses(forced, 1000));
    const uint32_t ip = forced.ip.value, mask = forced.subnetMask.value, gateway = forced.gateway.value;
    EXPECT_FALSE(control.CheckAddressesAreSet(Addresses(Ip(192, 168, 10, 61), mask, gateway)));
    EXPECT_FALSE(control.CheckAddressesAreSet(Addresses(ip, Ip(255, 255, 0, 0), gateway)));
    EXPECT_FALSE(control.CheckAddressesAreSet(Addresses(ip, mask, Ip(192, 168, 10, 1))));
}

// A camera another host holds stays listed, but every description of it is refused: the search
// passes over it to the forced camera behind it.
TEST_F(ForceIp, AListedCameraThatCannotBeDescribedIsSkipped) {
    GEVForceIPControl control(output, Camera("40001003"));
    control.ForceAddresses(forced);
    ASSERT_TRUE(control.PollForcedAddresses(forced, 1000));
    const auto failInfo = reinterpret_cast<PKelvaneSim_FailDeviceInfo>(Control("KelvaneSim_FailDeviceInfo"));
    constexpr int32_t kDisplayName = 4;  // DEVICE_INFO_DISPLAYNAME
    ASSERT_EQ(failInfo("40001001", kDisplayName, -1005 /* GC_ERR_ACCESS_DENIED */), 0);
    EXPECT_TRUE(control.CheckAddressesAreSet(forced));
    EXPECT_NE(Camera("40001001"), nullptr) << "still listed";
    ASSERT_EQ(failInfo("40001001", kDisplayName, 0), 0);
}

TEST_F(ForceIp, VanishedCameraIsNotForced) {
    const auto descriptor = Camera("40001003");
    GEVForceIPControl control(output, descriptor);
    const auto unplug = reinterpret_cast<PKelvaneSim_UnplugDevice>(Control("KelvaneSim_UnplugDevice"));
    ASSERT_EQ(unplug("40001003"), 0);
    descriptor->ParentInterface()->UpdateDevices(50);
    try {
        control.ForceAddresses(forced);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Device not found in parent interface.");
    }
}

// The force walks the selector, writes and executes under the interface node map's lock, so
// a selector write from elsewhere cannot redirect the command to another camera.
TEST_F(ForceIp, ForceWaitsForWhoeverHoldsTheInterfaceNodeMap) {
    const auto map = GigEInterface("eth0")->NodeMaps().at(0);
    const auto selector = map->FindNode<torv::core::nodes::IntegerNode>("DeviceSelector");
    const auto forceAddress = map->FindNode<torv::core::nodes::IntegerNode>("GevDeviceForceIPAddress");
    GEVForceIPControl control(output, Camera("40001003"));
    std::atomic<bool> done{false};
    std::thread forcing;
    {
        const auto lock = map->Lock();
        forcing = std::thread([&] {
            control.ForceAddresses(forced);
            done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(done);
        // While the map is held here, the force has written nothing for any entry.
        for (int64_t entry = 0; entry <= selector->Maximum(); ++entry) {
            selector->SetValue(entry);
            EXPECT_NE(forceAddress->Value(torv::core::nodes::NodeCacheUsePolicy::BypassCache),
                      static_cast<int64_t>(Ip(192, 168, 10, 60)));
        }
        selector->SetValue(0);
    }
    forcing.join();
    EXPECT_TRUE(control.PollForcedAddresses(forced, 1000));
}

}  // namespace
