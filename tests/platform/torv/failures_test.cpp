// Real failures provoked through the simulated producers' fault injection, producers that
// cannot be loaded twice, built-in node maps, and calls after the library has closed.
#include <elf.h>
#include <unistd.h>

#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "damaged_producer.h"
#include "sim_fixture.h"

namespace torv_test {
namespace {

// One row of the mapping table: the error injected into the producer and the SDK code it must turn
// into. Several errors share a code (resource in use, access denied and busy all give BAD_ACCESS),
// so a code alone doesn't lead back to the GenTL error.
struct GenTlFailure {
    GC_ERROR error;
    // Held as int, to be compared with the code in the last error record.
    int code;
};

// Every GenTL error and the SDK code it must come out as.
const GenTlFailure kFailures[] = {
    {GC_ERR_ERROR, TORV_RETURN_CODE_ERROR},
    {GC_ERR_IO, TORV_RETURN_CODE_ERROR},
    {GC_ERR_PARSING_CHUNK_DATA, TORV_RETURN_CODE_ERROR},
    {GC_ERR_CUSTOM_ID - 5, TORV_RETURN_CODE_ERROR},
    {GC_ERR_NOT_INITIALIZED, TORV_RETURN_CODE_NOT_INITIALIZED},
    {GC_ERR_ABORT, TORV_RETURN_CODE_ABORTED},
    {GC_ERR_RESOURCE_IN_USE, TORV_RETURN_CODE_BAD_ACCESS},
    {GC_ERR_ACCESS_DENIED, TORV_RETURN_CODE_BAD_ACCESS},
    {GC_ERR_BUSY, TORV_RETURN_CODE_BAD_ACCESS},
    {GC_ERR_RESOURCE_EXHAUSTED, TORV_RETURN_CODE_BAD_ALLOC},
    {GC_ERR_OUT_OF_MEMORY, TORV_RETURN_CODE_BAD_ALLOC},
    {GC_ERR_BUFFER_TOO_SMALL, TORV_RETURN_CODE_BUFFER_TOO_SMALL},
    {GC_ERR_INVALID_ADDRESS, TORV_RETURN_CODE_INVALID_ADDRESS},
    {GC_ERR_INVALID_PARAMETER, TORV_RETURN_CODE_INVALID_ARGUMENT},
    {GC_ERR_INVALID_BUFFER, TORV_RETURN_CODE_INVALID_ARGUMENT},
    {GC_ERR_INVALID_VALUE, TORV_RETURN_CODE_INVALID_ARGUMENT},
    {GC_ERR_INVALID_HANDLE, TORV_RETURN_CODE_INVALID_HANDLE},
    {GC_ERR_INVALID_ID, TORV_RETURN_CODE_NOT_FOUND},
    {GC_ERR_INVALID_INDEX, TORV_RETURN_CODE_OUT_OF_RANGE},
    {GC_ERR_TIMEOUT, TORV_RETURN_CODE_TIMEOUT},
    {GC_ERR_NO_DATA, TORV_RETURN_CODE_NOT_AVAILABLE},
    {GC_ERR_NOT_AVAILABLE, TORV_RETURN_CODE_NOT_AVAILABLE},
    {GC_ERR_NOT_IMPLEMENTED, TORV_RETURN_CODE_NOT_IMPLEMENTED},
};

// Runs the whole table through one call path: GetModelName asks the producer through
// IFGetDeviceInfo, so a failure armed there has to surface in the public call. A new row in
// kFailures is covered without touching this test.
TEST_F(SimulatedProducers, EveryGenTlErrorMapsToItsCodeNamingTheFunctionAndTheCall) {
    TORV_DEVICE_DESCRIPTOR* descriptor = FindDevice(gev_, "eth0", "40001001");
    ASSERT_NE(descriptor, nullptr);
    for (const GenTlFailure& failure : kFailures) {
        // The rows share the same assertions, so the trace is what tells which GenTL error a
        // failed check belongs to.
        SCOPED_TRACE(failure.error);
        // Armed anew for every row, directly before the call that is to hit it, because an
        // injected failure is used up by one call. If arming fails, the row would prove nothing,
        // hence ASSERT.
        ASSERT_EQ(gev_.control.failNextCall("IFGetDeviceInfo", failure.error), GC_ERR_SUCCESS);
        size_t size = 0;
        // With a null text this asks just for the size, and even that has to reach the producer
        // and report its failure.
        EXPECT_NE(TORV_DeviceDescriptor_GetModelName(descriptor, nullptr, &size), 0);
        // Read before any further SDK call, so that the record still describes this failure.
        const LastError error = ReadLastError();
        EXPECT_EQ(error.code, failure.code);
        // The text has to name both ends: the SDK function the caller used and, below, the
        // producer function that failed.
        EXPECT_NE(error.text.find("TORV_DeviceDescriptor_GetModelName"), std::string::npos) << error.text;
        EXPECT_NE(error.text.find("IFGetDeviceInfo"), std::string::npos) << error.text;
    }
    // The failure was one call long: the next call works again.
    EXPECT_EQ(Text([&](char* t, size_t* s) { return TORV_DeviceDescriptor_GetModelName(descriptor, t, s); }),
              "VG-1936C");
}

// Takes the steps towards a device in order (interface list, device list, opening) and breaks one
// producer function at each. A failure is armed just before its step, so that no earlier call can
// use it up.
TEST_F(SimulatedProducers, FailuresOfDiscoveryAndOpeningComeOutMapped) {
    TORV_INTERFACE* eth0 = OpenInterface(gev_, "eth0");
    ASSERT_NE(eth0, nullptr);
    ASSERT_EQ(gev_.control.failNextCall("TLUpdateInterfaceList", GC_ERR_TIMEOUT), GC_ERR_SUCCESS);
    EXPECT_EQ(CodeOf(TORV_System_UpdateInterfaces(gev_.system, 100)), TORV_RETURN_CODE_TIMEOUT);
    // GC_ERR_IO has no SDK code of its own and comes out as the general ERROR, while the timeout
    // above keeps its meaning.
    ASSERT_EQ(gev_.control.failNextCall("IFUpdateDeviceList", GC_ERR_IO), GC_ERR_SUCCESS);
    EXPECT_EQ(CodeOf(TORV_Interface_UpdateDevices(eth0, 300)), TORV_RETURN_CODE_ERROR);

    // Both injected failures are spent by now, so this lookup runs against a working producer.
    TORV_DEVICE_DESCRIPTOR* descriptor = FindDevice(gev_, "eth0", "40001002");
    ASSERT_NE(descriptor, nullptr);
    ASSERT_EQ(gev_.control.failNextCall("IFOpenDevice", GC_ERR_ACCESS_DENIED), GC_ERR_SUCCESS);
    TORV_DEVICE* device = nullptr;
    EXPECT_EQ(CodeOf(TORV_DeviceDescriptor_OpenDevice(descriptor, TORV_DEVICE_ACCESS_TYPE_CONTROL, &device)),
              TORV_RETURN_CODE_BAD_ACCESS);
    // A refused opening must leave the output as it was, so that a caller can't take it for an
    // open device.
    EXPECT_EQ(device, nullptr);
}

// The version query has its own rule for failures: an error normally ends it with the general
// code, but "not implemented" at the system module makes it try the library-wide GCGetInfo. The
// version read first, without any failure, is the reference for that second way.
TEST_F(SimulatedProducers, GenTlVersionTheProducerCannotTellIsError) {
    unsigned expected = 0;
    TORV_ASSERT_OK(TORV_System_GetGenTLVersionMinor(gev_.system, &expected));
    // By the general table these two would come out as NOT_AVAILABLE and INVALID_ARGUMENT. Here
    // both must become ERROR, so this query can't simply pass on the mapped code.
    for (GC_ERROR error : {GC_ERR_NOT_AVAILABLE, GC_ERR_INVALID_PARAMETER}) {
        ASSERT_EQ(gev_.control.failNextCall("TLGetInfo", error), GC_ERR_SUCCESS);
        unsigned minor = 0;
        EXPECT_EQ(CodeOf(TORV_System_GetGenTLVersionMinor(gev_.system, &minor)), TORV_RETURN_CODE_ERROR);
    }
    // What the system module does not implement, the library-wide query may still tell.
    ASSERT_EQ(gev_.control.failNextCall("TLGetInfo", GC_ERR_NOT_IMPLEMENTED), GC_ERR_SUCCESS);
    // A fresh variable, so that the value compared below comes from the fallback and not from the
    // reference reading.
    unsigned minor = 0;
    TORV_ASSERT_OK(TORV_System_GetGenTLVersionMinor(gev_.system, &minor));
    EXPECT_EQ(minor, expected);
    ASSERT_EQ(gev_.control.failNextCall("TLGetInfo", GC_ERR_NOT_IMPLEMENTED), GC_ERR_SUCCESS);
    // Both failures have to be armed before the one SDK call, which meets them in turn: TLGetInfo
    // fails first, then the fallback GCGetInfo. With neither source left, "not implemented"
    // becomes ERROR as well.
    ASSERT_EQ(gev_.control.failNextCall("GCGetInfo", GC_ERR_NOT_IMPLEMENTED), GC_ERR_SUCCESS);
    EXPECT_EQ(CodeOf(TORV_System_GetGenTLVersionMinor(gev_.system, &minor)), TORV_RETURN_CODE_ERROR);
}

// Contrasts two ways to the same device. A command runs through the node map, which turns a
// producer's failure into the general ERROR; a direct port access reports the mapped code of the
// producer's error.
TEST_F(SimulatedProducers, FailingCommandIsErrorAndRegisterFailuresKeepTheirCode) {
    TORV_DEVICE_DESCRIPTOR* descriptor = FindDevice(gev_, "eth0", "40001001");
    ASSERT_NE(descriptor, nullptr);
    TORV_DEVICE* device = nullptr;
    TORV_ASSERT_OK(TORV_DeviceDescriptor_OpenDevice(descriptor, TORV_DEVICE_ACCESS_TYPE_CONTROL, &device));
    TORV_REMOTE_DEVICE* remote = nullptr;
    TORV_ASSERT_OK(TORV_Device_GetRemoteDevice(device, &remote));
    TORV_MODULE* module = nullptr;
    TORV_ASSERT_OK(TORV_RemoteDevice_ToModule(remote, &module));
    TORV_NODE_MAP* map = nullptr;
    TORV_ASSERT_OK(TORV_Module_GetNodeMap(module, 0, &map));
    TORV_NODE* node = nullptr;
    // The size counts the terminating zero: "AcquisitionStart" has 16 characters, so 17 is passed.
    TORV_ASSERT_OK(TORV_NodeMap_FindNode(map, "AcquisitionStart", 17, &node));
    TORV_COMMAND_NODE* command = nullptr;
    TORV_ASSERT_OK(TORV_Node_ToCommandNode(node, &command));
    // Executing the command writes to the device's port, so this is where it can be made to fail.
    // The table would map GC_ERR_TIMEOUT to TIMEOUT; the ERROR expected next shows that the node
    // map's rule wins.
    ASSERT_EQ(gev_.control.failNextCall("GCWritePort", GC_ERR_TIMEOUT), GC_ERR_SUCCESS);
    EXPECT_EQ(CodeOf(TORV_CommandNode_Execute(command)), TORV_RETURN_CODE_ERROR);
    // The same node is executed again without an injected failure: one failed write must not leave
    // the command unusable.
    TORV_ASSERT_OK(TORV_CommandNode_Execute(command));
    TORV_ASSERT_OK(TORV_CommandNode_WaitUntilDone(command, 500));

    TORV_PORT* port = nullptr;
    TORV_ASSERT_OK(TORV_Module_GetPort(module, &port));
    unsigned char bytes[4] = {};
    // The injected failure decides the outcome here, not the address: reading at 0 is just a
    // convenient call that goes through GCReadPort.
    ASSERT_EQ(gev_.control.failNextCall("GCReadPort", GC_ERR_INVALID_ADDRESS), GC_ERR_SUCCESS);
    EXPECT_EQ(CodeOf(TORV_Port_Read(port, 0, bytes, sizeof bytes)), TORV_RETURN_CODE_INVALID_ADDRESS);
}

// When the producer can't say how many description URLs it has, the SDK supplies a description
// itself. The test then walks that map as an application would: it finds nodes, converts them to
// their types, and compares their values with what the system reports directly.
TEST_F(SimulatedProducers, ProducerWithoutDescriptionsGetsABuiltInNodeMap) {
    // Armed before anything asks for node maps. One failed call has to be enough for both the
    // count and the map requested below.
    ASSERT_EQ(u3v_.control.failNextCall("GCGetNumPortURLs", GC_ERR_NOT_IMPLEMENTED), GC_ERR_SUCCESS);
    TORV_MODULE* module = nullptr;
    TORV_ASSERT_OK(TORV_System_ToModule(u3v_.system, &module));
    size_t count = 0;
    TORV_ASSERT_OK(TORV_Module_GetNumNodeMaps(module, &count));
    // Exactly one map, since index 0 is used next and the replacement must not come in addition to
    // another.
    ASSERT_EQ(count, 1u);
    TORV_NODE_MAP* map = nullptr;
    TORV_ASSERT_OK(TORV_Module_GetNodeMap(module, 0, &map));
    TORV_NODE* root = nullptr;
    // Finding the node is the whole check; 5 is the four letters of "Root" and the terminating
    // zero.
    TORV_ASSERT_OK(TORV_NodeMap_FindNode(map, "Root", 5, &root));
    TORV_NODE* tlType = nullptr;
    TORV_ASSERT_OK(TORV_NodeMap_FindNode(map, "TLType", 7, &tlType));
    TORV_ENUMERATION_NODE* enumeration = nullptr;
    TORV_ASSERT_OK(TORV_Node_ToEnumerationNode(tlType, &enumeration));
    TORV_ENUMERATION_ENTRY_NODE* current = nullptr;
    TORV_ASSERT_OK(TORV_EnumerationNode_GetCurrentEntry(enumeration, 0, &current));
    EXPECT_EQ(Text([&](char* t, size_t* s) { return TORV_EnumerationEntryNode_GetSymbolicValue(current, t, s); }), "U3V");
    TORV_NODE* id = nullptr;
    TORV_ASSERT_OK(TORV_NodeMap_FindNode(map, "TLID", 5, &id));
    TORV_STRING_NODE* idText = nullptr;
    TORV_ASSERT_OK(TORV_Node_ToStringNode(id, &idText));
    // Compares two routes to the same ID, through the node and through the system's own getter, so
    // that no fixed text is needed here.
    EXPECT_EQ(Text([&](char* t, size_t* s) { return TORV_StringNode_GetValue(idText, 0, t, s); }),
              Text([&](char* t, size_t* s) { return TORV_System_GetID(u3v_.system, t, s); }));
    // The argument itself is well formed ("x" and its zero make 2), so the refusal can come from
    // nothing but the node being read-only.
    EXPECT_EQ(CodeOf(TORV_StringNode_SetValue(idText, "x", 2)), TORV_RETURN_CODE_BAD_ACCESS);
    TORV_BOOL8 isFeature = 0;
    TORV_ASSERT_OK(TORV_Node_GetIsFeature(id, &isFeature));
    EXPECT_EQ(isFeature, 1);
}

// A producer whose modules implement no description URLs gets the built-in maps; one whose
// URL query fails otherwise gets the failure, not a replacement.
TEST_F(SimulatedProducers, EveryModuleKindFallsBackToItsBuiltInDescription) {
    // One device gives access to all five module kinds: it leads to the remote device and the data
    // stream, while the system and interface come from the fixture.
    TORV_DEVICE_DESCRIPTOR* descriptor = FindDevice(gev_, "eth0", "40001001");
    ASSERT_NE(descriptor, nullptr);
    TORV_DEVICE* device = nullptr;
    TORV_ASSERT_OK(TORV_DeviceDescriptor_OpenDevice(descriptor, TORV_DEVICE_ACCESS_TYPE_CONTROL, &device));
    TORV_REMOTE_DEVICE* remote = nullptr;
    TORV_ASSERT_OK(TORV_Device_GetRemoteDevice(device, &remote));
    TORV_DATA_STREAM_DESCRIPTOR* streamDescriptor = nullptr;
    TORV_ASSERT_OK(TORV_Device_GetDataStream(device, 0, &streamDescriptor));
    TORV_DATA_STREAM* stream = nullptr;
    TORV_ASSERT_OK(TORV_DataStreamDescriptor_OpenDataStream(streamDescriptor, &stream));

    // What to check in one module's built-in map. An empty expected text means that the value is
    // read but not compared; a null numberFeature means that no number is checked.
    struct Case {
        const char* kind;
        TORV_MODULE* module;
        const char* textFeature;
        std::string expected;
        const char* numberFeature;
        // A feature only one of the two descriptions has, telling which one was loaded.
        const char* telling;
        // True: the telling feature is in the built-in description alone and must be found. False:
        // it is in the producer's alone and must be missing.
        bool tellingIsOurs;
    };
    // Each row is assigned first and its module filled in afterwards. The other way round, the
    // assignment would put the null pointer back over the module.
    std::vector<Case> cases(5);
    cases[0] = {"system", nullptr, "TLID", Text([&](char* t, size_t* s) { return TORV_System_GetID(gev_.system, t, s); }),
                "GenTLVersionMajor", "TLDisplayName", true};
    TORV_ASSERT_OK(TORV_System_ToModule(gev_.system, &cases[0].module));
    // The ID and the module are both taken from the last opened interface. They have to stay the
    // same one, or the ID comparison would fail; back() also needs at least one to be open.
    cases[1] = {"interface", nullptr, "InterfaceID",
                Text([&](char* t, size_t* s) { return TORV_Interface_GetID(openInterfaces_.back(), t, s); }), nullptr,
                "InterfaceType", false};
    TORV_ASSERT_OK(TORV_Interface_ToModule(openInterfaces_.back(), &cases[1].module));
    cases[2] = {"device", nullptr, "DeviceSerialNumber", "40001001", "DeviceAccessStatus", "DeviceUserID", true};
    TORV_ASSERT_OK(TORV_Device_ToModule(device, &cases[2].module));
    // Remote device and device are separate modules with separate maps: this one is told apart by
    // "Width", which the built-in description lacks, the one above by "DeviceUserID", which it
    // has.
    cases[3] = {"remote device", nullptr, "DeviceModelName", "VG-1936C", nullptr, "Width", false};
    TORV_ASSERT_OK(TORV_RemoteDevice_ToModule(remote, &cases[3].module));
    // No expected ID is given for the stream, so its text is merely read; the buffer count and the
    // telling feature carry the check.
    cases[4] = {"data stream", nullptr, "StreamID", "", "StreamAnnouncedBufferCount", "StreamStartedFrameCount",
                false};
    TORV_ASSERT_OK(TORV_DataStream_ToModule(stream, &cases[4].module));

    // Each module is asked twice, and the order matters: the failing query comes first, while no
    // map has been loaded yet that could answer without asking the producer.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_EQ(gev_.control.failNextCall("GCGetNumPortURLs", GC_ERR_IO), GC_ERR_SUCCESS);
        TORV_NODE_MAP* map = nullptr;
        EXPECT_EQ(CodeOf(TORV_Module_GetNodeMap(c.module, 0, &map)), TORV_RETURN_CODE_ERROR);
        // ERROR is shared by several GenTL errors, so the name in the text is what proves that
        // this one came through.
        EXPECT_NE(ReadLastError().text.find("GC_ERR_IO"), std::string::npos) << ReadLastError().text;
        // The same module must ask the producer again: the earlier failure may not be kept as its
        // answer.
        ASSERT_EQ(gev_.control.failNextCall("GCGetNumPortURLs", GC_ERR_NOT_IMPLEMENTED), GC_ERR_SUCCESS);
        TORV_ASSERT_OK(TORV_Module_GetNodeMap(c.module, 0, &map));
        TORV_NODE* node = nullptr;
        TORV_ASSERT_OK(TORV_NodeMap_FindNode(map, "Root", 5, &node));
        TORV_ASSERT_OK(TORV_NodeMap_FindNode(map, c.textFeature, std::strlen(c.textFeature) + 1, &node));
        TORV_STRING_NODE* text = nullptr;
        TORV_ASSERT_OK(TORV_Node_ToStringNode(node, &text));
        const std::string value = Text([&](char* t, size_t* s) { return TORV_StringNode_GetValue(text, 0, t, s); });
        if (!c.expected.empty()) {
            EXPECT_EQ(value, c.expected);
        }
        if (c.numberFeature != nullptr) {
            TORV_ASSERT_OK(TORV_NodeMap_FindNode(map, c.numberFeature, std::strlen(c.numberFeature) + 1, &node));
            TORV_INTEGER_NODE* number = nullptr;
            TORV_ASSERT_OK(TORV_Node_ToIntegerNode(node, &number));
            // Starts at -1 so that a call which reports success without writing a value fails the
            // check below.
            long long read = -1;
            TORV_ASSERT_OK(TORV_IntegerNode_GetValue(number, 0, &read));
            EXPECT_GE(read, 0);
        }
        // For the system, "TLDisplayName" must be found (code 0); for the remote device, "Width"
        // must give NOT_FOUND. Either result the other way round means that the producer's own
        // description is in use.
        EXPECT_EQ(CodeOf(TORV_NodeMap_FindNode(map, c.telling, std::strlen(c.telling) + 1, &node)),
                  c.tellingIsOurs ? 0 : TORV_RETURN_CODE_NOT_FOUND)
            << "the producer's description was loaded after all";
    }
}

// The fixture already holds this producer. Loading it again by the same path and then by a
// symbolic link must both be refused, so the SDK has to recognise the file and not just compare
// the path text.
TEST_F(SimulatedProducers, TheSameProducerLoadsOnceUnderAnyPath) {
    TORV_PRODUCER_LIBRARY* again = nullptr;
    EXPECT_EQ(CodeOf(TORV_ProducerLibrary_Construct(gev_.path.c_str(), gev_.path.size() + 1, &again)),
              TORV_RETURN_CODE_NOT_AVAILABLE);
    // The process ID keeps test processes running at the same time from colliding over the link.
    const std::string link = "/tmp/torv_same_producer_" + std::to_string(::getpid()) + ".cti";
    ASSERT_EQ(::symlink(gev_.path.c_str(), link.c_str()), 0);
    EXPECT_EQ(CodeOf(TORV_ProducerLibrary_Construct(link.c_str(), link.size() + 1, &again)),
              TORV_RETURN_CODE_NOT_AVAILABLE);
    ::unlink(link.c_str());
}

// A copy of the producer file cut short, or marked for another machine, is refused before
// the loader maps it (a cut file would kill the process there).
TEST_F(SimulatedProducers, DamagedProducerFilesAreRefusedWithTheReason) {
    // Where the last loadable segment of the file ends: every cut before it used to kill the loader.
    std::ifstream original(gev_.path, std::ios::binary);
    // Reads the file's own 64-bit ELF header to find the cut points, so that the cases follow the
    // producer's real layout and not fixed sizes.
    Elf64_Ehdr header{};
    ASSERT_TRUE(original.read(reinterpret_cast<char*>(&header), sizeof header));
    // The highest end of all PT_LOAD segments, whatever their order. Segments at offset 0 with
    // 20000 bytes and at 24576 with 1000 bytes, for example, give 25576. It uses p_filesz, since
    // memory beyond that is zero-filled and not in the file.
    size_t loadableEnd = 0;
    for (size_t index = 0; index < header.e_phnum; ++index) {
        Elf64_Phdr segment{};
        original.seekg(static_cast<std::streamoff>(header.e_phoff + index * sizeof segment));
        ASSERT_TRUE(original.read(reinterpret_cast<char*>(&segment), sizeof segment));
        if (segment.p_type == PT_LOAD) {
            loadableEnd = std::max<size_t>(loadableEnd, segment.p_offset + segment.p_filesz);
        }
    }
    // Keeps the cases meaningful: the cut at 4096 must lie well inside the loadable part, and half
    // of that part must be at least as long.
    ASSERT_GT(loadableEnd, 8192u);
    std::string bytes(loadableEnd, '\0');  // the part the loader maps is all the cases need
    original.seekg(0);
    ASSERT_TRUE(original.read(bytes.data(), static_cast<std::streamsize>(bytes.size())));
    std::string foreign = bytes.substr(0, 4096);
    // Byte 18 follows the 16 identification bytes and the two of e_type. The XOR can't give the
    // old value back: 0x3e for x86-64 becomes 0x41. This copy is also just 4096 bytes long, so the
    // machine has to be checked before the length to give the expected reason.
    foreign[18] = static_cast<char>(foreign[18] ^ 0x7f);  // e_machine
    struct Case {
        const char* what;
        std::string content;
        const char* reason;
    };
    // The cuts cover the edges: one missing byte already counts as truncated, whereas 40 bytes
    // don't even hold the 64-byte ELF header, so such a file isn't recognised as ELF at all.
    const std::vector<Case> cases = {
        {"cut at 4096", bytes.substr(0, 4096), "truncated"},
        {"cut inside the loadable part", bytes.substr(0, loadableEnd / 2), "truncated"},
        {"cut just before its end", bytes.substr(0, loadableEnd - 1), "truncated"},
        {"cut inside the header", bytes.substr(0, 40), "not an ELF file"},
        {"empty", std::string(), "not an ELF file"},
        {"another machine", foreign, "another machine"},
    };
    // Must stay a reference: the number in the file name is worked out from the element's address
    // within the vector.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A file of its own each: one that got loaded by mistake must not be overwritten.
        const std::string path = "/tmp/torv_damaged_" + std::to_string(::getpid()) + "_" +
                                 std::to_string(&c - cases.data()) + ".cti";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the SDK opens it.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
        TORV_PRODUCER_LIBRARY* library = nullptr;
        EXPECT_NE(TORV_ProducerLibrary_Construct(path.c_str(), path.size() + 1, &library), 0);
        const LastError error = ReadLastError();
        EXPECT_EQ(error.code, TORV_RETURN_CODE_CTI_LOADING_ERROR);
        EXPECT_NE(error.text.find(c.reason), std::string::npos) << error.text;
        EXPECT_EQ(library, nullptr);
        ::unlink(path.c_str());
    }
}

