// Walking both producers: system, interfaces, devices, every module's description, and the
// answers to bad input.

#include "gentl_library.h"
#include "remote_registers.h"

#include <pugixml.hpp>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace ksim_test {
namespace {

namespace fs = std::filesystem;

struct DescriptionCheck {
    std::string moduleName;
    bool zipped = false;
};

// Parses a description and checks what every consumer relies on: the schema attributes, a
// Root category, a Port, and that every register it names can be read through the port.
void CheckDescription(GenTL& gentl, PORT_HANDLE port, const std::string& what) {
    // Every failure below carries the module's name, which is needed because the same checks run
    // for system, interface, local device, remote device and stream. An ASSERT in here ends only
    // this function, so the calling test goes on to its next module.
    SCOPED_TRACE(what);
    const std::string xml = gentl.Description(port);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(xml.c_str())) << "not well-formed XML";
    const pugi::xml_node root = doc.child("RegisterDescription");
    ASSERT_TRUE(root);
    EXPECT_STREQ(root.attribute("SchemaMajorVersion").value(), "1");
    EXPECT_STREQ(root.attribute("SchemaMinorVersion").value(), "1");
    EXPECT_STREQ(root.attribute("xmlns").value(), "http://www.genicam.org/GenApi/Version_1_1");
    // Only the presence of these attributes is checked. In pugixml empty() is true for an
    // attribute that is missing, so one that is present with an empty value still passes.
    for (const char* attribute : {"ModelName", "VendorName", "StandardNameSpace", "SchemaSubMinorVersion",
                                  "MajorVersion", "MinorVersion", "SubMinorVersion", "ProductGuid", "VersionGuid"}) {
        EXPECT_FALSE(root.attribute(attribute).empty()) << attribute;
    }
    EXPECT_TRUE(root.find_child_by_attribute("Category", "Name", "Root")) << "no Root category";
    ASSERT_TRUE(root.child("Port"));

    // Filled with the names of the root's direct children, this set first catches duplicates and
    // later resolves the references at the end. Elements without a Name all count as the empty
    // name, so a second one would be reported as a duplicate.
    std::set<std::string> names;
    for (const pugi::xml_node node : root.children()) {
        EXPECT_TRUE(names.insert(node.attribute("Name").value()).second) << "duplicate " << node.attribute("Name").value();
    }
    // The module's own port, and ports of chunk and event data (registers there are no
    // registers of the module).
    std::string modulePort;
    std::set<std::string> dataPorts;
    for (const pugi::xml_node node : root.children("Port")) {
        if (node.child("ChunkID") || node.child("EventID")) {
            dataPorts.insert(node.attribute("Name").value());
        } else {
            // The check comes before the assignment, so the first ordinary port passes and a
            // second one is reported. The last one found is the name the registers are compared
            // with.
            EXPECT_TRUE(modulePort.empty()) << "two module ports";
            modulePort = node.attribute("Name").value();
        }
    }
    int registers = 0;
    for (const pugi::xml_node node : root.children()) {
        const std::string kind = node.name();
        // Only these four kinds are read, each by its own Address and Length children. Other
        // nodes, such as features and categories, are covered by the reference check instead.
        if (kind != "IntReg" && kind != "FloatReg" && kind != "StringReg" && kind != "Register") continue;
        // Base 0 accepts both "0x1000" and "4096", but Length is parsed as decimal, so a length
        // must not be written in hex. A register without a literal Address makes stoull throw,
        // which fails the test.
        const uint64_t address = std::stoull(node.child_value("Address"), nullptr, 0);
        const size_t length = std::stoul(node.child_value("Length"));
        // Registers of chunk and event ports have addresses relative to their own data, so reading
        // them through the module's port would say nothing about them.
        if (dataPorts.count(node.child_value("pPort")) != 0) continue;
        EXPECT_EQ(std::string(node.child_value("pPort")), modulePort);
        std::vector<uint8_t> bytes(length);
        size_t size = length;
        // The whole register is read in one call. The size is passed in and out, which is why it
        // is a copy and the declared length stays untouched.
        EXPECT_EQ(gentl.GCReadPort(port, address, bytes.data(), &size), GC_ERR_SUCCESS)
            << node.attribute("Name").value() << ": " << gentl.LastErrorText();
        ++registers;
    }
    // Without this a description with no readable register would pass, since the loop above would
    // have had nothing to fail on.
    EXPECT_GT(registers, 0);
    // Every node a feature refers to exists.
    for (const pugi::xpath_node ref : doc.select_nodes("//pFeature | //pValue | //pIsLocked | //pMin | //pMax | //pVariable | //pInvalidator | "
                                                    "//pSelected | //pIsAvailable | //pPort")) {
        EXPECT_EQ(names.count(ref.node().child_value()), 1u) << "dangling reference " << ref.node().child_value();
    }
}

