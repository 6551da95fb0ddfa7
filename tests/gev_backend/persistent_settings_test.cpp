// Persistent network settings through the bootstrap registers of simulated cameras: bits,
// bytes, order, traces, refusals, a failing write and a reboot into the persistent address.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "gev_fixture.h"
#include "libzev/backend/gev_control_backend.h"
#include "libzev/backend/gev_network_settings_control.h"
#include "sim_producer/sim_control.h"
#include "torv/core/device.h"
#include "torv/core/device_descriptor.h"
#include "torv/core/device_manager.h"
#include "torv/core/port.h"
#include "torv/core/remote_device.h"
#include "torv_call_wrappers/exceptions.h"
#include "utilx/exception.h"

namespace {

using namespace libzev::backend;
using gev_test::GevFixture;
using ::testing::ElementsAre;

constexpr uint32_t Ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return (a << 24) | (b << 16) | (c << 8) | d; }

class PersistentSettings : public GevFixture {
protected:
    std::shared_ptr<torv::core::Device> Open(const std::string& serial) {
        return Camera(serial)->OpenDevice(torv::core::DeviceAccessType::Control);
    }
    static std::vector<unsigned char> Bytes(const std::shared_ptr<torv::core::Device>& device, uint64_t address) {
        return device->RemoteDevice()->Port()->Read(address, 4);
    }
    static GEVPersistentNetworkSettings Persistent(uint32_t ip, uint32_t mask, uint32_t gateway) {
        GEVPersistentNetworkSettings settings;
        settings.persistentIpEnabled = true;
        settings.dhcpEnabled = false;
        settings.ip.value = ip;
        settings.subnetMask.value = mask;
        settings.gateway.value = gateway;
        return settings;
    }
};

TEST_F(PersistentSettings, FreshCameraReadsItsCapabilitiesAndConfiguration) {
    const auto device = Open("40001001");
    GEVNetworkSettingsControl control(output, device);
    EXPECT_EQ(control.ReadNetworkCapabilities().Raw(), 0x7U);
    EXPECT_EQ(control.ReadNetworkConfiguration().Raw(), 0x6U);
    output.Clear();
    const GEVPersistentNetworkSettings settings = control.ReadNetworkSettings();
    EXPECT_TRUE(settings.persistentIpCapable);
    EXPECT_TRUE(settings.dhcpCapable);
    EXPECT_FALSE(settings.persistentIpEnabled);
    EXPECT_TRUE(settings.dhcpEnabled);
    EXPECT_THAT(output.ExtraInfoLines(),
                ElementsAre("Read register addr=0x0010, value=0x00000007", "Read register addr=0x0014, value=0x00000006",
                            "Read register addr=0x064c, value=0x00000000", "Read register addr=0x065c, value=0x00000000",
                            "Read register addr=0x066c, value=0x00000000"));
}

TEST_F(PersistentSettings, LinkLocalOnlyCameraReadsNoPersistentRegisters) {
    GEVNetworkSettingsControl control(output, Open("40001004"));
    const GEVPersistentNetworkSettings settings = control.ReadNetworkSettings();
    EXPECT_FALSE(settings.persistentIpCapable);
    EXPECT_FALSE(settings.dhcpCapable);
    EXPECT_EQ(settings.ip.value, 0U);
    EXPECT_EQ(settings.subnetMask.value, 0U);
    EXPECT_EQ(settings.gateway.value, 0U);
    EXPECT_THAT(output.ExtraInfoLines(),
                ElementsAre("Read register addr=0x0010, value=0x00000004", "Read register addr=0x0014, value=0x00000004"));
}