// A copy of full length whose inside is damaged used to kill the process in the loader; the
// file's dynamic section and relocation tables are checked before it is loaded.
TEST_F(SimulatedProducers, ProducerFilesDamagedInsideAreRefusedWithTheReason) {
    // All damaged copies are derived from the bytes of the good producer, each with a description
    // for the trace and the words its refusal must contain.
    const std::vector<damaged_producer::Damage> damages = damaged_producer::DamagedCopies(damaged_producer::Read(gev_.path));
    for (size_t index = 0; index < damages.size(); ++index) {
        const damaged_producer::Damage& damage = damages[index];
        SCOPED_TRACE(damage.what);
        // A file of its own each: the verdict on a file is kept while its size and time stay.
        const std::string path =
            "/tmp/torv_damaged_inside_" + std::to_string(::getpid()) + "_" + std::to_string(index) + ".cti";
        // A copy that wasn't written in full could be refused for a different reason, so the test
        // stops here if writing fails.
        ASSERT_TRUE(damaged_producer::Write(path, damage.content));
        TORV_PRODUCER_LIBRARY* library = nullptr;
        EXPECT_NE(TORV_ProducerLibrary_Construct(path.c_str(), path.size() + 1, &library), 0);
        const LastError error = ReadLastError();
        EXPECT_EQ(error.code, TORV_RETURN_CODE_CTI_LOADING_ERROR);
        // The refusal has to name the file, so that a user with several producers knows which one
        // is damaged.
        EXPECT_NE(error.text.find(path), std::string::npos) << error.text;
        EXPECT_NE(error.text.find(damage.reason), std::string::npos) << error.text;
        EXPECT_EQ(library, nullptr);
        ::unlink(path.c_str());
    }
}