// Follows an enumeration by hand, without the node map engine: the feature's pValue names an
// IntReg, whose Address and Length say what to read, and the number read is matched against the
// EnumEntry values. It works only where pValue leads directly to an IntReg; otherwise the empty
// Address makes stoull throw. A number without an entry gives an empty string.
std::string EnumValueName(GenTL& gentl, PORT_HANDLE port, const std::string& feature) {
    pugi::xml_document doc;
    doc.load_string(gentl.Description(port).c_str());
    const auto root = doc.child("RegisterDescription");
    const auto node = root.find_child_by_attribute("Enumeration", "Name", feature.c_str());
    const auto reg = root.find_child_by_attribute("IntReg", "Name", node.child_value("pValue"));
    const int64_t value = gentl.ReadInt(port, std::stoull(reg.child_value("Address"), nullptr, 0),
                                        std::stoul(reg.child_value("Length")));
    for (const auto entry : node.children("EnumEntry")) {
        if (std::stoll(entry.child_value("Value")) == value) return entry.attribute("Name").value();
    }
    return {};
}

// What one producer is expected to show with its built-in set. The transport type appears twice
// because the info command and the TLType feature spell it differently, as with "GEV" and
// "GigEVision". The camera count covers every listed device, including those that refuse to be
// opened.
struct ProducerCase {
    const char* kind;
    const char* tlType;
    const char* tlTypeFeature;
    size_t interfaces;
    size_t cameras;
};

// Only the TEST_P case uses this fixture and its parameter. The plain TEST cases below share the
// suite's name but derive from testing::Test, so they have no GetParam().
class Discovery : public ::testing::TestWithParam<ProducerCase> {};