TEST_F(PersistentSettings, WritesAddressesBigEndianAndTheConfigurationLast) {
    const auto device = Open("40001001");
    GEVControlBackend backend(output, torv::DeviceManager::Instance().Systems());
    backend.WriteNetworkSettings(device, Persistent(Ip(192, 168, 10, 50), Ip(255, 255, 255, 0), Ip(192, 168, 10, 1)));

    EXPECT_THAT(Bytes(device, 0x064C), ElementsAre(0xC0, 0xA8, 0x0A, 0x32));
    EXPECT_THAT(Bytes(device, 0x065C), ElementsAre(0xFF, 0xFF, 0xFF, 0x00));
    EXPECT_THAT(Bytes(device, 0x066C), ElementsAre(0xC0, 0xA8, 0x0A, 0x01));
    EXPECT_THAT(Bytes(device, 0x0014), ElementsAre(0x00, 0x00, 0x00, 0x05));
    EXPECT_THAT(output.ExtraInfoLines(),
                ElementsAre("Read register addr=0x0010, value=0x00000007", "Read register addr=0x0014, value=0x00000006",
                            "Read register addr=0x064c, value=0x00000000", "Read register addr=0x065c, value=0x00000000",
                            "Read register addr=0x066c, value=0x00000000",
                            "Wrote register addr=0x064c, value=0xc0a80a32",
                            "Wrote register addr=0x065c, value=0xffffff00",
                            "Wrote register addr=0x066c, value=0xc0a80a01",
                            "Wrote register addr=0x0014, value=0x00000005"));

    const GEVPersistentNetworkSettings back = backend.ReadNetworkSettings(device);
    EXPECT_TRUE(back.persistentIpEnabled);
    EXPECT_FALSE(back.dhcpEnabled);
    EXPECT_EQ(back.ip.value, Ip(192, 168, 10, 50));
    EXPECT_EQ(back.subnetMask.value, Ip(255, 255, 255, 0));
    EXPECT_EQ(back.gateway.value, Ip(192, 168, 10, 1));
}

TEST_F(PersistentSettings, WriteFailingAmongTheAddressesLeavesTheConfiguration) {
    const auto device = Open("40001001");
    const auto failNext = reinterpret_cast<PKelvaneSim_FailNextCall>(Control("KelvaneSim_FailNextCall"));
    ASSERT_EQ(failNext("GCWritePort", -1010 /* GC_ERR_IO */), 0);
    GEVNetworkSettingsControl control(output, device);
    EXPECT_THROW(control.WriteNetworkSettings(Persistent(Ip(192, 168, 10, 50), Ip(255, 255, 255, 0), 0)),
                 torv::core::Exception);
    EXPECT_THAT(Bytes(device, 0x0014), ElementsAre(0x00, 0x00, 0x00, 0x06));
    for (const auto& line : output.ExtraInfoLines()) {
        EXPECT_EQ(line.rfind("Wrote register addr=0x0014", 0), std::string::npos) << line;
    }
}