// What no look at the structure can tell, a trial load in a separate process decides: a file
// whose start-up code kills its process is refused, and this process goes on.
TEST_F(SimulatedProducers, AProducerThatKillsTheLoadingProcessIsRefusedAfterATrialLoad) {
    const std::string path = KELVANE_CRASHING_PRODUCER;
    // Both rounds use the same unchanged file. The first has to be the first attempt on it in this
    // process, or the kept verdict would already answer it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The second answer comes from the kept verdict, as a refusal already reported.
        TORV_PRODUCER_LIBRARY* library = nullptr;
        EXPECT_NE(TORV_ProducerLibrary_Construct(path.c_str(), path.size() + 1, &library), 0);
        const LastError error = ReadLastError();
        // Attempt 0 gives CTI_LOADING_ERROR, attempt 1 NOT_AVAILABLE. The code tells a new refusal
        // from a repeated one, while path and reason stay in the text both times.
        EXPECT_EQ(error.code, attempt == 0 ? TORV_RETURN_CODE_CTI_LOADING_ERROR : TORV_RETURN_CODE_NOT_AVAILABLE);
        EXPECT_NE(error.text.find(path), std::string::npos) << error.text;
        EXPECT_NE(error.text.find("trial load in a separate process"), std::string::npos) << error.text;
    }
    // The good producers still work.
    EXPECT_EQ(Text([&](char* t, size_t* s) {
                  return TORV_DeviceDescriptor_GetModelName(FindDevice(gev_, "eth0", "40001001"), t, s);
              }),
              "VG-1936C");
}