// Goes down the module tree and checks each description while its module is open, then closes in
// reverse: stream and device inside the loop, the interfaces after it, then the system and the
// library. The closing calls are checked too, so the order matters.
TEST_P(Discovery, WalksEveryModuleAndReadsItsDescription) {
    const ProducerCase& c = GetParam();
    OpenProducer producer(c.kind);
    ASSERT_TRUE(producer.ok);
    GenTL& gentl = producer.gentl;

    EXPECT_EQ(gentl.TLText(producer.system, TL_INFO_TLTYPE), c.tlType);
    EXPECT_EQ(gentl.TLText(producer.system, TL_INFO_PATHNAME), ProducerPath(c.kind));
    EXPECT_EQ(gentl.TLText(producer.system, TL_INFO_VENDOR), "Vyn");
    CheckDescription(gentl, producer.system, "system");
    // Reads the type a second time, now through the description and the port, so that the info
    // command and the register map are shown to agree.
    EXPECT_EQ(EnumValueName(gentl, producer.system, "TLType"), c.tlTypeFeature);

    uint32_t interfaceCount = 0;
    ASSERT_EQ(gentl.TLGetNumInterfaces(producer.system, &interfaceCount), GC_ERR_SUCCESS);
    EXPECT_EQ(interfaceCount, c.interfaces);
    // Both sets and the camera count live outside the interface loop, so device IDs must be unique
    // across the whole producer and not just within one interface.
    std::set<std::string> deviceIds;
    std::set<std::string> urlKinds;
    size_t cameras = 0;
    for (uint32_t i = 0; i < interfaceCount; ++i) {
        IF_HANDLE itf = producer.OpenInterface(gentl.InterfaceId(producer.system, i));
        ASSERT_NE(itf, nullptr);
        CheckDescription(gentl, itf, "interface");
        uint32_t deviceCount = 0;
        gentl.IFGetNumDevices(itf, &deviceCount);
        for (uint32_t d = 0; d < deviceCount; ++d) {
            const std::string id = gentl.DeviceId(itf, d);
            EXPECT_TRUE(deviceIds.insert(id).second) << "device IDs are unique";
            ++cameras;
            // The camera is counted before this skip. One that is listed without read-write
            // access, such as GEV-40001003, thus adds to the expected total of 3 for "gev"
            // although it is not opened.
            if (gentl.DeviceAccess(itf, id) != DEVICE_ACCESS_STATUS_READWRITE) continue;
            DEV_HANDLE device = nullptr;
            ASSERT_EQ(gentl.IFOpenDevice(itf, id.c_str(), DEVICE_ACCESS_CONTROL, &device), GC_ERR_SUCCESS);
            // The status has to follow the open handle: it changes here and must be back to
            // READWRITE after DevClose, which shows that closing gave the device back.
            EXPECT_EQ(gentl.DeviceAccess(itf, id), DEVICE_ACCESS_STATUS_OPEN_READWRITE);
            CheckDescription(gentl, device, "local device " + id);
            PORT_HANDLE remote = nullptr;
            ASSERT_EQ(gentl.DevGetPort(device, &remote), GC_ERR_SUCCESS);
            CheckDescription(gentl, remote, "remote device " + id);
            {
                // The camera's settings are marked for settings files; read-only values are not.
                pugi::xml_document doc;
                // The parse result needs no check here, because CheckDescription has just loaded
                // the description of the same port.
                doc.load_string(gentl.Description(remote).c_str());
                const auto root = doc.child("RegisterDescription");
                for (const char* name : {"Width", "PixelFormat", "ExposureTime", "Gain"}) {
                    // This overload looks at the Name alone, whatever the element's kind, since
                    // the four features are not all of one node type.
                    const auto node = root.find_child_by_attribute("Name", name);
                    EXPECT_STREQ(node.child_value("Streamable"), "Yes") << name;
                }
                EXPECT_TRUE(root.find_child_by_attribute("Name", "PayloadSize").child("Streamable").empty());
            }
            char url[256];
            size_t size = sizeof url;
            ASSERT_EQ(gentl.GCGetPortURL(remote, url, &size), GC_ERR_SUCCESS);
            // A local URL has the form "Local:name;address;length", so the file name ends at the
            // first semicolon. Searching for ".zip;" with the semicolon ties the match to the end
            // of that name.
            urlKinds.insert(std::string(url).find(".zip;") != std::string::npos ? "zip" : "xml");

            uint32_t streams = 0;
            gentl.DevGetNumDataStreams(device, &streams);
            // This must be an ASSERT, as the next call asks for the ID of stream 0.
            ASSERT_EQ(streams, 1u);
            char streamId[32];
            // The size still holds what the URL call left in it, so it is set again to the
            // capacity of the new buffer.
            size = sizeof streamId;
            ASSERT_EQ(gentl.DevGetDataStreamID(device, 0, streamId, &size), GC_ERR_SUCCESS);
            DS_HANDLE stream = nullptr;
            ASSERT_EQ(gentl.DevOpenDataStream(device, streamId, &stream), GC_ERR_SUCCESS);
            CheckDescription(gentl, stream, "data stream");
            EXPECT_EQ(gentl.DSClose(stream), GC_ERR_SUCCESS);
            EXPECT_EQ(gentl.DevClose(device), GC_ERR_SUCCESS);
            EXPECT_EQ(gentl.DeviceAccess(itf, id), DEVICE_ACCESS_STATUS_READWRITE);
        }
    }
    EXPECT_EQ(cameras, c.cameras);
    // The set holds "zip", "xml" or both, so a size of 1 means that every camera opened here used
    // the same form. It also fails if no camera was opened at all.
    EXPECT_EQ(urlKinds.size(), 1u) << "one transport describes all its cameras the same way";
    for (IF_HANDLE itf : producer.interfaces) EXPECT_EQ(gentl.IFClose(itf), GC_ERR_SUCCESS);
    EXPECT_EQ(gentl.TLClose(producer.system), GC_ERR_SUCCESS);
    EXPECT_EQ(gentl.GCCloseLib(), GC_ERR_SUCCESS);
    // Closing the library ends the initialised state, so even the first call of a new walk is
    // refused until GCInitLib runs again.
    EXPECT_EQ(gentl.TLOpen(&producer.system), GC_ERR_NOT_INITIALIZED);
}