TEST_F(PersistentSettings, AnAddressTheCameraRefusesLeavesEveryPersistentRegisterAsItWas) {
    struct Case {
        const char* what;
        uint32_t ip;
        uint32_t mask;
    };
    const Case cases[] = {
        {"the mask refused after the address was taken", Ip(192, 168, 10, 60), 0},
        {"the address refused", Ip(127, 0, 0, 1), Ip(255, 255, 0, 0)},
    };
    const auto device = Open("40001001");
    GEVControlBackend backend(output, torv::DeviceManager::Instance().Systems());
    backend.WriteNetworkSettings(device, Persistent(Ip(192, 168, 10, 50), Ip(255, 255, 255, 0), Ip(192, 168, 10, 1)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With neither a persistent address nor DHCP chosen the persistent values are stored but
        // not booted into; the camera alone checks them.
        GEVPersistentNetworkSettings settings = Persistent(c.ip, c.mask, Ip(192, 168, 0, 1));
        settings.persistentIpEnabled = false;
        EXPECT_THROW(backend.WriteNetworkSettings(device, settings), torv::core::Exception);
        EXPECT_THAT(Bytes(device, 0x064C), ElementsAre(0xC0, 0xA8, 0x0A, 0x32));
        EXPECT_THAT(Bytes(device, 0x065C), ElementsAre(0xFF, 0xFF, 0xFF, 0x00));
        EXPECT_THAT(Bytes(device, 0x066C), ElementsAre(0xC0, 0xA8, 0x0A, 0x01));
        EXPECT_THAT(Bytes(device, 0x0014), ElementsAre(0x00, 0x00, 0x00, 0x05));
    }
}

TEST_F(PersistentSettings, APersistentAddressThatCouldNotBootIsRefusedBeforeAnyWrite) {
    struct Case {
        const char* what;
        uint32_t ip;
        uint32_t mask;
        uint32_t gateway;
        const char* text;
    };
    const Case cases[] = {
        {"no mask", Ip(192, 168, 10, 60), 0, 0, "Persistent subnet mask 0.0.0.0 is not a usable subnet mask."},
        {"a mask with a gap", Ip(192, 168, 10, 60), Ip(255, 0, 255, 0), 0,
         "Persistent subnet mask 255.0.255.0 is not a usable subnet mask."},
        {"a mask that leaves no host", Ip(192, 168, 10, 60), 0xFFFFFFFFu, 0,
         "Persistent subnet mask 255.255.255.255 leaves no address for a host."},
        {"no address", 0, Ip(255, 255, 255, 0), 0, "Persistent IP address 0.0.0.0 is not a usable host address."},
        {"a multicast address", Ip(224, 0, 0, 1), Ip(255, 255, 255, 0), 0,
         "Persistent IP address 224.0.0.1 is not a usable host address."},
        {"a reserved address", Ip(240, 0, 0, 1), Ip(255, 255, 255, 0), 0,
         "Persistent IP address 240.0.0.1 is not a usable host address."},
        {"the limited broadcast address", 0xFFFFFFFFu, Ip(255, 255, 255, 0), 0,
         "Persistent IP address 255.255.255.255 is not a usable host address."},
        {"a loopback gateway", Ip(192, 168, 10, 60), Ip(255, 255, 255, 0), Ip(127, 0, 0, 1),
         "Persistent default gateway 127.0.0.1 is not a usable host address."},
        {"the subnet's broadcast address", Ip(192, 168, 10, 255), Ip(255, 255, 255, 0), 0,
         "Persistent IP address 192.168.10.255 is the broadcast address of the subnet 192.168.10.0/24."},
        {"the subnet's own address", Ip(192, 168, 10, 0), Ip(255, 255, 255, 0), Ip(192, 168, 10, 1),
         "Persistent IP address 192.168.10.0 is the address of the subnet 192.168.10.0/24 itself, not of a host "
         "in it."},
        {"the broadcast address of a wider subnet", Ip(10, 1, 255, 255), Ip(255, 255, 0, 0), 0,
         "Persistent IP address 10.1.255.255 is the broadcast address of the subnet 10.1.0.0/16."},
        {"a gateway outside the subnet", Ip(192, 168, 10, 60), Ip(255, 255, 255, 0), Ip(192, 168, 11, 1),
         "Persistent default gateway 192.168.11.1 lies outside the subnet 192.168.10.0/24."},
        {"the camera's own address as gateway", Ip(192, 168, 10, 60), Ip(255, 255, 255, 0), Ip(192, 168, 10, 60),
         "Persistent default gateway 192.168.10.60 is the camera's own IP address."},
        {"the subnet's broadcast address as gateway", Ip(192, 168, 10, 60), Ip(255, 255, 255, 0),
         Ip(192, 168, 10, 255),
         "Persistent default gateway 192.168.10.255 is the address or the broadcast address of the subnet "
         "192.168.10.0/24, not a host in it."},
        {"the subnet's own address as gateway", Ip(192, 168, 10, 60), Ip(255, 255, 255, 0), Ip(192, 168, 10, 0),
         "Persistent default gateway 192.168.10.0 is the address or the broadcast address of the subnet "
         "192.168.10.0/24, not a host in it."},
    };
    // A camera that never had persistent settings: its registers hold 0.0.0.0, which it would
    // refuse to take back.
    const auto device = Open("40001001");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        output.Clear();
        try {
            GEVNetworkSettingsControl(output, device).WriteNetworkSettings(Persistent(c.ip, c.mask, c.gateway));
            ADD_FAILURE() << "accepted";
        } catch (const utilx::CustomModuleException& e) {
            EXPECT_EQ(e.Text(), c.text);
            EXPECT_EQ(e.Status(), utilx::StatusCode::InvalidParameter);
        }
        for (const auto& line : output.ExtraInfoLines()) {
            EXPECT_EQ(line.rfind("Wrote", 0), std::string::npos) << line;
        }
        for (const uint64_t address : {0x064C, 0x065C, 0x066C}) {
            EXPECT_THAT(Bytes(device, address), ElementsAre(0, 0, 0, 0));
        }
        EXPECT_THAT(Bytes(device, 0x0014), ElementsAre(0x00, 0x00, 0x00, 0x06));
    }
}