// The producer's own words on why it refused to start reach the SDK's error text.
TEST_F(SimulatedProducers, ProducerThatRefusesToStartGivesItsReason) {
    // The fixture's copy has to go first: a producer that is still loaded would be refused as a
    // second load and would never read the bad configuration.
    TORV_ASSERT_OK(TORV_System_Destruct(u3v_.system));
    TORV_ASSERT_OK(TORV_ProducerLibrary_Destruct(u3v_.library));
    const std::string config = "/tmp/torv_bad_config_" + std::to_string(::getpid()) + ".ini";
    // The address has three parts instead of four and stands on the third line, which is the line
    // number the error text must give.
    std::ofstream(config) << "[interface]\nname = usb9\naddress = 10.0.0\n";
    ::setenv("KELVANE_SIM_U3V_CONFIG", config.c_str(), 1);
    TORV_PRODUCER_LIBRARY* library = nullptr;
    EXPECT_NE(TORV_ProducerLibrary_Construct(u3v_.path.c_str(), u3v_.path.size() + 1, &library), 0);
    ::unsetenv("KELVANE_SIM_U3V_CONFIG");
    ::unlink(config.c_str());
    // Still the record of the failed load: the clean-up in between makes no SDK calls. Cleaning up
    // before the checks also keeps the bad configuration from reaching the next load.
    const LastError error = ReadLastError();
    EXPECT_EQ(error.code, TORV_RETURN_CODE_CTI_LOADING_ERROR);
    EXPECT_NE(error.text.find("GC_ERR_INVALID_PARAMETER"), std::string::npos) << error.text;
    EXPECT_NE(error.text.find("line 3: 'address' needs an IPv4 address"), std::string::npos) << error.text;
    // Nothing stayed loaded: with the configuration gone, the producer starts.
    TORV_ASSERT_OK(TORV_ProducerLibrary_Construct(u3v_.path.c_str(), u3v_.path.size() + 1, &library));
}