// The kind becomes the last part of the test's name, as in ".../gev", so one producer can be
// selected with a filter.
INSTANTIATE_TEST_SUITE_P(Producers, Discovery,
                         ::testing::Values(ProducerCase{"gev", "GEV", "GigEVision", 2, 3},
                                           ProducerCase{"u3v", "U3V", "USB3Vision", 1, 2}),
                         [](const auto& info) { return std::string(info.param.kind); });

TEST(Discovery, DescriptionsComePlainAndZipped) {
    // The kinds are collected over both producers before anything is compared. A set with one
    // entry means both agree on that module, and a set with two means they differ.
    std::map<std::string, std::set<std::string>> kinds;  // module -> url kinds across producers
    for (const char* kind : {"gev", "u3v"}) {
        OpenProducer producer(kind);
        ASSERT_TRUE(producer.ok);
        // The comparison goes through std::string because comparing two const char pointers would
        // compare addresses. Each producer has its own serial numbers, so the camera is chosen by
        // kind.
        DEV_HANDLE device = producer.OpenDevice(kind == std::string("gev") ? "40001001" : "50002001");
        ASSERT_NE(device, nullptr);
        PORT_HANDLE remote = nullptr;
        producer.gentl.DevGetPort(device, &remote);
        // This comes after OpenDevice, because front() needs at least one open interface in the
        // list.
        const std::map<std::string, PORT_HANDLE> ports = {
            {"system", producer.system}, {"interface", producer.interfaces.front()}, {"device", device}, {"remote", remote}};
        for (const auto& [module, port] : ports) {
            char url[256];
            size_t size = sizeof url;
            ASSERT_EQ(producer.gentl.GCGetPortURL(port, url, &size), GC_ERR_SUCCESS);
            EXPECT_EQ(std::string(url).rfind("Local:", 0), 0u) << url;
            kinds[module].insert(std::string(url).find(".zip;") != std::string::npos ? "zip" : "xml");
        }
    }
    EXPECT_EQ(kinds["system"], std::set<std::string>{"xml"});
    EXPECT_EQ(kinds["interface"], std::set<std::string>{"zip"});
    // One producer serves its camera's description plain and the other zipped, so a consumer
    // tested against both goes through both ways of loading.
    EXPECT_EQ(kinds["remote"], (std::set<std::string>{"xml", "zip"}));
}