// The host part decides, not the last octet; no gateway at all is allowed.
TEST_F(PersistentSettings, AnAddressThatFitsItsSubnetIsWrittenWhateverItsLastOctet) {
    const auto device = Open("40001001");
    GEVControlBackend backend(output, torv::DeviceManager::Instance().Systems());
    const uint32_t addresses[][3] = {{Ip(192, 168, 11, 255), Ip(255, 255, 0, 0), Ip(192, 168, 10, 1)},
                                     {Ip(10, 0, 1, 0), Ip(255, 255, 0, 0), 0},
                                     {Ip(192, 168, 10, 77), Ip(255, 255, 255, 252), Ip(192, 168, 10, 78)},
                                     // A /31's two addresses are both hosts.
                                     {Ip(192, 168, 10, 76), Ip(255, 255, 255, 254), Ip(192, 168, 10, 77)},
                                     {Ip(192, 168, 10, 77), Ip(255, 255, 255, 254), 0}};
    for (const auto& [ip, mask, gateway] : addresses) {
        SCOPED_TRACE(ip);
        backend.WriteNetworkSettings(device, Persistent(ip, mask, gateway));
        const GEVPersistentNetworkSettings back = backend.ReadNetworkSettings(device);
        EXPECT_EQ(back.ip.value, ip);
        EXPECT_EQ(back.subnetMask.value, mask);
        EXPECT_EQ(back.gateway.value, gateway);
    }
}

TEST_F(PersistentSettings, AWriteBackTheCameraRefusesIsReportedWithTheRegistersItLeft) {
    // Link-local only: the persistent values are stored but not checked. The camera takes the
    // address, refuses the empty mask, and then refuses the empty address it had before.
    const auto device = Open("40001001");
    GEVPersistentNetworkSettings settings = Persistent(Ip(192, 168, 10, 60), 0, 0);
    settings.persistentIpEnabled = false;
    try {
        GEVNetworkSettingsControl(output, device).WriteNetworkSettings(settings);
        ADD_FAILURE() << "accepted";
    } catch (const utilx::CustomModuleException& e) {
        EXPECT_THAT(e.Text(), ::testing::HasSubstr("the camera keeps persistent IP address 192.168.10.60."));
        EXPECT_THAT(e.Text(), ::testing::StartsWith("Writing the persistent network settings failed ("));
    }
    EXPECT_THAT(Bytes(device, 0x064C), ElementsAre(0xC0, 0xA8, 0x0A, 0x3C));
    EXPECT_THAT(Bytes(device, 0x065C), ElementsAre(0, 0, 0, 0));
    EXPECT_THAT(Bytes(device, 0x0014), ElementsAre(0x00, 0x00, 0x00, 0x06));
}

struct Refusal {
    const char* serial;
    bool persistent;
    bool dhcp;
    const char* text;
};

TEST_F(PersistentSettings, SettingsTheCameraCannotTakeAreRefusedBeforeAnyWrite) {
    const Refusal refusals[] = {
        {"40001004", true, true, "Persistent ip not supported!"},  // the persistent refusal comes first
        {"40001004", false, true, "DHCP ip not supported!"},
        {"40001006", false, true, "DHCP ip not supported!"},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(std::string(refusal.serial) + " " + refusal.text);
        const auto device = Open(refusal.serial);
        output.Clear();
        gev_test::SystemLogRecorder log;
        GEVPersistentNetworkSettings settings = Persistent(Ip(192, 168, 10, 70), Ip(255, 255, 255, 0), 0);
        settings.persistentIpEnabled = refusal.persistent;
        settings.dhcpEnabled = refusal.dhcp;
        try {
            GEVNetworkSettingsControl(output, device).WriteNetworkSettings(settings);
            ADD_FAILURE() << "accepted";
        } catch (const utilx::CustomModuleException& e) {
            EXPECT_EQ(e.Text(), refusal.text);
            EXPECT_EQ(std::string(e.what()),
                      std::string("error: type=NotAvailable[-1014], module_id=10002, txt=") + refusal.text);
            EXPECT_EQ(e.Location(),
                      "void libzev::backend::GEVNetworkSettingsControl::WriteNetworkSettings(const "
                      "libzev::backend::GEVPersistentNetworkSettings &)");
        }
        EXPECT_EQ(output.ExtraInfoLines().size(), 1U) << "only the capability register was read";
        ASSERT_EQ(log.Lines().size(), 1U);
        EXPECT_NE(log.Lines()[0].find(refusal.text), std::string::npos) << log.Lines()[0];
        EXPECT_NE(log.Lines()[0].find("libzet_Backend"), std::string::npos) << log.Lines()[0];
    }
}

