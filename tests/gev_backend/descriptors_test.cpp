// Interfaces and cameras described through the SDK, and the backend's collecting.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "gev_fixture.h"
#include "libzev/backend/gev_control_backend.h"
#include "libzev/backend/gev_descriptors.h"
#include "sim_producer/sim_control.h"
#include "torv/core/device.h"
#include "torv/core/device_descriptor.h"
#include "torv/core/device_manager.h"
#include "torv/core/interface.h"
#include "torv/core/port.h"
#include "torv/core/remote_device.h"
#include "torv/core/system.h"
#include "torv_call_wrappers/exceptions.h"

namespace {

using namespace libzev::backend;
using gev_test::GevFixture;
using ::testing::ElementsAre;

constexpr uint32_t Ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return (a << 24) | (b << 16) | (c << 8) | d; }

// The camera's MAC as its own bootstrap registers give it, the way a host would learn it.
uint64_t BootstrapMac(const std::shared_ptr<torv::core::Device>& device) {
    const auto port = device->RemoteDevice()->Port();
    uint64_t mac = 0;
    for (uint64_t address : {0x0008, 0x000C}) {
        for (unsigned char byte : port->Read(address, 4)) {
            mac = (mac << 8) | byte;
        }
    }
    return mac;
}

using Descriptors = GevFixture;

TEST_F(Descriptors, InterfaceCarriesItsNetworkMacAndProducer) {
    const GEVInterfaceDescriptor eth0 = GEVControlBackend::GetInterfaceInfos(GigEInterface("eth0"));
    EXPECT_EQ(eth0.id, "GEV-eth0");
    EXPECT_FALSE(eth0.displayName.empty());
    EXPECT_EQ(eth0.ip.value, Ip(192, 168, 10, 1));
    EXPECT_EQ(eth0.subnetMask.value, Ip(255, 255, 255, 0));
    EXPECT_EQ(eth0.gateway.value, Ip(192, 168, 10, 254));
    EXPECT_EQ(eth0.mac.ToString(), "02:4b:49:a8:0a:01");
    EXPECT_EQ(eth0.tlModelName, GigEInterface("eth0")->ParentSystem()->ModelName());
    EXPECT_FALSE(eth0.tlModelName.empty());
}

TEST_F(Descriptors, CameraFromDescriptorAndFromOpenedDeviceAgree) {
    const auto descriptor = Camera("40001001");
    const GEVDeviceDescriptor found = GEVDeviceDescriptor::CreateDescriptor(descriptor);
    EXPECT_EQ(found.id, descriptor->ID());
    EXPECT_EQ(found.serialNumber, "40001001");
    EXPECT_EQ(found.modelName, "VG-1936C");
    EXPECT_EQ(found.vendorName, "Vyn");
    EXPECT_EQ(found.ip.value, Ip(192, 168, 10, 11));
    EXPECT_EQ(found.subnetMask.value, Ip(255, 255, 255, 0));
    EXPECT_EQ(found.gateway.value, Ip(192, 168, 10, 254));
    EXPECT_EQ(found.tlModelName, GigEInterface("eth0")->ParentSystem()->ModelName());

    const auto device = descriptor->OpenDevice(torv::core::DeviceAccessType::Control);
    EXPECT_EQ(found.mac.ToHostEndianNumber(), BootstrapMac(device));
    const GEVDeviceDescriptor opened = GEVDeviceDescriptor::CreateDescriptor(device);
    EXPECT_EQ(opened.id, found.id);
    EXPECT_EQ(opened.ip, found.ip);
    EXPECT_EQ(opened.mac, found.mac);
    EXPECT_EQ(opened.userDefinedName, found.userDefinedName);
}

TEST_F(Descriptors, CameraBehindTheLastSelectorEntryIsFound) {
    const auto devices = GigEInterface("eth0")->Devices();
    ASSERT_GE(devices.size(), 2U);
    const GEVDeviceDescriptor last = GEVDeviceDescriptor::CreateDescriptor(devices.back());
    EXPECT_EQ(last.id, devices.back()->ID());
    EXPECT_EQ(last.serialNumber, "40001006");
    EXPECT_EQ(last.ip.value, Ip(192, 168, 10, 16));
}

TEST_F(Descriptors, CameraNoLongerListedByItsInterfaceIsNotDescribed) {
    const auto descriptor = Camera("40001002");
    const auto unplug = reinterpret_cast<PKelvaneSim_UnplugDevice>(Control("KelvaneSim_UnplugDevice"));
    ASSERT_EQ(unplug("40001002"), 0);
    descriptor->ParentInterface()->UpdateDevices(50);  // the interface's list, not the manager's
    // The producer refuses its facts before the selector walk could miss it.
    EXPECT_THROW(GEVDeviceDescriptor::CreateDescriptor(descriptor), torv::core::NotFoundException);
}

using Collecting = GevFixture;

TEST_F(Collecting, OnlyGigEVisionInterfacesAreCollectedAndTraced) {
    GEVControlBackend backend(output, torv::DeviceManager::Instance().Systems());
    const auto tree = backend.CollectDescriptorTree();
    ASSERT_EQ(tree.size(), 2U);
    EXPECT_EQ(tree[0].interfaceDescriptor.id, "GEV-eth0");
    EXPECT_EQ(tree[0].deviceDescriptors.size(), 6U);
    EXPECT_EQ(tree[1].interfaceDescriptor.id, "GEV-eth1");
    EXPECT_TRUE(tree[1].deviceDescriptors.empty());
    EXPECT_THAT(output.ExtraInfoLines(),
                ElementsAre("Interface GEV-eth0 got 6 devices", "Interface GEV-eth1 got 0 devices"));
    EXPECT_TRUE(output.DebugLines().empty());
}