TEST(Discovery, CameraVendorsAccessAndStableIds) {
    OpenProducer gev("gev");
    ASSERT_TRUE(gev.ok);
    IF_HANDLE eth0 = gev.OpenInterface("GEV-eth0");
    ASSERT_NE(eth0, nullptr);
    std::map<std::string, std::string> vendorBySerial;
    // Keeps the IDs in the order of the first enumeration, to be compared index by index after the
    // list has been updated again.
    std::vector<std::string> ids;
    uint32_t count = 0;
    gev.gentl.IFGetNumDevices(eth0, &count);
    for (uint32_t d = 0; d < count; ++d) {
        ids.push_back(gev.gentl.DeviceId(eth0, d));
        vendorBySerial[gev.gentl.DeviceText(eth0, ids.back(), DEVICE_INFO_SERIAL_NUMBER)] =
            gev.gentl.DeviceText(eth0, ids.back(), DEVICE_INFO_VENDOR);
    }
    // The device info names the maker exactly; its DeviceVendorName feature says "VYN".
    for (const auto& [serial, vendor] : vendorBySerial) EXPECT_EQ(vendor, "Vyn") << serial;

    // The camera configured for another subnet is listed but cannot be opened.
    EXPECT_EQ(gev.gentl.DeviceAccess(eth0, "GEV-40001003"), DEVICE_ACCESS_STATUS_NOACCESS);
    DEV_HANDLE device = nullptr;
    // The listed status and the open call must agree: NOACCESS in the list goes with
    // GC_ERR_ACCESS_DENIED on opening, and not with an invalid ID, since the camera is known.
    EXPECT_EQ(gev.gentl.IFOpenDevice(eth0, "GEV-40001003", DEVICE_ACCESS_CONTROL, &device), GC_ERR_ACCESS_DENIED);

    // Updating again changes nothing: same IDs, same order, no "changed".
    bool8_t changed = 1;
    // The flag starts at 1, so finding 0 afterwards proves that the call wrote it.
    ASSERT_EQ(gev.gentl.IFUpdateDeviceList(eth0, &changed, 100), GC_ERR_SUCCESS);
    EXPECT_EQ(changed, 0);
    for (uint32_t d = 0; d < count; ++d) EXPECT_EQ(gev.gentl.DeviceId(eth0, d), ids[d]);
    ASSERT_EQ(gev.gentl.TLUpdateInterfaceList(gev.system, &changed, 100), GC_ERR_SUCCESS);
    EXPECT_EQ(changed, 0);

    OpenProducer u3v("u3v");
    ASSERT_TRUE(u3v.ok);
    IF_HANDLE usb = u3v.OpenInterface("U3V-usb0");
    std::set<std::string> vendors;
    u3v.gentl.IFGetNumDevices(usb, &count);
    for (uint32_t d = 0; d < count; ++d) {
        vendors.insert(u3v.gentl.DeviceText(usb, u3v.gentl.DeviceId(usb, d), DEVICE_INFO_VENDOR));
    }
    // Unlike the first producer, this one lists cameras of two makers, so the vendor has to come
    // from each device and cannot be a constant of the producer.
    EXPECT_EQ(vendors, (std::set<std::string>{"Vyn", "Halden Optics"}));
}