// A text with a zero byte before its given end would be cut and the cut text acted on.
TEST_F(SimulatedProducers, TextsWithAZeroByteBeforeTheirEndAreRefused) {
    // Cut at the zero byte, this would be the path of the producer already loaded and give
    // NOT_AVAILABLE. INVALID_ARGUMENT therefore shows that the whole text was looked at. The zero
    // is added as a string of its own because a literal would end there.
    const std::string path = gev_.path + std::string(1, '\0') + "/etc/passwd";
    TORV_PRODUCER_LIBRARY* library = nullptr;
    EXPECT_EQ(CodeOf(TORV_ProducerLibrary_Construct(path.c_str(), path.size() + 1, &library)),
              TORV_RETURN_CODE_INVALID_ARGUMENT);
    EXPECT_NE(ReadLastError().text.find("zero byte"), std::string::npos) << ReadLastError().text;
    EXPECT_EQ(library, nullptr);

    TORV_MODULE* module = nullptr;
    TORV_ASSERT_OK(TORV_System_ToModule(gev_.system, &module));
    TORV_NODE_MAP* map = nullptr;
    TORV_ASSERT_OK(TORV_Module_GetNodeMap(module, 0, &map));
    TORV_NODE* node = nullptr;
    // Six characters, so 7 is passed as the size. Cut at the zero it would read "TLID", a node
    // that exists, and the search would wrongly succeed.
    const std::string name = std::string("TLID") + '\0' + "x";
    EXPECT_EQ(CodeOf(TORV_NodeMap_FindNode(map, name.c_str(), name.size() + 1, &node)),
              TORV_RETURN_CODE_INVALID_ARGUMENT);
    // Cut at the zero, storing would write to "/tmp/torv_settings", a different file from the one
    // named.
    const std::string file = std::string("/tmp/torv_settings") + '\0' + ".cset";
    EXPECT_EQ(CodeOf(TORV_NodeMap_StoreToFile(map, file.c_str(), file.size() + 1)), TORV_RETURN_CODE_INVALID_ARGUMENT);
    EXPECT_EQ(CodeOf(TORV_NodeMap_LoadFromFile(map, file.c_str(), file.size() + 1)), TORV_RETURN_CODE_INVALID_ARGUMENT);
    // The same texts without the zero byte are taken.
    TORV_ASSERT_OK(TORV_NodeMap_FindNode(map, "TLID", 5, &node));
}

