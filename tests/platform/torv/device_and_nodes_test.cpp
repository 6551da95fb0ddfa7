// Opening devices with each access, and node maps of every module kind.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <future>
#include <chrono>
#include <thread>

#include "sim_fixture.h"

namespace torv_test {
namespace {

// The checks here do not end the test, because fatal assertions cannot be used in a function that
// returns a value. A failure gives back null, so callers assert on the result before using it.
TORV_NODE_MAP* FirstNodeMap(TORV_MODULE* module) {
    size_t count = 0;
    EXPECT_EQ(TORV_Module_GetNumNodeMaps(module, &count), 0) << ReadLastError().text;
    EXPECT_GE(count, 1u);
    TORV_NODE_MAP* map = nullptr;
    EXPECT_EQ(TORV_Module_GetNodeMap(module, 0, &map), 0) << ReadLastError().text;
    return map;
}

// The length handed to the SDK counts the terminating zero, so "Width" is passed as 6. The literal
// lengths in the tests below follow the same rule.
TORV_NODE* Find(TORV_NODE_MAP* map, const std::string& name) {
    TORV_NODE* node = nullptr;
    EXPECT_EQ(TORV_NodeMap_FindNode(map, name.c_str(), name.size() + 1, &node), 0) << name << ": " << ReadLastError().text;
    return node;
}

// Finds the node, converts it to a string node and reads it, so a readable value shows that the
// lookup, the node's kind and the access through the module's port all work.
std::string StringValue(TORV_NODE_MAP* map, const std::string& name) {
    TORV_STRING_NODE* typed = nullptr;
    EXPECT_EQ(TORV_Node_ToStringNode(Find(map, name), &typed), 0) << ReadLastError().text;
    return Text([&](char* t, size_t* s) { return TORV_StringNode_GetValue(typed, 0, t, s); });
}

// Helpers for opening a device and reaching the modules around it. Tests close what they must
// close in a given order and leave the rest to the fixture.
class Devices : public SimulatedProducers {
protected:
    // A failed open is recorded without ending the test and gives null, so the caller has to
    // assert on the device before going on.
    TORV_DEVICE* Open(TORV_DEVICE_DESCRIPTOR* descriptor, int access) {
        TORV_DEVICE* device = nullptr;
        EXPECT_EQ(TORV_DeviceDescriptor_OpenDevice(descriptor, access, &device), 0) << ReadLastError().text;
        return device;
    }

    // The modules of an opened camera, from its system down to its stream.
    static void ModulesOf(TORV_SYSTEM* system, TORV_INTERFACE* iface, TORV_DEVICE* device, TORV_REMOTE_DEVICE* remote,
                          TORV_DATA_STREAM* stream, TORV_MODULE* (&modules)[5]) {
        // The order is fixed: system, interface, device, remote device, stream. The tests index
        // their lists of node names in the same order. A failed assertion leaves only this helper,
        // which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
        TORV_ASSERT_OK(TORV_System_ToModule(system, &modules[0]));
        TORV_ASSERT_OK(TORV_Interface_ToModule(iface, &modules[1]));
        TORV_ASSERT_OK(TORV_Device_ToModule(device, &modules[2]));
        TORV_ASSERT_OK(TORV_RemoteDevice_ToModule(remote, &modules[3]));
        TORV_ASSERT_OK(TORV_DataStream_ToModule(stream, &modules[4]));
    }