TEST_F(Collecting, SelectionsNarrowInterfacesAndDevices) {
    GEVControlBackend backend(output, torv::DeviceManager::Instance().Systems());
    backend.SetInterfaceSelection([](const GEVInterfaceDescriptor& itf) { return itf.id == "GEV-eth0"; });
    EXPECT_EQ(backend.GetSelectedInterfaces().size(), 1U);
    EXPECT_THAT(output.ExtraInfoLines(), ElementsAre("Interface GEV-eth0 got 6 devices", "Ignored interface GEV-eth1"));

    const GEVInterfaceDescriptor eth0 = GEVControlBackend::GetInterfaceInfos(GigEInterface("eth0"));
    const auto outside = [eth0](const GEVDeviceDescriptor& device) {
        return !GEVControlBackend::IsDeviceIpInInterfaceNetwork(eth0, device);
    };
    backend.SetDeviceSelection(outside);
    output.Clear();
    const auto selected = backend.GetSelectedDevice();
    EXPECT_EQ(selected->SerialNumber(), "40001003") << "the only camera outside 192.168.10.0/24";
    EXPECT_TRUE(output.ExtraInfoLines().empty()) << "the device selection keeps the collected interfaces";

    backend.ResetDeviceSelection();
    try {
        backend.GetSelectedDevice();
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Multiple devices selected.");
    }
    backend.SetDeviceSelection([](const GEVDeviceDescriptor&) { return false; });
    try {
        backend.GetSelectedDevice();
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No device found.");
    }
}

TEST(InterfaceNetwork, ComparesUnderTheInterfaceMask) {
    GEVInterfaceDescriptor itf;
    itf.ip.value = Ip(192, 168, 1, 10);
    itf.subnetMask.value = Ip(255, 255, 255, 0);
    GEVDeviceDescriptor device;
    device.subnetMask.value = Ip(255, 0, 0, 0);  // the device's own mask does not count
    device.ip.value = Ip(192, 168, 1, 200);
    EXPECT_TRUE(GEVControlBackend::IsDeviceIpInInterfaceNetwork(itf, device));
    device.ip.value = Ip(192, 168, 2, 200);
    EXPECT_FALSE(GEVControlBackend::IsDeviceIpInInterfaceNetwork(itf, device));
}

}  // namespace

namespace {

// A second copy of the GigE Vision producer: the same cameras seen through two systems.
class TwoSystems : public GevFixture {
protected:
    void SetUp() override {
        GevFixture::SetUp();
        for (const auto& system : torv::DeviceManager::Instance().Systems()) {
            if (system->TLType() == "GEV") {
                source = system->CTIFullPath();
            }
        }
        char folder[] = "/tmp/kelvane_gev_copy_XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        copyFolder = folder;
        copy = copyFolder + "/kelvane_sim_gev_copy.cti";
        std::ifstream in(source, std::ios::binary);
        std::ofstream(copy, std::ios::binary) << in.rdbuf();
        torv::DeviceManager::Instance().AddProducerLibraryPath(copy);
        torv::DeviceManager::Instance().Update(torv::DeviceManager::UpdatePolicy::DontScanEnvironment, nullptr);
    }
    void TearDown() override {
        GevFixture::TearDown();
        std::remove(copy.c_str());
        ::rmdir(copyFolder.c_str());
    }
    static std::vector<std::shared_ptr<const torv::core::System>> GigESystems() {
        std::vector<std::shared_ptr<const torv::core::System>> systems;
        for (const auto& system : torv::DeviceManager::Instance().Systems()) {
            if (system->TLType() == "GEV") {
                systems.push_back(system);
            }
        }
        return systems;
    }

    std::string source;
    std::string copyFolder;
    std::string copy;
};

TEST_F(TwoSystems, SameCameraThroughBothCountsOnceOnlyWithExactlyTwoSystems) {
    const auto systems = GigESystems();
    if (systems.size() != 2) {
        GTEST_SKIP() << "the SDK did not load the copy beside the original";
    }
    const auto only40001001 = [](const GEVDeviceDescriptor& device) { return device.serialNumber == "40001001"; };

    GEVControlBackend two(output, systems);
    two.SetDeviceSelection(only40001001);
    ASSERT_EQ(two.GetSelectedDevices().size(), 2U);
    EXPECT_EQ(two.GetSelectedDevice(), two.GetSelectedDevices().front());

    for (const auto& count : {1, 3}) {
        std::vector<std::shared_ptr<const torv::core::System>> other(systems.begin(), systems.begin() + 1);
        if (count == 3) {
            other = torv::DeviceManager::Instance().Systems();
            ASSERT_EQ(other.size(), 3U);
        }
        GEVControlBackend backend(output, other);
        backend.SetDeviceSelection(only40001001);
        try {
            backend.GetSelectedDevice();
            ADD_FAILURE() << count << " systems";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Multiple devices selected.");
        }
    }
}

}  // namespace