// A transport layer without event functions delivers no events at all (code 15), unlike a
// module that lacks one type (code 14).
TEST_F(SimulatedProducers, TransportLayerWithoutEventsIsNotImplemented) {
    // A system of its own beside the fixture's. Its producer is a separate file, so it can be
    // loaded while gev_ stays open.
    SimSystem plain;
    plain.path = std::string(KELVANE_TEST_PRODUCER_DIR) + "/kelvane_sim_gev_without_events.cti";
    TORV_ASSERT_OK(TORV_ProducerLibrary_Construct(plain.path.c_str(), plain.path.size() + 1, &plain.library));
    TORV_SYSTEM_DESCRIPTOR* descriptor = nullptr;
    TORV_ASSERT_OK(TORV_ProducerLibrary_GetSystem(plain.library, &descriptor));
    TORV_ASSERT_OK(TORV_SystemDescriptor_OpenSystem(descriptor, &plain.system));
    TORV_DEVICE_DESCRIPTOR* deviceDescriptor = FindDevice(plain, "eth0", "40001002");
    ASSERT_NE(deviceDescriptor, nullptr);
    TORV_DEVICE* device = nullptr;
    TORV_ASSERT_OK(TORV_DeviceDescriptor_OpenDevice(deviceDescriptor, TORV_DEVICE_ACCESS_TYPE_CONTROL, &device));
    TORV_EVENT_SUPPORTING_MODULE* events = nullptr;
    TORV_ASSERT_OK(TORV_Device_ToEventSupportingModule(device, &events));
    TORV_EVENT_CONTROLLER* controller = nullptr;
    // Everything up to here has to succeed; the lack of event functions shows when events are
    // enabled, not when the producer is loaded or the device opened.
    EXPECT_NE(TORV_EventSupportingModule_EnableEvents(events, TORV_EVENT_TYPE_REMOTE_DEVICE, &controller), 0);
    const LastError error = ReadLastError();
    EXPECT_EQ(error.code, TORV_RETURN_CODE_NOT_IMPLEMENTED) << error.text;
    EXPECT_NE(error.text.find("delivers no events"), std::string::npos) << error.text;
    EXPECT_EQ(controller, nullptr);
}