// Under DHCP alone the camera uses no persistent address: whatever values come with the choice,
// only the configuration register is written, and the stored ones stay.
TEST_F(PersistentSettings, UnderDhcpThePersistentRegistersAreLeftAsTheyAre) {
    const auto device = Open("40001001");
    GEVControlBackend backend(output, torv::DeviceManager::Instance().Systems());
    backend.WriteNetworkSettings(device, Persistent(Ip(192, 168, 10, 50), Ip(255, 255, 255, 0), Ip(192, 168, 10, 1)));
    const uint32_t refused[][3] = {
        {Ip(127, 0, 0, 1), Ip(255, 255, 0, 0), 0},
        {Ip(192, 168, 10, 60), 0, 0},
        {Ip(224, 0, 0, 5), Ip(255, 255, 255, 0), Ip(10, 0, 0, 1)},
    };
    for (const auto& values : refused) {
        GEVPersistentNetworkSettings settings = Persistent(values[0], values[1], values[2]);
        settings.persistentIpEnabled = false;
        settings.dhcpEnabled = true;
        EXPECT_NO_THROW(backend.WriteNetworkSettings(device, settings));
        EXPECT_THAT(Bytes(device, 0x064C), ElementsAre(0xC0, 0xA8, 0x0A, 0x32));
        EXPECT_THAT(Bytes(device, 0x065C), ElementsAre(0xFF, 0xFF, 0xFF, 0x00));
        EXPECT_THAT(Bytes(device, 0x066C), ElementsAre(0xC0, 0xA8, 0x0A, 0x01));
        EXPECT_THAT(Bytes(device, 0x0014), ElementsAre(0x00, 0x00, 0x00, 0x06));
    }
}

TEST_F(PersistentSettings, DhcpChangeWorksOnACameraWhosePersistentAddressWasNeverSet) {
    const auto device = Open("40001005");
    GEVControlBackend backend(output, torv::DeviceManager::Instance().Systems());
    GEVPersistentNetworkSettings settings = backend.ReadNetworkSettings(device);
    settings.dhcpEnabled = false;  // persistent stays off, its registers 0.0.0.0
    backend.WriteNetworkSettings(device, settings);
    EXPECT_THAT(Bytes(device, 0x0014), ElementsAre(0x00, 0x00, 0x00, 0x04));
}

TEST_F(PersistentSettings, RebootBringsTheCameraBackAtItsPersistentAddress) {
    GEVControlBackend backend(output, torv::DeviceManager::Instance().Systems());
    {
        const auto device = Open("40001001");
        backend.WriteNetworkSettings(device, Persistent(Ip(192, 168, 10, 50), Ip(255, 255, 255, 0), Ip(192, 168, 10, 1)));
    }
    const auto descriptor = Camera("40001001");
    const std::string id = descriptor->ID();
    backend.RebootDevice(descriptor);

    // Gone while it boots (300 ms), then listed again with the same ID.
    std::shared_ptr<torv::core::DeviceDescriptor> back;
    for (int attempt = 0; attempt < 100 && !back; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Rescan();
        for (const auto& candidate : torv::DeviceManager::Instance().Devices()) {
            if (candidate->ID() == id) {
                try {
                    if (GEVDeviceDescriptor::CreateDescriptor(candidate).ip.value == Ip(192, 168, 10, 50)) {
                        back = candidate;
                    }
                } catch (const std::runtime_error&) {
                    // still booting: not listed by the interface yet
                }
            }
        }
    }
    ASSERT_NE(back, nullptr) << "not back at 192.168.10.50";
    const GEVDeviceDescriptor seen = GEVDeviceDescriptor::CreateDescriptor(back);
    EXPECT_EQ(seen.subnetMask.value, Ip(255, 255, 255, 0));
    EXPECT_EQ(seen.gateway.value, Ip(192, 168, 10, 1));
    EXPECT_NO_THROW(back->OpenDevice(torv::core::DeviceAccessType::Control));
}

}  // namespace
