// File access, the GigE network settings, restarts and the configurable camera variants,
// driven through the GenICam engine as the viewer drives them.

#include "engine_fixture.h"

#include <interface_registers.h>
#include <sim_config.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

namespace ksim_test {
namespace {

using namespace ksim::remote;

// Shared helpers for the file tests. The camera holds the selected file and operation between
// calls, so WriteFile and ReadFile select their file first, and each leaves that file selected and
// closed when its operations succeed. Run relies on the file selection made before it.
class FileAccess : public EngineFixture {
protected:
    // Runs one operation on the selected file; returns whether the camera reports success.
    bool Run(const std::string& operation) {
        // The operation has to be selected before the execute command, which acts on whatever is
        // selected. The status is read past the engine's cache, so the answer belongs to this
        // execution and not to an earlier one.
        Select("FileOperationSelector", operation);
        Node("FileOperationExecute").Execute();
        return Node("FileOperationStatus").CurrentEntry(genicam::CacheUse::Bypass)->SymbolicValue() == "Success";
    }
    // Sends the bytes in pieces of at most kFileBufferSize and stops at the first piece that
    // fails. The file is closed even then, so a later Open is not refused because of it. An empty
    // vector sends no piece: the file is opened and closed and the result is true.
    bool WriteFile(const std::string& file, const std::vector<uint8_t>& bytes) {
        Select("FileSelector", file);
        Select("FileOperationSelector", "Open");
        // The open mode is set while Open is the selected operation; Run then selects Open again,
        // which changes nothing.
        Select("FileOpenMode", "Write");
        if (!Run("Open")) return false;
        bool ok = true;
        for (size_t offset = 0; ok && offset < bytes.size(); offset += kFileBufferSize) {
            const size_t chunk = std::min<size_t>(kFileBufferSize, bytes.size() - offset);
            // The register is written at its full size each time, with zeros after the last piece.
            // FileAccessLength below tells the camera how many of these bytes count, so the
            // padding does not reach the file.
            std::vector<uint8_t> buffer(kFileBufferSize, 0);
            std::copy(bytes.begin() + offset, bytes.begin() + offset + chunk, buffer.begin());
            Node("FileAccessBuffer").WriteRegister(buffer.data(), buffer.size());
            Node("FileAccessOffset").SetIntValue(static_cast<int64_t>(offset));
            Node("FileAccessLength").SetIntValue(static_cast<int64_t>(chunk));
            // A write that reports success but takes fewer bytes than asked also counts as a
            // failure. The result is read only when Run succeeded.
            ok = Run("Write") && Node("FileOperationResult").GetIntValue() == static_cast<int64_t>(chunk);
        }
        Run("Close");
        return ok;
    }
    // Collects the file piece by piece until FileSize bytes are in. A file that cannot be opened
    // gives an empty vector, and a failed read gives the bytes collected so far, so a comparison
    // with the expected data shows both.
    std::vector<uint8_t> ReadFile(const std::string& file) {
        Select("FileSelector", file);
        Select("FileOperationSelector", "Open");
        Select("FileOpenMode", "Read");
        std::vector<uint8_t> bytes;
        if (!Run("Open")) return bytes;
        const int64_t size = Node("FileSize").GetIntValue();
        // One length serves all the reads, since it asks for a full buffer each time. The last
        // piece may be shorter; the operation's result tells how many bytes of the buffer are
        // valid.
        Node("FileAccessLength").SetIntValue(static_cast<int64_t>(kFileBufferSize));
        for (int64_t offset = 0; offset < size;) {
            Node("FileAccessOffset").SetIntValue(offset);
            if (!Run("Read")) break;
            const int64_t got = Node("FileOperationResult").GetIntValue();
            std::vector<uint8_t> buffer(kFileBufferSize);
            Node("FileAccessBuffer").ReadRegister(buffer.data(), buffer.size(), genicam::CacheUse::Bypass);
            bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + got);
            offset += got;
            // A read that succeeds with no bytes would leave the offset where it is and repeat the
            // loop forever.
            if (got == 0) break;
        }
        Run("Close");
        return bytes;
    }
};

// Byte i is seed + 7 * i modulo 256: seed 3 gives 3, 10, 17 and, at i = 37, 262 - 256 = 6.
// Different seeds give different contents, so mixed-up files show in a comparison.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

TEST_F(FileAccess, WrittenBytesReadBackAndOutliveTheCamera) {
    OpenCamera("gev", "40001001");
    const auto data = Pattern(2500, 3);
    ASSERT_TRUE(WriteFile("UserData", data));
    Select("FileSelector", "UserData");
    EXPECT_EQ(Node("FileSize").GetIntValue(), 2500);
    EXPECT_EQ(Node("FileSize").GetIntMax(), 4096) << "the maximum is the capacity";
    EXPECT_EQ(ReadFile("UserData"), data);

    // Another file is separate, with its own capacity.
    ASSERT_TRUE(WriteFile("UserSet1", Pattern(100, 9)));
    // The capacity belongs to the selected file: 1024 bytes here against 4096 for UserData above.
    // The maximum of FileSize follows the selector.
    Select("FileSelector", "UserSet1");
    EXPECT_EQ(Node("FileSize").GetIntMax(), 1024);
    EXPECT_EQ(ReadFile("UserData"), data);

    // The files are in the camera's flash: a restart keeps them.
    Node("DeviceReset").Execute();
    // A fatal failure inside a helper only returns from that helper. The macro ends the test as
    // well, which would otherwise go on without a reopened camera.
    ASSERT_NO_FATAL_FAILURE(ReopenAfterRestart("GEV-40001001"));
    EXPECT_EQ(Node("FileSize").GetIntValue(), 2500) << "the selector is back at UserData, its first file";
    EXPECT_EQ(ReadFile("UserData"), data);
}

TEST_F(FileAccess, RefusedOperationsChangeNothing) {
    OpenCamera("gev", "40001001");
    const auto data = Pattern(600, 1);
    ASSERT_TRUE(WriteFile("UserSet1", data));

    // Larger than the capacity: refused whole.
    Select("FileSelector", "UserSet1");
    Select("FileOperationSelector", "Open");
    Select("FileOpenMode", "ReadWrite");
    ASSERT_TRUE(Run("Open"));
    // 600 + 1000 = 1600 bytes would pass the 1024 of UserSet1. The camera does not store the 424
    // that still fit: the result is 0 and the size stays 600, which also shows that opening in
    // ReadWrite mode does not empty the file.
    Node("FileAccessOffset").SetIntValue(600);
    Node("FileAccessLength").SetIntValue(1000);
    EXPECT_FALSE(Run("Write"));
    EXPECT_EQ(Node("FileOperationResult").GetIntValue(), 0);
    EXPECT_EQ(Node("FileSize").GetIntValue(), 600);
    EXPECT_FALSE(Run("Open")) << "already open";
    EXPECT_FALSE(Run("Delete")) << "open files are not deleted";
    ASSERT_TRUE(Run("Close"));
    EXPECT_FALSE(Run("Close")) << "not open";
    // The engine throws when the length is set, before any operation runs, because the length may
    // not exceed the buffer.
    EXPECT_THROW(Node("FileAccessLength").SetIntValue(kFileBufferSize + 1), genicam::Error);
    EXPECT_EQ(ReadFile("UserSet1"), data);

    // An injected failure reports Failure and writes nothing.
    ASSERT_EQ(gentl().KelvaneSim_FailNextFileOperation("40001001"), GC_ERR_SUCCESS);
    EXPECT_FALSE(WriteFile("UserSet1", Pattern(10, 5)));
    EXPECT_EQ(ReadFile("UserSet1"), data);

    // A file listed but not available cannot be selected.
    genicam::Node* firmware = nullptr;
    // Besides finding the Firmware entry, the loop checks that each entry has a display name of
    // its own and does not fall back on the symbolic one.
    for (genicam::Node* entry : Node("FileSelector").Entries()) {
        EXPECT_NE(entry->DisplayName(), entry->SymbolicValue());
        if (entry->SymbolicValue() == "Firmware") firmware = entry;
    }
    ASSERT_NE(firmware, nullptr);
    EXPECT_FALSE(firmware->IsReadable());
    EXPECT_THROW(Select("FileSelector", "Firmware"), genicam::Error);

    // The length keeps its preset whatever the operation selector says.
    Select("FileOperationSelector", "Read");
    // Set while Read is selected and checked while Write is selected: there is one length for all
    // operations, not one for each.
    Node("FileAccessLength").SetIntValue(256);
    Select("FileOperationSelector", "Write");
    EXPECT_EQ(Node("FileAccessLength").GetIntValue(), 256);

    // Delete works here because ReadFile closed the file; above, the same operation was refused on
    // the open file. Afterwards the file can still be selected, with a size of 0.
    Select("FileSelector", "UserSet1");
    ASSERT_TRUE(Run("Delete"));
    EXPECT_EQ(Node("FileSize").GetIntValue(), 0);
}

// Polls the interface's list until it holds (or lacks) id.
bool WaitForListing(GenTL& gentl, IF_HANDLE itf, const std::string& id, bool listed) {
    // Gives up after five seconds and returns false. The steady clock keeps the limit right when
    // the system time is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        bool8_t changed = 0;
        // The number and IDs of the devices describe the last update of the list, so each round
        // has to update before it counts.
        gentl.IFUpdateDeviceList(itf, &changed, 100);
        uint32_t count = 0;
        gentl.IFGetNumDevices(itf, &count);
        bool found = false;
        for (uint32_t i = 0; i < count; ++i) found = found || gentl.DeviceId(itf, i) == id;
        if (found == listed) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class Restart : public EngineFixture {};

TEST_F(Restart, DeviceResetLosesTheDeviceThenFindsItAgain) {
    OpenCamera("u3v", "50002001");
    Node("Width").SetIntValue(640);
    // The interface stays open while the device restarts, so its list can be watched with the same
    // handle.
    IF_HANDLE usb = producer->interfaces.front();
    Node("DeviceReset").Execute();
    EXPECT_THROW(Node("Width").GetIntValue(genicam::CacheUse::Bypass), genicam::Error) << "the connection is gone";
    // The order of the two waits matters. Waiting only for the camera to be listed could succeed
    // at once, before it has gone, and would prove nothing about the restart.
    EXPECT_TRUE(WaitForListing(gentl(), usb, "U3V-50002001", false)) << "lost while it boots";
    EXPECT_TRUE(WaitForListing(gentl(), usb, "U3V-50002001", true)) << "found again, same ID";
    // Closes everything by hand so that OpenCamera starts afresh. GoogleTest calls TearDown again
    // when the test ends, so it has to cope with running twice.
    TearDown();
    OpenCamera("u3v", "50002001");
    // The width was set to 640 before the reset, so reading 1920 shows that the setting was lost
    // and not merely never changed.
    EXPECT_EQ(Node("Width").GetIntValue(), 1920) << "back at its power-on settings";
}

// Reads a big-endian bootstrap register through the remote port.
uint32_t Bootstrap(GenTL& gentl, PORT_HANDLE port, uint64_t address) {
    // The first byte is the highest: C0 A8 0A 0B becomes 0xC0A80A0B. The bytes are widened to 32
    // unsigned bits before the shift, because 0xC0 shifted by 24 does not fit a signed int. A
    // failed read marks the test as failed but does not stop it.
    uint8_t bytes[4] = {};
    size_t size = 4;
    EXPECT_EQ(gentl.GCReadPort(port, address, bytes, &size), GC_ERR_SUCCESS);
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

// Splits the value by shifts, so the highest byte goes first whatever the byte order of the host.
// The code is returned unchecked because the tests also expect refusals.
GC_ERROR WriteBootstrap(GenTL& gentl, PORT_HANDLE port, uint64_t address, uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    size_t size = 4;
    return gentl.GCWritePort(port, address, bytes, &size);
}

class Network : public EngineFixture {};

TEST_F(Network, BootstrapRegistersShowAndKeepTheAddresses) {
    namespace bs = ksim::remote::bootstrap;
    OpenCamera("gev", "40001001");
    EXPECT_EQ(Bootstrap(gentl(), remote, bs::kCurrentIP), 0xC0A80A0Bu);  // 192.168.10.11
    EXPECT_EQ(Bootstrap(gentl(), remote, bs::kCurrentSubnetMask), 0xFFFFFF00u);
    const uint32_t capability = Bootstrap(gentl(), remote, bs::kNetworkCapability);
    // The three bits together make 7, so the camera supports all three ways to get an address. The
    // next check shows which are on at first: DHCP and link-local, but not the persistent address.
    EXPECT_EQ(capability & (bs::kPersistentIPBit | bs::kDhcpBit | bs::kLinkLocalBit), 7u);
    EXPECT_EQ(Bootstrap(gentl(), remote, bs::kNetworkConfiguration), bs::kDhcpBit | bs::kLinkLocalBit);
    // The high register is widened to 64 bits before the shift; shifting a 32-bit value by 32 is
    // undefined.
    const uint64_t mac = (uint64_t{Bootstrap(gentl(), remote, bs::kMacHigh)} << 32) | Bootstrap(gentl(), remote, bs::kMacLow);
    EXPECT_NE(mac, 0u);

    // Invalid persistent settings are refused and leave the old ones.
    const std::vector<std::pair<uint64_t, uint32_t>> refused = {
        {bs::kPersistentIP, 0},           {bs::kPersistentIP, 0xFFFFFFFF}, {bs::kPersistentIP, 0x7F000001},
        {bs::kPersistentIP, 0xE0000001},  {bs::kPersistentSubnetMask, 0xFF00FF00},
        {bs::kPersistentSubnetMask, 0},   {bs::kNetworkConfiguration, 0x80000000},
    };
    for (const auto& [address, value] : refused) {
        EXPECT_EQ(WriteBootstrap(gentl(), remote, address, value), GC_ERR_INVALID_VALUE) << std::hex << address << " " << value;
    }
    EXPECT_EQ(Bootstrap(gentl(), remote, bs::kPersistentIP), 0u);
    // The current address is read-only, so even a valid value is refused, and with another code
    // than an invalid value in a writable register.
    EXPECT_EQ(WriteBootstrap(gentl(), remote, bs::kCurrentIP, 0xC0A80A63), GC_ERR_ACCESS_DENIED);

    // A persistent address with the persistent bit takes effect at the next start.
    ASSERT_EQ(WriteBootstrap(gentl(), remote, bs::kPersistentIP, 0xC0A80A63), GC_ERR_SUCCESS);  // 192.168.10.99
    ASSERT_EQ(WriteBootstrap(gentl(), remote, bs::kPersistentSubnetMask, 0xFFFFFF00), GC_ERR_SUCCESS);
    ASSERT_EQ(WriteBootstrap(gentl(), remote, bs::kPersistentGateway, 0xC0A80AFE), GC_ERR_SUCCESS);
    // Only the persistent bit is written. That turns DHCP off, while the link-local bit reads back
    // as set although it was not written.
    ASSERT_EQ(WriteBootstrap(gentl(), remote, bs::kNetworkConfiguration, bs::kPersistentIPBit), GC_ERR_SUCCESS);
    EXPECT_EQ(Bootstrap(gentl(), remote, bs::kNetworkConfiguration), bs::kPersistentIPBit | bs::kLinkLocalBit)
        << "link-local stays on";
    EXPECT_EQ(Bootstrap(gentl(), remote, bs::kCurrentIP), 0xC0A80A0Bu) << "not before a restart";
    Node("DeviceReset").Execute();
    ASSERT_NO_FATAL_FAILURE(ReopenAfterRestart("GEV-40001001"));
    EXPECT_EQ(Bootstrap(gentl(), remote, bs::kCurrentIP), 0xC0A80A63u);
    EXPECT_EQ(Bootstrap(gentl(), remote, bs::kCurrentGateway), 0xC0A80AFEu);
}

TEST(NetworkInterface, ForceIpThroughTheEngineChangesWhatDiscoveryReports) {
    OpenProducer producer("gev");
    ASSERT_TRUE(producer.ok);
    GenTL& gentl = producer.gentl;
    IF_HANDLE eth0 = producer.OpenInterface("GEV-eth0");
    bool8_t changed = 0;
    ASSERT_EQ(gentl.IFUpdateDeviceList(eth0, &changed, 100), GC_ERR_SUCCESS);
    // An interface handle is a port too, so the interface's own description loads the way a
    // camera's does. The list was updated first so that the device selector has cameras to select.
    const auto itf = LoadNodeMap(gentl, eth0);
    EXPECT_EQ(itf->FindNode("GevInterfaceSubnetIPAddress")->GetIntValue(), 0xC0A80A01);
    EXPECT_EQ(itf->FindNode("GevInterfaceSubnetMask")->GetIntValue(), 0xFFFFFF00);
    EXPECT_EQ(itf->FindNode("GevInterfaceGateway")->Type(), genicam::InterfaceType::Integer);
    EXPECT_NE(itf->FindNode("GevInterfaceMACAddress")->GetIntValue(), 0);

    genicam::Node* selector = itf->FindNode("DeviceSelector");
    int64_t index = -1;
    // Tries each index up to and including the maximum, and -1 remains if the camera is missing.
    // The loop ends with the last device selected, so the index found has to be selected again
    // before the device nodes are read.
    for (int64_t i = 0; i <= selector->GetIntMax(); ++i) {
        selector->SetIntValue(i);
        if (itf->FindNode("DeviceID")->GetStringValue() == "GEV-40001003") index = i;
    }
    ASSERT_GE(index, 0);
    selector->SetIntValue(index);
    // Kept to check after the change that the selector still shows the same camera under its new
    // address.
    const int64_t mac = itf->FindNode("GevDeviceMACAddress")->GetIntValue();
    EXPECT_EQ(gentl.DeviceAccess(eth0, "GEV-40001003"), DEVICE_ACCESS_STATUS_NOACCESS);

    // Addresses no camera can take are refused, and the camera keeps its own.
    const std::vector<std::pair<int64_t, int64_t>> refused = {
        {0x7F000001, 0xFFFFFF00}, {0xE0000001, 0xFFFFFF00}, {0xFFFFFFFF, 0xFFFFFF00},
        {0xC0A80A33, 0xFF00FF00}, {0xC0A80A33, 0xFFFFFFFF}, {0, 0xFFFFFF00}};
    for (const auto& [address, mask] : refused) {
        itf->FindNode("GevDeviceForceIPAddress")->SetIntValue(address);
        itf->FindNode("GevDeviceForceSubnetMask")->SetIntValue(mask);
        EXPECT_THROW(itf->FindNode("GevDeviceForceIP")->Execute(), genicam::Error) << std::hex << address << "/" << mask;
        EXPECT_EQ(itf->FindNode("GevDeviceIPAddress")->GetIntValue(genicam::CacheUse::Bypass), 0xAC100014);
    }
    itf->FindNode("GevDeviceForceIPAddress")->SetIntValue(0xC0A80A33);  // 192.168.10.51
    itf->FindNode("GevDeviceForceSubnetMask")->SetIntValue(0xFFFFFF00);
    itf->FindNode("GevDeviceForceGateway")->SetIntValue(0);
    itf->FindNode("GevDeviceForceIP")->Execute();

    ASSERT_EQ(gentl.IFUpdateDeviceList(eth0, &changed, 100), GC_ERR_SUCCESS);
    EXPECT_EQ(itf->FindNode("GevDeviceIPAddress")->GetIntValue(genicam::CacheUse::Bypass), 0xC0A80A33);
    EXPECT_EQ(itf->FindNode("GevDeviceMACAddress")->GetIntValue(genicam::CacheUse::Bypass), mac);
    EXPECT_EQ(gentl.DeviceAccess(eth0, "GEV-40001003"), DEVICE_ACCESS_STATUS_READWRITE) << "now in the subnet";
    DEV_HANDLE device = producer.OpenDevice("40001003");
    ASSERT_NE(device, nullptr);
    PORT_HANDLE port = nullptr;
    gentl.DevGetPort(device, &port);
    // The camera's own register has to agree with what the interface reports about it.
    EXPECT_EQ(Bootstrap(gentl, port, ksim::remote::bootstrap::kCurrentIP), 0xC0A80A33u);
    gentl.DevClose(device);
}

// Variants a configuration adds for the edge cases.
TEST(ConfiguredVariants, StreamlessTwinsLargeSensorAndNoSettings) {
    // T1 and T2 have the same vendor and model and differ in serial number and features, so they
    // are told apart by serial number here. L1 is there for its large image.
    const std::string config =
        "[camera]\nvendor = VYN\nmodel = VU-Twin\nserial = T1\nwidth = 64\nheight = 48\npixel_format = Mono8\n"
        "features = no_stream, no_file_access\n"
        "[camera]\nvendor = VYN\nmodel = VU-Twin\nserial = T2\nwidth = 64\nheight = 48\npixel_format = Mono8\n"
        "features = no_streamable, no_gain_selector\nfirmware = 2.6.9\n"
        "[camera]\nvendor = VYN\nmodel = VU-20M\nserial = L1\nwidth = 5472\nheight = 3648\npixel_format = BayerRG8\n";
    OpenProducer producer("u3v", config);
    ASSERT_TRUE(producer.ok);
    GenTL& gentl = producer.gentl;

    DEV_HANDLE noStream = producer.OpenDevice("T1");
    // Starts at 1 so that the 0 expected below can only come from the call.
    uint32_t streams = 1;
    ASSERT_EQ(gentl.DevGetNumDataStreams(noStream, &streams), GC_ERR_SUCCESS);
    EXPECT_EQ(streams, 0u);
    DS_HANDLE stream = nullptr;
    EXPECT_NE(gentl.DevOpenDataStream(noStream, "Stream0", &stream), GC_ERR_SUCCESS);

    DEV_HANDLE twin = producer.OpenDevice("T2");
    PORT_HANDLE port = nullptr;
    gentl.DevGetPort(twin, &port);
    const auto nodes = LoadNodeMap(gentl, port);
    EXPECT_EQ(nodes->FindNode("DeviceModelName")->GetStringValue(), "VU-Twin");
    EXPECT_EQ(nodes->FindNode("DeviceSerialNumber")->GetStringValue(), "T2");
    EXPECT_EQ(nodes->FindNode("DeviceFirmwareVersion")->GetStringValue(), "2.6.9");
    for (size_t i = 0; i < nodes->NodeCount(); ++i) {
        EXPECT_FALSE(nodes->GetNode(i)->IsStreamable()) << nodes->GetNode(i)->Name();
    }

    DEV_HANDLE large = producer.OpenDevice("L1");
    gentl.DevGetPort(large, &port);
    // BayerRG8 takes one byte per pixel, so the payload is 5472 * 3648 = 19,961,856 bytes.
    EXPECT_EQ(gentl.ReadInt(port, kPayloadSize, 8), 5472 * 3648);
    for (DEV_HANDLE device : {noStream, twin, large}) gentl.DevClose(device);
}

// The shipped variants file: it loads, and the built-in cameras in it are the built-in ones.
TEST(ConfiguredVariants, ShippedVariantsFileKeepsTheBuiltInCameras) {
    std::ifstream file(std::string(KSIM_CONFIG_DIR) + "/variants_u3v.ini");
    ASSERT_TRUE(file) << "variants_u3v.ini not found";
    // The extra parentheses around the first iterator keep the line from being parsed as the
    // declaration of a function.
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const ksim::SimConfig shipped = ksim::ParseConfig(ksim::TransportKind::Usb3, text);
    const ksim::SimConfig builtIn = ksim::DefaultConfig(ksim::TransportKind::Usb3);
    // Cameras are matched by serial number, so their order in the file is free and the file may
    // add others. A built-in camera missing from it fails the test.
    for (const auto& expected : builtIn.cameras) {
        SCOPED_TRACE(expected.serial);
        auto found = std::find_if(shipped.cameras.begin(), shipped.cameras.end(),
                                  [&](const auto& c) { return c.serial == expected.serial; });
        ASSERT_NE(found, shipped.cameras.end());
        EXPECT_EQ(found->model, expected.model);
        EXPECT_EQ(found->vendor, expected.vendor);
        EXPECT_EQ(found->pixelFormat, expected.pixelFormat);
        EXPECT_EQ(found->firmware, expected.firmware);
        EXPECT_EQ(found->variant.multiFrame, expected.variant.multiFrame);
        EXPECT_EQ(found->variant.gainSelector, expected.variant.gainSelector);
        EXPECT_EQ(found->variant.fileAccess, expected.variant.fileAccess);
        EXPECT_EQ(found->variant.brightnessAuto, expected.variant.brightnessAuto);
        EXPECT_EQ(found->variant.autoFunctions, expected.variant.autoFunctions);
    }
    std::map<std::string, int> models;
    bool large = false;
    bool streamless = false;
    for (const auto& camera : shipped.cameras) {
        // Counts the cameras of each model. The check below wants a model that occurs exactly
        // twice; three of a kind would not satisfy it.
        ++models[camera.model];
        large = large || static_cast<uint64_t>(camera.width) * camera.height >= 19'000'000;
        streamless = streamless || !camera.variant.dataStream;
    }
    EXPECT_TRUE(std::any_of(models.begin(), models.end(), [](const auto& m) { return m.second == 2; }));
    EXPECT_TRUE(large);
    EXPECT_TRUE(streamless);
}

TEST(ConfiguredVariants, UnknownFeatureSetIsALineError) {
    try {
        ksim::ParseConfig(ksim::TransportKind::Usb3,
                          "[camera]\nvendor = V\nmodel = M\nserial = 1\nwidth = 64\nheight = 48\n"
                          "pixel_format = Mono8\nfeatures = basic, teleport\n");
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("line 8"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("teleport"), std::string::npos) << error.what();
    }
}

}  // namespace
}  // namespace ksim_test