// Gives handles back from the outside in (interfaces, library, then system) and uses what remains
// after each stage. Destroying a handle ends the caller's hold on it, but what a remaining
// descriptor or device needs must stay loaded.
TEST_F(SimulatedProducers, ModulesOutliveTheObjectsTheyWereOpenedThrough) {
    TORV_DEVICE_DESCRIPTOR* descriptor = FindDevice(u3v_, "usb0", "HO0042");
    ASSERT_NE(descriptor, nullptr);
    // Interface and producer library given back first: the descriptor still opens the device.
    for (TORV_INTERFACE* opened : openInterfaces_) {
        TORV_ASSERT_OK(TORV_Interface_Destruct(opened));
    }
    TORV_ASSERT_OK(TORV_ProducerLibrary_Destruct(u3v_.library));
    TORV_DEVICE* device = nullptr;
    TORV_ASSERT_OK(TORV_DeviceDescriptor_OpenDevice(descriptor, TORV_DEVICE_ACCESS_TYPE_CONTROL, &device));
    EXPECT_EQ(Text([&](char* t, size_t* s) { return TORV_Device_GetVendorName(device, t, s); }), "Halden Optics");
    // Now the device is the one handle of this chain still in use besides its descriptor, and it
    // must still be able to answer.
    TORV_ASSERT_OK(TORV_System_Destruct(u3v_.system));
    EXPECT_EQ(Text([&](char* t, size_t* s) { return TORV_Device_GetModelName(device, t, s); }), "HO-640M");
}