// A producer that knows only the URL text of its ports: every other URL fact is refused, and
// a port so asked fails every later read, as some producers leave such an error standing.
TEST(Discovery, ProducerWithoutOptionalUrlInfoLeavesItsRefusalStanding) {
    OpenProducer producer("u3v", "[producer]\noptional_url_info = no\n\n[camera]\nvendor = Vyn\nmodel = VU-64M\n"
                                 "serial = 777\nwidth = 64\nheight = 48\npixel_format = Mono8\n");
    ASSERT_TRUE(producer.ok);
    GenTL& gentl = producer.gentl;
    DEV_HANDLE device = producer.OpenDevice("777");
    ASSERT_NE(device, nullptr);
    PORT_HANDLE remote = nullptr;
    ASSERT_EQ(gentl.DevGetPort(device, &remote), GC_ERR_SUCCESS);
    char url[256];
    size_t size = sizeof url;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    // The order of the steps carries this test. The URL text is a permitted question and must
    // leave the port usable, so it and the register read after it have to come before the first
    // refused command.
    ASSERT_EQ(gentl.GCGetPortURLInfo(producer.system, 0, URL_INFO_URL, &type, url, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(std::string(url).rfind("Local:", 0), 0u) << url;
    EXPECT_NE(gentl.ReadInt(producer.system, ksim::remote::kDescription, 4), 0) << "read before any refusal";
    for (const URL_INFO_CMD command : {URL_INFO_FILENAME, URL_INFO_FILE_REGISTER_ADDRESS, URL_INFO_FILE_SIZE,
                                       URL_INFO_SCHEMA_VER_MAJOR}) {
        SCOPED_TRACE(command);
        uint64_t value = 0;
        // The size is passed in and out, so each turn offers the full 8 bytes again.
        size = sizeof value;
        EXPECT_EQ(gentl.GCGetPortURLInfo(producer.system, 0, command, &type, &value, &size), GC_ERR_NOT_IMPLEMENTED);
    }
    uint32_t word = 0;
    size = sizeof word;
    // The read itself is an ordinary one, yet it returns the code of the earlier refusal,
    // GC_ERR_NOT_IMPLEMENTED, and reports 0 bytes.
    EXPECT_EQ(gentl.GCReadPort(producer.system, 0, &word, &size), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(size, 0u);
    // A port that was not asked reads on.
    size = sizeof word;
    // The standing error belongs to the port that was asked and not to the library, so the remote
    // device still answers.
    EXPECT_EQ(gentl.GCReadPort(remote, ksim::remote::kDeviceModelName, &word, &size), GC_ERR_SUCCESS);
}

// The producer finds its configuration beside itself, wherever it was copied to, and
// ignores debug description files lying there.
TEST(Discovery, WorksFromACopyWithItsOwnConfiguration) {
    // The process ID keeps test processes that run at the same time out of each other's folders.
    const fs::path folder = fs::temp_directory_path() / ("ksim_copy_" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path copy = folder / "kelvane_sim_gev.cti";
    // Overwriting lets the test run even if an earlier process with the same ID left its copy
    // behind.
    fs::copy_file(ProducerPath("gev"), copy, fs::copy_options::overwrite_existing);
    for (const char* name : {"tl_system_dbg.xml", "tl_remotedevice_dbg.xml"}) {
        std::ofstream(folder / name) << "<RegisterDescription/>";
    }
    // The configuration has the same stem as the copied library, which is how the two belong
    // together. The stream is a temporary, so the file is flushed and closed at the end of this
    // statement, before the library is loaded.
    std::ofstream(folder / "kelvane_sim_gev.ini") << "[interface]\nname = lan5\naddress = 10.0.0.1\nnetmask = "
                                                     "255.0.0.0\n\n[camera]\nvendor = Vyn\nmodel = VG-64M\nserial = "
                                                     "777\nwidth = 64\nheight = 48\npixel_format = Mono8\naddress = "
                                                     "10.0.0.7\n";
    {
        // The inner scope makes sure the library is unloaded and its wrapper destroyed before the
        // folder with the copied file is removed.
        GenTL gentl;
        ASSERT_TRUE(gentl.Load(copy.string()));
        ASSERT_EQ(gentl.GCInitLib(), GC_ERR_SUCCESS) << gentl.LastErrorText();
        TL_HANDLE system = nullptr;
        ASSERT_EQ(gentl.TLOpen(&system), GC_ERR_SUCCESS);
        // The path must be that of the copy. The path of the built producer here would mean that
        // the wrong library, and so the wrong folder, was in use.
        EXPECT_EQ(gentl.TLText(system, TL_INFO_PATHNAME), copy.string());
        bool8_t changed = 0;
        gentl.TLUpdateInterfaceList(system, &changed, 100);
        // This is the first update, so going from no known interface to "lan5" counts as a change.
        EXPECT_EQ(changed, 1);
        // The ID is made of the transport's prefix and the configured name, so it also proves that
        // the copy's own file was read and not the built-in set.
        EXPECT_EQ(gentl.InterfaceId(system, 0), "GEV-lan5");
        IF_HANDLE itf = nullptr;
        ASSERT_EQ(gentl.TLOpenInterface(system, "GEV-lan5", &itf), GC_ERR_SUCCESS);
        gentl.IFUpdateDeviceList(itf, &changed, 100);
        uint32_t count = 0;
        gentl.IFGetNumDevices(itf, &count);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(gentl.DeviceText(itf, gentl.DeviceId(itf, 0), DEVICE_INFO_MODEL), "VG-64M");
        // Neither the interface nor the system has been closed here, and closing the library must
        // still succeed.
        EXPECT_EQ(gentl.GCCloseLib(), GC_ERR_SUCCESS);
        gentl.Unload();
    }
    fs::remove_all(folder);
}

// A broken configuration fails the start with a clear error and leaves nothing half-loaded.
TEST(Discovery, BrokenConfigurationFailsInitialisation) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[camera]\nvendor = Vyn\nmodel = M\nserial = 1\nwidth = 64\nheight = 48\npixel_format = Mono9\n", "line 7"},
        {"[camera]\nvendor = Vyn\nserial = 1\nwidth = 64\nheight = 48\npixel_format = Mono8\n", "'model' is missing"},
        {"[camera]\nwidth = 60\n", "multiple of 8"},
        {"[kamera]\n", "unknown section"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        const std::string file = "/tmp/ksim_bad_config_" + std::to_string(getpid());
        std::ofstream(file) << text;
        setenv("KELVANE_SIM_U3V_CONFIG", file.c_str(), 1);
        GenTL gentl;
        ASSERT_TRUE(gentl.Load(ProducerPath("u3v")));
        EXPECT_EQ(gentl.GCInitLib(), GC_ERR_INVALID_PARAMETER);
        // All cases return the same code, so only the text tells which mistake was found.
        EXPECT_NE(gentl.LastErrorText().find(message), std::string::npos) << gentl.LastErrorText();
        TL_HANDLE system = nullptr;
        EXPECT_EQ(gentl.TLOpen(&system), GC_ERR_NOT_INITIALIZED);
        // The variable is removed while the library stays loaded. The next GCInitLib then
        // succeeds, which shows that the configuration is looked up at each initialisation and
        // that the failed one left no trace.
        unsetenv("KELVANE_SIM_U3V_CONFIG");
        // With the configuration gone, the same library starts with its built-in set.
        EXPECT_EQ(gentl.GCInitLib(), GC_ERR_SUCCESS) << gentl.LastErrorText();
        EXPECT_EQ(gentl.GCCloseLib(), GC_ERR_SUCCESS);
        gentl.Unload();
        std::remove(file.c_str());
    }
}

// Only a regular file of bounded size is read: a FIFO would block the start, a device would be
// read without end, and a directory is no camera set.
TEST(Discovery, ConfigurationMustBeARegularFileOfBoundedSize) {
    const fs::path folder = fs::temp_directory_path() / ("ksim_config_kinds_" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string fifo = (folder / "fifo.ini").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string large = (folder / "large.ini").string();
    // One MiB of '#' and a newline make 1,048,577 bytes, just over 1 MiB.
    std::ofstream(large) << std::string(size_t{1} << 20, '#') << "\n";
    // The last case matters as well: a path that was set but does not exist is an error, and the
    // producer does not quietly fall back to its built-in set.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {fifo, "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {folder.string(), "is a directory"},
        {large, "larger than"},
        {(folder / "missing.ini").string(), "No such file"},
    };
    for (const auto& [path, message] : cases) {
        SCOPED_TRACE(path);
        setenv("KELVANE_SIM_U3V_CONFIG", path.c_str(), 1);
        GenTL gentl;
        ASSERT_TRUE(gentl.Load(ProducerPath("u3v")));
        EXPECT_EQ(gentl.GCInitLib(), GC_ERR_INVALID_PARAMETER);
        EXPECT_NE(gentl.LastErrorText().find(message), std::string::npos) << gentl.LastErrorText();
        // The environment belongs to the whole process, so the variable must not stay set for the
        // tests that follow.
        unsetenv("KELVANE_SIM_U3V_CONFIG");
        gentl.Unload();
    }
    fs::remove_all(folder);
}

TEST(Discovery, ConfigurationMayStartWithAByteOrderMark) {
    // The three bytes EF BB BF are the UTF-8 byte order mark. If they were taken as text, the
    // first line would not begin with '[' and the section would not be recognised. The escape ends
    // at the '[' because that is no hex digit.
    OpenProducer producer("u3v", "\xEF\xBB\xBF[camera]\nvendor = Vyn\nmodel = VU-64M\nserial = 7\nwidth = 64\n"
                                 "height = 16\npixel_format = Mono8\n");
    ASSERT_TRUE(producer.ok);
    EXPECT_NE(producer.OpenDevice("7"), nullptr);
}

TEST(Discovery, BadInputGetsStandardErrors) {
    OpenProducer producer("gev");
    ASSERT_TRUE(producer.ok);
    GenTL& gentl = producer.gentl;
    DEV_HANDLE device = producer.OpenDevice("40001002");
    ASSERT_NE(device, nullptr);
    PORT_HANDLE remote = nullptr;
    gentl.DevGetPort(device, &remote);
    int dummy = 0;

    // Handles: null, foreign memory, and a handle of another module kind.
    EXPECT_EQ(gentl.IFClose(nullptr), GC_ERR_INVALID_HANDLE);
    // The address is valid memory but was never handed out as a handle, so a check for null alone
    // would not be enough.
    EXPECT_EQ(gentl.DevClose(&dummy), GC_ERR_INVALID_HANDLE);
    // This handle is live, but it belongs to a device. The kind of module is therefore checked as
    // well as the handle's existence.
    EXPECT_EQ(gentl.IFClose(device), GC_ERR_INVALID_HANDLE);
    uint32_t count = 0;
    EXPECT_EQ(gentl.DevGetNumDataStreams(remote, &count), GC_ERR_INVALID_HANDLE);

    // Info commands and identifiers that do not exist.
    size_t size = 64;
    char text[64];
    INFO_DATATYPE type;
    EXPECT_EQ(gentl.DevGetInfo(device, 4711, &type, text, &size), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(gentl.TLGetInfo(producer.system, 4711, &type, text, &size), GC_ERR_NOT_IMPLEMENTED);
    IF_HANDLE itf = nullptr;
    EXPECT_EQ(gentl.TLOpenInterface(producer.system, "GEV-nope", &itf), GC_ERR_INVALID_ID);
    // The device variable is reused as the output here, which is fine only because nothing below
    // needs the open device's handle.
    EXPECT_EQ(gentl.IFOpenDevice(producer.interfaces.front(), "GEV-0", DEVICE_ACCESS_CONTROL, &device),
              GC_ERR_INVALID_ID);
    EXPECT_EQ(gentl.TLGetInterfaceID(producer.system, 99, text, &size), GC_ERR_INVALID_INDEX);

    // Two-call protocol: a small buffer is refused and told the size it needs.
    size_t needed = 0;
    // A null buffer asks for the size alone. The answer is kept to compare with what the refused
    // call reports.
    ASSERT_EQ(gentl.TLGetInfo(producer.system, TL_INFO_DISPLAYNAME, &type, nullptr, &needed), GC_ERR_SUCCESS);
    size = 4;
    EXPECT_EQ(gentl.TLGetInfo(producer.system, TL_INFO_DISPLAYNAME, &type, text, &size), GC_ERR_BUFFER_TOO_SMALL);
    // The refused call replaces the 4 that was passed in with the full size, so a caller can
    // allocate and repeat without a separate query.
    EXPECT_EQ(size, needed);
    EXPECT_EQ(gentl.TLGetInfo(producer.system, TL_INFO_DISPLAYNAME, &type, text, nullptr), GC_ERR_INVALID_PARAMETER);

    // Port access outside the register map, across two registers, and to read-only memory.
    uint8_t bytes[16];
    // Every port call may rewrite the size, so it is set again before each one; otherwise a later
    // call could fail for its length and not for its address.
    size = 4;
    EXPECT_EQ(gentl.GCReadPort(remote, 0x7ffffff0, bytes, &size), GC_ERR_INVALID_ADDRESS);
    size = 16;
    EXPECT_EQ(gentl.GCReadPort(remote, 0x1010, bytes, &size), GC_ERR_INVALID_ADDRESS);
    size = 4;
    EXPECT_EQ(gentl.GCWritePort(remote, 0x1000, bytes, &size), GC_ERR_ACCESS_DENIED);
    size = 4;
    EXPECT_EQ(gentl.GCWritePort(producer.system, 0x0000, bytes, &size), GC_ERR_ACCESS_DENIED);

    // The last error names the function and the cause.
    EXPECT_NE(gentl.LastErrorText().find("GCWritePort"), std::string::npos);
    GC_ERROR code = 0;
    size = 3;
    // Reading the last error follows the same two-call protocol: 3 bytes are too few for the text,
    // and the size comes back larger than what was offered.
    EXPECT_EQ(gentl.GCGetLastError(&code, text, &size), GC_ERR_BUFFER_TOO_SMALL);
    EXPECT_GT(size, 3u);
}

}  // namespace
}  // namespace ksim_test