    // Entry 0 of a module's port URLs: the one naming the description in use.
    static TORV_PORT_URL* FirstUrl(TORV_MODULE* module) {
        TORV_PORT* port = nullptr;
        EXPECT_EQ(TORV_Module_GetPort(module, &port), 0) << ReadLastError().text;
        TORV_PORT_URL* url = nullptr;
        EXPECT_EQ(TORV_Port_GetURL(port, 0, &url), 0) << ReadLastError().text;
        return url;
    }
};

TEST_F(Devices, OpensWithEachAccessAndKeepsTheDescriptorsKey) {
    TORV_DEVICE_DESCRIPTOR* descriptor = FindDevice(gev_, "eth0", "40001001");
    ASSERT_NE(descriptor, nullptr);
    // Taken from the descriptor before any open, then compared with the key of the device opened
    // under each access in turn.
    const std::string key = Text([&](char* t, size_t* s) { return TORV_DeviceDescriptor_GetKey(descriptor, t, s); });
    for (int access : {TORV_DEVICE_ACCESS_TYPE_READ_ONLY, TORV_DEVICE_ACCESS_TYPE_CONTROL,
                       TORV_DEVICE_ACCESS_TYPE_EXCLUSIVE}) {
        SCOPED_TRACE(access);
        TORV_DEVICE* device = Open(descriptor, access);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(Text([&](char* t, size_t* s) { return TORV_Device_GetKey(device, t, s); }), key);
        EXPECT_EQ(Text([&](char* t, size_t* s) { return TORV_Device_GetSerialNumber(device, t, s); }), "40001001");
        // The device has to be closed before the next turn, because a camera already held for
        // control refuses a second open.
        TORV_ASSERT_OK(TORV_Device_Destruct(device));
    }
    TORV_DEVICE* device = nullptr;
    // 7 is none of the three access kinds tried above, so the request itself is wrong and the
    // answer is an invalid argument, not bad access.
    EXPECT_EQ(CodeOf(TORV_DeviceDescriptor_OpenDevice(descriptor, 7, &device)), TORV_RETURN_CODE_INVALID_ARGUMENT);
}

TEST_F(Devices, DeviceHeldElsewhereIsRefusedWithBadAccessButOpensReadOnly) {
    TORV_DEVICE_DESCRIPTOR* descriptor = FindDevice(u3v_, "usb0", "50002001");
    ASSERT_NE(descriptor, nullptr);
    // The simulated producer now treats the camera as held by somebody else, with no second
    // process needed.
    ASSERT_EQ(u3v_.control.setDeviceBusy("50002001", 1), GC_ERR_SUCCESS);
    // The start value is neither yes nor no, so an answer that was never written cannot pass for a
    // 0.
    TORV_BOOL8 openable = -1;
    // The question and the opens below must agree: what is reported as not openable for control is
    // then refused with bad access, while read-only access still succeeds.
    TORV_ASSERT_OK(TORV_DeviceDescriptor_GetIsOpenable(descriptor, TORV_DEVICE_ACCESS_TYPE_CONTROL, &openable));
    EXPECT_EQ(openable, 0);
    TORV_DEVICE* device = nullptr;
    EXPECT_EQ(CodeOf(TORV_DeviceDescriptor_OpenDevice(descriptor, TORV_DEVICE_ACCESS_TYPE_CONTROL, &device)),
              TORV_RETURN_CODE_BAD_ACCESS);
    EXPECT_EQ(CodeOf(TORV_DeviceDescriptor_OpenDevice(descriptor, TORV_DEVICE_ACCESS_TYPE_EXCLUSIVE, &device)),
              TORV_RETURN_CODE_BAD_ACCESS);
    device = Open(descriptor, TORV_DEVICE_ACCESS_TYPE_READ_ONLY);
    EXPECT_NE(device, nullptr);
}

// The first device stays open throughout. The refusal must come although both requests are from
// one process and the second asks for less than exclusive access.
TEST_F(Devices, SecondControlOpenInThisProcessIsRefusedWithBadAccess) {
    TORV_DEVICE_DESCRIPTOR* descriptor = FindDevice(gev_, "eth0", "40001002");
    ASSERT_NE(descriptor, nullptr);
    TORV_DEVICE* first = Open(descriptor, TORV_DEVICE_ACCESS_TYPE_EXCLUSIVE);
    ASSERT_NE(first, nullptr);
    TORV_DEVICE* second = nullptr;
    EXPECT_EQ(CodeOf(TORV_DeviceDescriptor_OpenDevice(descriptor, TORV_DEVICE_ACCESS_TYPE_CONTROL, &second)),
              TORV_RETURN_CODE_BAD_ACCESS);
}

TEST_F(Devices, EveryModuleKindHasANodeMapWithRootAndReadableNodes) {
    TORV_DEVICE_DESCRIPTOR* descriptor = FindDevice(gev_, "eth0", "40001001");
    ASSERT_NE(descriptor, nullptr);
    TORV_DEVICE* device = Open(descriptor, TORV_DEVICE_ACCESS_TYPE_CONTROL);
    ASSERT_NE(device, nullptr);
    TORV_REMOTE_DEVICE* remote = nullptr;
    TORV_ASSERT_OK(TORV_Device_GetRemoteDevice(device, &remote));
    size_t streams = 0;
    TORV_ASSERT_OK(TORV_Device_GetNumDataStreams(device, &streams));
    ASSERT_GE(streams, 1u);
    TORV_DATA_STREAM_DESCRIPTOR* streamDescriptor = nullptr;
    TORV_ASSERT_OK(TORV_Device_GetDataStream(device, 0, &streamDescriptor));
    TORV_DATA_STREAM* stream = nullptr;
    TORV_ASSERT_OK(TORV_DataStreamDescriptor_OpenDataStream(streamDescriptor, &stream));
    // The last interface opened is the one FindDevice used for this camera. Opening another in
    // between would put the wrong module into the list.
    TORV_INTERFACE* eth0 = openInterfaces_.back();

    TORV_MODULE* modules[5] = {};
    ASSERT_NO_FATAL_FAILURE(ModulesOf(gev_.system, eth0, device, remote, stream, modules));
    // One string node for each module kind, in the order ModulesOf fills the array. Each name must
    // exist in that module's own map, so a map attached to the wrong module makes the lookup fail.
    const char* facts[5] = {"TLID", "InterfaceID", "DeviceID", "DeviceSerialNumber", "StreamID"};
    for (int kind = 0; kind < 5; ++kind) {
        SCOPED_TRACE(facts[kind]);
        TORV_NODE_MAP* map = FirstNodeMap(modules[kind]);
        ASSERT_NE(map, nullptr);
        // Every node map must have a category named Root, the point from which its tree of
        // features is walked.
        TORV_NODE* root = Find(map, "Root");
        int type = -1;
        TORV_ASSERT_OK(TORV_Node_GetType(root, &type));
        EXPECT_EQ(type, TORV_NODE_TYPE_CATEGORY);
        EXPECT_FALSE(StringValue(map, facts[kind]).empty());
        // Entry 0 of the port's URLs names the description in use.
        TORV_PORT_URL* url = FirstUrl(modules[kind]);
        ASSERT_NE(url, nullptr);
        unsigned long long fileSize = 0;
        TORV_ASSERT_OK(TORV_PortURL_GetFileSize(url, &fileSize));
        EXPECT_GT(fileSize, 0u);
    }
    // Beyond being non-empty, two values are compared with a second source: the system's
    // identifier with the one the API reports, and the remote device's serial number with the one
    // searched for.
    TORV_NODE_MAP* system = FirstNodeMap(modules[0]);
    EXPECT_EQ(StringValue(system, "TLID"), Text([&](char* t, size_t* s) { return TORV_System_GetID(gev_.system, t, s); }));
    EXPECT_EQ(StringValue(FirstNodeMap(modules[3]), "DeviceSerialNumber"), "40001001");
    TORV_DataStream_Destruct(stream);
}

// A producer that answers only the URL text of its ports' URL information and, once asked
// for more, fails every later read of that port: every description still loads from the URL
// text, and the port reads on.
class ProducerWithoutOptionalUrlInfo : public Devices {
protected:
    // The file and the variable must be in place before Devices::SetUp() brings up the producers.
    // The process number in the name keeps test processes that run side by side from sharing a
    // file.
    void SetUp() override {
        config_ = "/tmp/torv_url_text_only_" + std::to_string(::getpid()) + ".ini";
        // The stream is a temporary, closed at the end of this statement, so the whole text is in
        // the file before anything reads it.
        std::ofstream(config_) << "[producer]\noptional_url_info = no\n\n[interface]\nname = usb0\n\n[camera]\n"
                                  "vendor = Vyn\nmodel = VU-64M\nserial = 777\nwidth = 64\nheight = 48\n"
                                  "pixel_format = Mono8\n";
        ::setenv("KELVANE_SIM_U3V_CONFIG", config_.c_str(), 1);
        Devices::SetUp();
    }
    void TearDown() override {
        // The producers go down first; then the variable and the file are removed so that later
        // tests get the usual cameras.
        Devices::TearDown();
        ::unsetenv("KELVANE_SIM_U3V_CONFIG");
        ::unlink(config_.c_str());
    }
    std::string config_;
};

// For each of the five modules the test loads the description, reads a node through the port and
// then asks for the facts of the URL. A single request for more than the URL text would make the
// later reads fail.
TEST_F(ProducerWithoutOptionalUrlInfo, EveryModulesDescriptionLoadsAndItsPortReadsOn) {
    TORV_DEVICE_DESCRIPTOR* descriptor = FindDevice(u3v_, "usb0", "777");
    ASSERT_NE(descriptor, nullptr);
    TORV_DEVICE* device = Open(descriptor, TORV_DEVICE_ACCESS_TYPE_CONTROL);
    ASSERT_NE(device, nullptr);
    TORV_REMOTE_DEVICE* remote = nullptr;
    TORV_ASSERT_OK(TORV_Device_GetRemoteDevice(device, &remote));
    TORV_DATA_STREAM_DESCRIPTOR* streamDescriptor = nullptr;
    TORV_ASSERT_OK(TORV_Device_GetDataStream(device, 0, &streamDescriptor));
    TORV_DATA_STREAM* stream = nullptr;
    TORV_ASSERT_OK(TORV_DataStreamDescriptor_OpenDataStream(streamDescriptor, &stream));

    TORV_MODULE* modules[5] = {};
    ASSERT_NO_FATAL_FAILURE(ModulesOf(u3v_.system, openInterfaces_.back(), device, remote, stream, modules));
    const char* facts[5] = {"TLID", "InterfaceID", "DeviceID", "DeviceSerialNumber", "StreamID"};
    for (int kind = 0; kind < 5; ++kind) {
        SCOPED_TRACE(facts[kind]);
        TORV_NODE_MAP* map = FirstNodeMap(modules[kind]);
        ASSERT_NE(map, nullptr);
        // Read after the description was loaded, so it succeeds only if loading did not ask the
        // port for optional information.
        EXPECT_FALSE(StringValue(map, facts[kind]).empty());
        // The file name, address and size come from the URL text.
        TORV_PORT_URL* url = FirstUrl(modules[kind]);
        ASSERT_NE(url, nullptr);
        unsigned long long fileSize = 0;
        TORV_ASSERT_OK(TORV_PortURL_GetFileSize(url, &fileSize));
        EXPECT_GT(fileSize, 0u);
        EXPECT_FALSE(Text([&](char* t, size_t* s) { return TORV_PortURL_GetFileName(url, t, s); }).empty());
    }
    // The remote device is asked once more after its URL getters have run, to show that those left
    // its port readable too.
    EXPECT_EQ(StringValue(FirstNodeMap(modules[3]), "DeviceSerialNumber"), "777");
    TORV_DataStream_Destruct(stream);
}

// Opens one camera for control and keeps the node map of its remote device, the map on which the
// camera's own features are set.
class RemoteNodes : public Devices {
protected:
    void SetUp() override {
        Devices::SetUp();
        TORV_DEVICE_DESCRIPTOR* descriptor = FindDevice(gev_, "eth0", "40001002");
        ASSERT_NE(descriptor, nullptr);
        device_ = Open(descriptor, TORV_DEVICE_ACCESS_TYPE_CONTROL);
        ASSERT_NE(device_, nullptr);
        TORV_REMOTE_DEVICE* remote = nullptr;
        TORV_ASSERT_OK(TORV_Device_GetRemoteDevice(device_, &remote));
        TORV_MODULE* module = nullptr;
        TORV_ASSERT_OK(TORV_RemoteDevice_ToModule(remote, &module));
        map_ = FirstNodeMap(module);
        ASSERT_NE(map_, nullptr);
    }
    // Looks the node up on each call, so tests can name a feature wherever they need it; the
    // result is usable only while the device stays open.
    TORV_INTEGER_NODE* Integer(const std::string& name) {
        TORV_INTEGER_NODE* typed = nullptr;
        EXPECT_EQ(TORV_Node_ToIntegerNode(Find(map_, name), &typed), 0);
        return typed;
    }
    TORV_DEVICE* device_ = nullptr;
    // Belongs to the device: once device_ is destroyed, this handle and those of its nodes are
    // refused.
    TORV_NODE_MAP* map_ = nullptr;
};

TEST_F(RemoteNodes, IntegerWritesAreCheckedAndReadBack) {
    TORV_INTEGER_NODE* width = Integer("Width");
    long long maximum = 0;
    long long increment = 0;
    TORV_ASSERT_OK(TORV_IntegerNode_GetMaximum(width, &maximum));
    TORV_ASSERT_OK(TORV_IntegerNode_GetIncrement(width, &increment));
    EXPECT_EQ(maximum, 1280);
    TORV_ASSERT_OK(TORV_IntegerNode_SetValue(width, 640));
    long long value = 0;
    // Bypassing the cache makes the value come from the camera, so the check shows that the write
    // arrived there and was not merely remembered.
    TORV_ASSERT_OK(TORV_IntegerNode_GetValue(width, TORV_NODE_CACHE_USE_POLICY_BYPASS_CACHE, &value));
    EXPECT_EQ(value, 640);
    // One step above the maximum of 1280. Adding a whole increment keeps the value on the step
    // grid, so that only the range can be at fault.
    EXPECT_EQ(CodeOf(TORV_IntegerNode_SetValue(width, maximum + increment)), TORV_RETURN_CODE_OUT_OF_RANGE);
    // SensorWidth cannot be written, which must be reported as an access error rather than as a
    // bad value.
    EXPECT_EQ(CodeOf(TORV_IntegerNode_SetValue(Integer("SensorWidth"), 8)), TORV_RETURN_CODE_BAD_ACCESS);
}

TEST_F(RemoteNodes, KindsAndConversionsAreChecked) {
    TORV_NODE* width = Find(map_, "Width");
    TORV_FLOAT_NODE* asFloat = nullptr;
    // Conversion goes by the node's real kind. An integer node is not turned into a float node,
    // even though its value could be expressed as one.
    EXPECT_EQ(CodeOf(TORV_Node_ToFloatNode(width, &asFloat)), TORV_RETURN_CODE_INVALID_CAST);
    TORV_INTEGER_NODE* asInteger = nullptr;
    TORV_ASSERT_OK(TORV_Node_ToIntegerNode(width, &asInteger));
    TORV_NODE* back = nullptr;
    TORV_ASSERT_OK(TORV_IntegerNode_ToNode(asInteger, &back));
    // Converting there and back must give the same handle, so that callers may compare nodes by
    // pointer.
    EXPECT_EQ(back, width);
    long long ignored = 0;
    // The cast forces a wrong handle type past the compiler; the SDK has to notice at run time
    // that the node is no enumeration entry.
    EXPECT_EQ(CodeOf(TORV_EnumerationEntryNode_GetValue(reinterpret_cast<TORV_ENUMERATION_ENTRY_NODE*>(width), &ignored)),
              TORV_RETURN_CODE_INVALID_CAST);
    TORV_NODE* missing = nullptr;
    EXPECT_EQ(CodeOf(TORV_NodeMap_FindNode(map_, "NoSuchNode", 11, &missing)), TORV_RETURN_CODE_NOT_FOUND);
    size_t count = 0;
    TORV_ASSERT_OK(TORV_NodeMap_GetNumNodes(map_, &count));
    TORV_NODE* byIndex = nullptr;
    // Valid indices run from 0 to count - 1, so the count itself is the first one that must be
    // refused.
    EXPECT_EQ(CodeOf(TORV_NodeMap_GetNode(map_, count, &byIndex)), TORV_RETURN_CODE_OUT_OF_RANGE);
}

TEST_F(RemoteNodes, EnumerationsCanBeSetByNameValueAndEntry) {
    TORV_ENUMERATION_NODE* mode = nullptr;
    TORV_ASSERT_OK(TORV_Node_ToEnumerationNode(Find(map_, "AcquisitionMode"), &mode));
    // The length is 12: eleven letters and the terminating zero.
    TORV_ASSERT_OK(TORV_EnumerationNode_SetCurrentEntryBySymbolicValue(mode, "SingleFrame", 12));
    TORV_ENUMERATION_ENTRY_NODE* current = nullptr;
    TORV_ASSERT_OK(TORV_EnumerationNode_GetCurrentEntry(mode, 0, &current));
    EXPECT_EQ(Text([&](char* t, size_t* s) { return TORV_EnumerationEntryNode_GetSymbolicValue(current, t, s); }),
              "SingleFrame");
    size_t entries = 0;
    TORV_ASSERT_OK(TORV_EnumerationNode_GetNumEntries(mode, &entries));
    ASSERT_EQ(entries, 3u);
    TORV_ENUMERATION_ENTRY_NODE* first = nullptr;
    TORV_ASSERT_OK(TORV_EnumerationNode_GetEntry(mode, 0, &first));
    // The same enumeration is now set through an entry's handle instead of its name; reading it
    // back must give that very handle.
    TORV_ASSERT_OK(TORV_EnumerationNode_SetCurrentEntry(mode, first));
    TORV_ASSERT_OK(TORV_EnumerationNode_GetCurrentEntry(mode, 0, &current));
    EXPECT_EQ(current, first) << "the current entry is the same handle as in the entry list";
    EXPECT_NE(CodeOf(TORV_EnumerationNode_SetCurrentEntryBySymbolicValue(mode, "Sometimes", 10)), 0);
}

// The count is atomic because the test polls it while the callback may be running on another
// thread.
struct ChangeCount {
    std::atomic<int> calls{0};
};

void CountChange(TORV_NODE*, void* context) { ++static_cast<ChangeCount*>(context)->calls; }

TEST_F(RemoteNodes, ChangedCallbacksFollowWritesOfTheNodeAndOfNodesItDependsOn) {
    // The callback sits on OffsetX while the writes go to Width, so a call shows that a change is
    // passed on to nodes that depend on the written one.
    TORV_NODE* offsetMax = Find(map_, "OffsetX");
    ChangeCount changes;
    TORV_NODE_CHANGED_CALLBACK* handle = nullptr;
    TORV_ASSERT_OK(TORV_Node_RegisterChangedCallback(offsetMax, &CountChange, &changes, &handle));
    TORV_ASSERT_OK(TORV_IntegerNode_SetValue(Integer("Width"), 256));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The call need not have come by the time the write returns, so it is awaited for up to five
    // seconds.
    while (changes.calls == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(changes.calls, 0);
    // Also needed because the counter lives on this function's stack: the registration must end
    // before it does.
    TORV_ASSERT_OK(TORV_Node_UnregisterChangedCallback(offsetMax, handle));
    const int afterUnregister = changes.calls;
    TORV_ASSERT_OK(TORV_IntegerNode_SetValue(Integer("Width"), 512));
    // A callback still arriving after the removal would come late, so it is given time to show
    // itself before the counts are compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(changes.calls, afterUnregister);
    // A registration can be removed once; after that its handle is no valid argument, although the
    // node still is.
    EXPECT_EQ(CodeOf(TORV_Node_UnregisterChangedCallback(offsetMax, handle)), TORV_RETURN_CODE_INVALID_ARGUMENT);
}

// Steps shared by the test and the callback: the callback sets entered, the test sets release, and
// the callback then stores the code of its own SDK call in codeInside.
struct BlockedCallback {
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<int> codeInside{-1};
};

void BlockThenAskName(TORV_NODE* node, void* context) {
    auto* blocked = static_cast<BlockedCallback*>(context);
    // Only the first call blocks. Later ones see the flag already set and return at once, without
    // touching the stored code.
    if (blocked->entered.exchange(true)) {
        return;
    }
    while (!blocked->release) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    size_t size = 0;
    // Asks only for the length of the name; what matters is the code an SDK call gets when made
    // from a callback during the close.
    blocked->codeInside = CodeOf(TORV_Node_GetName(node, nullptr, &size));
}

TEST_F(RemoteNodes, ClosingWhileACallbackRunsNeitherDeadlocksNorLetsTheCallbackIn) {
    TORV_NODE* width = Find(map_, "Width");
    BlockedCallback blocked;
    TORV_NODE_CHANGED_CALLBACK* handle = nullptr;
    TORV_ASSERT_OK(TORV_Node_RegisterChangedCallback(width, &BlockThenAskName, &blocked, &handle));
    // This write has to return while the callback is held, since the release is set further down
    // by this same thread.
    TORV_ASSERT_OK(TORV_IntegerNode_SetValue(Integer("Width"), 320));
    while (!blocked.entered) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The close runs on its own thread, so that this one stays free to let the callback go while
    // the close is under way.
    auto closed = std::async(std::launch::async, [] { return TORV_Library_Close(); });
    // Released once the close has begun, which a call from here shows: a fixed pause let the
    // callback in first on a loaded machine, where the closing thread had not yet run.
    const auto begun = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    size_t nameSize = 0;
    while (CodeOf(TORV_Node_GetName(width, nullptr, &nameSize)) != TORV_RETURN_CODE_NOT_INITIALIZED &&
           std::chrono::steady_clock::now() < begun) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    blocked.release = true;
    ASSERT_EQ(closed.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "close waits for itself";
    EXPECT_EQ(closed.get(), 0);
    // The callback's call must be turned away at once with this code. If it waited for the close
    // while the close waited for the callback, neither would end.
    EXPECT_EQ(blocked.codeInside, TORV_RETURN_CODE_NOT_INITIALIZED);
    TORV_ASSERT_OK(TORV_Library_Initialize());  // for the fixture's own close
}

TEST_F(RemoteNodes, LockIsReentrantAndUnlockWithoutLockFails) {
    TORV_ASSERT_OK(TORV_NodeMap_Lock(map_));
    // The second lock by the same thread must succeed at once, and it counts: two locks need two
    // unlocks before another thread gets in.
    TORV_ASSERT_OK(TORV_NodeMap_Lock(map_));
    std::atomic<bool> otherDone{false};
    std::thread other([&] {
        long long value = 0;
        // Integer() looks the node up in the locked map as well, so the thread may be held there
        // or in the read; either way the flag must stay unset.
        EXPECT_EQ(TORV_IntegerNode_GetValue(Integer("Width"), 0, &value), 0);
        otherDone = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(otherDone) << "another thread's node call ran while the map was locked";
    TORV_ASSERT_OK(TORV_NodeMap_Unlock(map_));
    TORV_ASSERT_OK(TORV_NodeMap_Unlock(map_));
    other.join();
    EXPECT_TRUE(otherDone);
    // Both locks have been given back, so a third unlock has nothing to release and must fail.
    EXPECT_EQ(CodeOf(TORV_NodeMap_Unlock(map_)), TORV_RETURN_CODE_ERROR);
}

TEST_F(RemoteNodes, NodesOfAClosedDeviceAreStaleHandles) {
    TORV_NODE* width = Find(map_, "Width");
    // Closing the device ends its map and nodes with it. Their old handles, and the device's own
    // on a second close, must each be answered with the invalid handle code.
    TORV_ASSERT_OK(TORV_Device_Destruct(device_));
    char name[32];
    size_t size = sizeof name;
    EXPECT_EQ(CodeOf(TORV_Node_GetName(width, name, &size)), TORV_RETURN_CODE_INVALID_HANDLE);
    size_t count = 0;
    EXPECT_EQ(CodeOf(TORV_NodeMap_GetNumNodes(map_, &count)), TORV_RETURN_CODE_INVALID_HANDLE);
    EXPECT_EQ(CodeOf(TORV_Device_Destruct(device_)), TORV_RETURN_CODE_INVALID_HANDLE);
}

}  // namespace
}  // namespace torv_test

namespace torv_test {
namespace {

// Adds a settings file of its own to the opened camera; the process number in the path keeps
// parallel runs apart.
class Settings : public RemoteNodes {
protected:
    void TearDown() override {
        // The result is ignored, since a test that failed early may have left no file to remove.
        std::remove(path_.c_str());
        RemoteNodes::TearDown();
    }
    // Replaces the whole file; the temporary stream closes at the end of the statement, so the
    // text can be read right after.
    void Write(const std::string& text) { std::ofstream(path_) << text; }
    const std::string path_ = "/tmp/torv_settings_" + std::to_string(::getpid()) + ".txt";
};

TEST_F(Settings, StoredFileLoadsBackAndBadFilesFailWithoutCrashing) {
    TORV_ASSERT_OK(TORV_IntegerNode_SetValue(Integer("Width"), 640));
    TORV_ASSERT_OK(TORV_NodeMap_StoreToFile(map_, path_.c_str(), path_.size() + 1));
    // Width is moved away from the stored 640, so that finding 640 again can only come from
    // loading the file.
    TORV_ASSERT_OK(TORV_IntegerNode_SetValue(Integer("Width"), 1280));
    TORV_ASSERT_OK(TORV_NodeMap_Lock(map_));  // the binding loads under the map's lock
    // The load runs while this thread already holds the map's lock, so it must not block on that
    // lock itself.
    TORV_ASSERT_OK(TORV_NodeMap_LoadFromFile(map_, path_.c_str(), path_.size() + 1));
    TORV_ASSERT_OK(TORV_NodeMap_Unlock(map_));
    long long width = 0;
    TORV_ASSERT_OK(TORV_IntegerNode_GetValue(Integer("Width"), TORV_NODE_CACHE_USE_POLICY_BYPASS_CACHE, &width));
    EXPECT_EQ(width, 640);
    // Three bad files: a line that merely looks like a setting, an empty file, and raw bytes. The
    // last needs its explicit length of 3, because without it the string would end at its first
    // byte, a zero, and be empty too.
    for (const std::string& content : {std::string("Width\t640\n"), std::string(), std::string("\x00\x01\xff", 3)}) {
        Write(content);
        EXPECT_NE(CodeOf(TORV_NodeMap_LoadFromFile(map_, path_.c_str(), path_.size() + 1)), 0);
    }
    // The directory does not exist, so loading finds no file and storing cannot create one; both
    // must report an error.
    const std::string missing = "/tmp/no/such/settings";
    EXPECT_NE(CodeOf(TORV_NodeMap_LoadFromFile(map_, missing.c_str(), missing.size() + 1)), 0);
    EXPECT_NE(CodeOf(TORV_NodeMap_StoreToFile(map_, missing.c_str(), missing.size() + 1)), 0);
}

}  // namespace
}  // namespace torv_test