// Follows handles over a close and a new start. This Close has to be the one that ends the last
// use of the library, or the calls after it would still work.
TEST_F(SimulatedProducers, AfterTheLastCloseEveryCallFailsCleanly) {
    TORV_DEVICE_DESCRIPTOR* descriptor = FindDevice(gev_, "eth0", "40001001");
    ASSERT_NE(descriptor, nullptr);
    TORV_DEVICE* device = nullptr;
    TORV_ASSERT_OK(TORV_DeviceDescriptor_OpenDevice(descriptor, TORV_DEVICE_ACCESS_TYPE_CONTROL, &device));
    TORV_ASSERT_OK(TORV_Library_Close());
    size_t size = 0;
    EXPECT_EQ(CodeOf(TORV_Device_GetKey(device, nullptr, &size)), TORV_RETURN_CODE_NOT_INITIALIZED);
    EXPECT_EQ(CodeOf(TORV_DeviceDescriptor_GetKey(descriptor, nullptr, &size)), TORV_RETURN_CODE_NOT_INITIALIZED);
    // Giving handles back late is refused too, with the same code as any other call, so code that
    // cleans up after the close gets an answer and not a crash.
    EXPECT_EQ(CodeOf(TORV_Device_Destruct(device)), TORV_RETURN_CODE_NOT_INITIALIZED);
    EXPECT_EQ(CodeOf(TORV_System_Destruct(gev_.system)), TORV_RETURN_CODE_NOT_INITIALIZED);
    EXPECT_EQ(CodeOf(TORV_ProducerLibrary_Destruct(gev_.library)), TORV_RETURN_CODE_NOT_INITIALIZED);
    // Started again, the old handles are unknown; the producer loads afresh.
    TORV_ASSERT_OK(TORV_Library_Initialize());
    // The same handle value now gives INVALID_HANDLE instead of NOT_INITIALIZED: the library runs
    // again but doesn't know the handle. Old handles don't come back to life with a restart.
    EXPECT_EQ(CodeOf(TORV_Device_GetKey(device, nullptr, &size)), TORV_RETURN_CODE_INVALID_HANDLE);
    TORV_PRODUCER_LIBRARY* library = nullptr;
    // Success shows that the close let go of the producer, although its library handle was never
    // given back; a producer still held would give NOT_AVAILABLE.
    TORV_ASSERT_OK(TORV_ProducerLibrary_Construct(gev_.path.c_str(), gev_.path.size() + 1, &library));
}

}  // namespace
}  // namespace torv_test
