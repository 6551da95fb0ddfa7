// The SDK on producers that leave out what many producers leave out: the data-stream functions,
// the module info functions, or a readable remote description.
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "torv_test_support.h"

namespace {

using torv_test::CodeOf;
using torv_test::ReadLastError;
using torv_test::Text;
using torv_test::Threads;

void FoundInterface(TORV_INTERFACE_DESCRIPTOR* descriptor, void* context) {
    static_cast<std::vector<TORV_INTERFACE_DESCRIPTOR*>*>(context)->push_back(descriptor);
}
void FoundDevice(TORV_DEVICE_DESCRIPTOR* descriptor, void* context) {
    static_cast<std::vector<TORV_DEVICE_DESCRIPTOR*>*>(context)->push_back(descriptor);
}

std::string IdOf(TORV_MODULE_DESCRIPTOR* module) {
    return Text([module](char* text, size_t* size) { return TORV_ModuleDescriptor_GetID(module, text, size); });
}

// The last found module whose ID holds part.
template <typename Descriptor, typename ToModule>
Descriptor* Pick(const std::vector<Descriptor*>& found, const std::string& part, ToModule toModule) {
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        TORV_MODULE_DESCRIPTOR* module = nullptr;
        if (toModule(*it, &module) == 0 && IdOf(module).find(part) != std::string::npos) return *it;
    }
    return nullptr;
}

// The one camera of a foreign producer, opened for control.
class ForeignProducer : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(TORV_Library_Initialize(), 0); }
    void TearDown() override {
        Close();
        TORV_Library_Close();
        ::unsetenv("KELVANE_FOREIGN_DESCRIPTION");
        ::unsetenv("KELVANE_FOREIGN_DEVICE_CLOSE");
    }

    void Close() {
        if (device_ != nullptr) TORV_Device_Destruct(device_);
        if (interface_ != nullptr) TORV_Interface_Destruct(interface_);
        if (system_ != nullptr) TORV_System_Destruct(system_);
        if (library_ != nullptr) TORV_ProducerLibrary_Destruct(library_);
        device_ = nullptr;
        interface_ = nullptr;
        system_ = nullptr;
        library_ = nullptr;
    }

    // The producer's camera, the last one listed or the one whose IDs hold these parts.
    void Open(const std::string& path, const std::string& interfacePart = "", const std::string& devicePart = "") {
        TORV_ASSERT_OK(TORV_ProducerLibrary_Construct(path.c_str(), path.size() + 1, &library_));
        TORV_SYSTEM_DESCRIPTOR* systemDescriptor = nullptr;
        TORV_ASSERT_OK(TORV_ProducerLibrary_GetSystem(library_, &systemDescriptor));
        TORV_ASSERT_OK(TORV_SystemDescriptor_OpenSystem(systemDescriptor, &system_));
        std::vector<TORV_INTERFACE_DESCRIPTOR*> interfaces;
        TORV_INTERFACE_FOUND_CALLBACK* interfaceFound = nullptr;
        TORV_ASSERT_OK(
            TORV_System_RegisterInterfaceFoundCallback(system_, &FoundInterface, &interfaces, &interfaceFound));
        TORV_ASSERT_OK(TORV_System_UpdateInterfaces(system_, 100));
        TORV_ASSERT_OK(TORV_System_UnregisterInterfaceFoundCallback(system_, interfaceFound));
        TORV_INTERFACE_DESCRIPTOR* interfaceDescriptor =
            Pick(interfaces, interfacePart, &TORV_InterfaceDescriptor_ToModuleDescriptor);
        ASSERT_NE(interfaceDescriptor, nullptr);
        TORV_ASSERT_OK(TORV_InterfaceDescriptor_OpenInterface(interfaceDescriptor, &interface_));
        std::vector<TORV_DEVICE_DESCRIPTOR*> devices;
        TORV_DEVICE_FOUND_CALLBACK* deviceFound = nullptr;
        TORV_ASSERT_OK(TORV_Interface_RegisterDeviceFoundCallback(interface_, &FoundDevice, &devices, &deviceFound));
        TORV_ASSERT_OK(TORV_Interface_UpdateDevices(interface_, 100));
        TORV_ASSERT_OK(TORV_Interface_UnregisterDeviceFoundCallback(interface_, deviceFound));
        deviceDescriptor_ = Pick(devices, devicePart, &TORV_DeviceDescriptor_ToModuleDescriptor);
        ASSERT_NE(deviceDescriptor_, nullptr);
        TORV_ASSERT_OK(TORV_DeviceDescriptor_OpenDevice(deviceDescriptor_, TORV_DEVICE_ACCESS_TYPE_CONTROL, &device_));
    }

    // The remote device's node map 0, or its failure's code and text.
    int RemoteNodeMap(TORV_NODE_MAP** map) {
        TORV_REMOTE_DEVICE* remote = nullptr;
        EXPECT_EQ(TORV_Device_GetRemoteDevice(device_, &remote), 0) << ReadLastError().text;
        TORV_MODULE* module = nullptr;
        EXPECT_EQ(TORV_RemoteDevice_ToModule(remote, &module), 0);
        return TORV_Module_GetNodeMap(module, 0, map);
    }

    static TORV_INTEGER_NODE* IntegerNode(TORV_NODE_MAP* map, const char* name) {
        TORV_NODE* node = nullptr;
        TORV_INTEGER_NODE* typed = nullptr;
        EXPECT_EQ(TORV_NodeMap_FindNode(map, name, std::strlen(name) + 1, &node), 0) << name;
        EXPECT_EQ(TORV_Node_ToIntegerNode(node, &typed), 0) << name;
        return typed;
    }

    static bool HasNode(TORV_NODE_MAP* map, const char* name) {
        TORV_NODE* node = nullptr;
        return TORV_NodeMap_FindNode(map, name, std::strlen(name) + 1, &node) == 0 && node != nullptr;
    }

    TORV_PRODUCER_LIBRARY* library_ = nullptr;
    TORV_SYSTEM* system_ = nullptr;
    TORV_INTERFACE* interface_ = nullptr;
    TORV_DEVICE_DESCRIPTOR* deviceDescriptor_ = nullptr;
    TORV_DEVICE* device_ = nullptr;
};

TEST_F(ForeignProducer, ControlOnlyProducerLoadsAndOpensDevicesWhileItsStreamsFailAsNotAvailable) {
    ASSERT_NO_FATAL_FAILURE(Open(KELVANE_FOREIGN_CONTROL_ONLY));
    EXPECT_EQ(Text([&](char* t, size_t* s) { return TORV_Device_GetModelName(device_, t, s); }), "ForeignCamera");
    TORV_NODE_MAP* map = nullptr;
    TORV_ASSERT_OK(RemoteNodeMap(&map));
    EXPECT_TRUE(HasNode(map, "Width"));

    size_t streams = 0;
    TORV_ASSERT_OK(TORV_Device_GetNumDataStreams(device_, &streams));
    ASSERT_EQ(streams, 1u);
    TORV_DATA_STREAM_DESCRIPTOR* descriptor = nullptr;
    TORV_ASSERT_OK(TORV_Device_GetDataStream(device_, 0, &descriptor));
    TORV_DATA_STREAM* stream = nullptr;
    EXPECT_EQ(CodeOf(TORV_DataStreamDescriptor_OpenDataStream(descriptor, &stream)), TORV_RETURN_CODE_NOT_AVAILABLE);
    EXPECT_NE(ReadLastError().text.find("DSClose"), std::string::npos) << ReadLastError().text;
    EXPECT_EQ(stream, nullptr);
}

TEST_F(ForeignProducer, MissingInfoFunctionsAreAnsweredOneLevelUpAndEachUnknownFactFailsAlone) {
    ASSERT_NO_FATAL_FAILURE(Open(KELVANE_FOREIGN_NO_MODULE_INFO));
    // The system: GCGetInfo stands in for the missing TLGetInfo.
    EXPECT_EQ(Text([&](char* t, size_t* s) { return TORV_System_GetID(system_, t, s); }), "ForeignProducer");
    EXPECT_EQ(Text([&](char* t, size_t* s) { return TORV_System_GetVendorName(system_, t, s); }), "Other Maker");
    unsigned major = 0;
    TORV_ASSERT_OK(TORV_System_GetGenTLVersionMajor(system_, &major));
    EXPECT_EQ(major, 1u);
    size_t size = 0;
    EXPECT_NE(TORV_System_GetVersion(system_, nullptr, &size), 0) << "a fact nobody knows fails its own query";
    EXPECT_EQ(Text([&](char* t, size_t* s) { return TORV_System_GetModelName(system_, t, s); }), "Foreign producer");

    // The interface and the device: the system's and the interface's queries stand in.
    EXPECT_EQ(Text([&](char* t, size_t* s) { return TORV_Interface_GetDisplayName(interface_, t, s); }),
              "Foreign interface");
    EXPECT_EQ(Text([&](char* t, size_t* s) { return TORV_Device_GetSerialNumber(device_, t, s); }), "F0001");
    int access = 0;
    TORV_ASSERT_OK(TORV_Device_GetAccessStatus(device_, &access));

    // Without any stream function the device simply has no stream.
    size_t streams = 7;
    TORV_ASSERT_OK(TORV_Device_GetNumDataStreams(device_, &streams));
    EXPECT_EQ(streams, 0u);

    // The system's built-in node map reads its facts the same way.
    TORV_MODULE* module = nullptr;
    TORV_ASSERT_OK(TORV_System_ToModule(system_, &module));
    TORV_NODE_MAP* map = nullptr;
    TORV_ASSERT_OK(TORV_Module_GetNodeMap(module, 0, &map));
    TORV_NODE* node = nullptr;
    TORV_ASSERT_OK(TORV_NodeMap_FindNode(map, "TLID", 5, &node));
    TORV_STRING_NODE* id = nullptr;
    TORV_ASSERT_OK(TORV_Node_ToStringNode(node, &id));
    EXPECT_EQ(Text([&](char* t, size_t* s) { return TORV_StringNode_GetValue(id, 0, t, s); }), "ForeignProducer");
}

TEST_F(ForeignProducer, ARemoteDescriptionThatFailsIsReportedWithItsReasonNeverReplaced) {
    struct Case {
        const char* mode;
        const char* reason;  // a part of the error text; null: the map loads
        const char* node;    // a node the loaded map has
    };
    const Case cases[] = {
        {"unreadable", "flash read error at the description", nullptr},
        {"malformed", "WidthRegister", nullptr},
        {"none", nullptr, "DeviceModelName"},  // no URL at all: the built-in map
        {"good", nullptr, "Width"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Close();
        ::setenv("KELVANE_FOREIGN_DESCRIPTION", c.mode, 1);
        ASSERT_NO_FATAL_FAILURE(Open(KELVANE_FOREIGN_CONTROL_ONLY));
        TORV_NODE_MAP* map = nullptr;
        const int status = RemoteNodeMap(&map);
        if (c.reason != nullptr) {
            const torv_test::LastError error = ReadLastError();
            EXPECT_NE(status, 0);
            EXPECT_EQ(map, nullptr);
            EXPECT_NE(error.text.find(c.reason), std::string::npos) << error.text;
            EXPECT_NE(error.text.find("foreign_camera.xml"), std::string::npos) << error.text;
        } else {
            ASSERT_EQ(status, 0) << ReadLastError().text;
            EXPECT_TRUE(HasNode(map, c.node));
        }
    }
}

// Whether call returned within limit, on a thread of its own that is left behind when it did not,
// so that a close that hangs fails the test instead of holding it.
bool ReturnsWithin(std::chrono::seconds limit, std::function<void()> call) {
    struct Done {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    std::thread([done, call] {
        call();
        std::lock_guard<std::mutex> lock(done->mutex);
        done->done = true;
        done->ended.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(done->mutex);
    return done->ended.wait_for(lock, limit, [&] { return done->done; });
}

// A producer call that never returns in a close path holds only the thread it runs on: an event
// wait that ignores its time-out and whose kill wakes nothing (the device's feature-invalidate
// events are read from its first node map on), a device close or an interface close that never
// returns. The device, its interface, its system and the library each close within their limit.
TEST_F(ForeignProducer, EveryCloseReturnsWhileAProducerCallNeverReturns) {
    for (const char* producer : {KELVANE_FOREIGN_EVENT_WAIT_HANGS, KELVANE_FOREIGN_HANG_IN_DEVICE_CLOSE,
                                 KELVANE_FOREIGN_HANG_IN_INTERFACE_CLOSE}) {
        SCOPED_TRACE(producer);
        ASSERT_NO_FATAL_FAILURE(Open(producer));
        TORV_NODE_MAP* map = nullptr;
        TORV_ASSERT_OK(RemoteNodeMap(&map));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the event wait has begun

        std::atomic<int> status{-1};
        TORV_DEVICE* device = device_;
        ASSERT_TRUE(ReturnsWithin(std::chrono::seconds(10), [&status, device] { status = TORV_Device_Destruct(device); }))
            << "the device's close has not returned";
        device_ = nullptr;
        EXPECT_EQ(status, 0) << ReadLastError().text;
        ASSERT_TRUE(ReturnsWithin(std::chrono::seconds(10), [this] { Close(); })) << "the interface's or system's close";
        ASSERT_TRUE(ReturnsWithin(std::chrono::seconds(10), [] { TORV_Library_Close(); }));
        ASSERT_EQ(TORV_Library_Initialize(), 0);
    }
}

// A producer whose event wait says its time-out passed as soon as it is called is not called
// again without pause: the device's reading of its events would otherwise keep a core busy for
// as long as the device is open.
TEST_F(ForeignProducer, AnEventWaitThatReturnsAtOnceIsNotCalledWithoutPause) {
    ASSERT_NO_FATAL_FAILURE(Open(KELVANE_FOREIGN_EVENT_WAIT_RETURNS_AT_ONCE));
    void* producer = ::dlopen(KELVANE_FOREIGN_EVENT_WAIT_RETURNS_AT_ONCE, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(producer, nullptr);
    const auto waits = reinterpret_cast<uint64_t (*)()>(::dlsym(producer, "kelvane_foreign_event_waits"));
    ::dlclose(producer);  // the SDK's own reference keeps it loaded
    ASSERT_NE(waits, nullptr);
    TORV_NODE_MAP* map = nullptr;
    TORV_ASSERT_OK(RemoteNodeMap(&map));  // the events are read from now on
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const uint64_t before = waits();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LE(waits() - before, 1000u) << "called without pause";  // millions a second without
}

void ExecuteCommand(TORV_NODE_MAP* map, const char* name) {
    TORV_NODE* node = nullptr;
    TORV_COMMAND_NODE* command = nullptr;
    TORV_ASSERT_OK(TORV_NodeMap_FindNode(map, name, std::strlen(name) + 1, &node));
    TORV_ASSERT_OK(TORV_Node_ToCommandNode(node, &command));
    TORV_ASSERT_OK(TORV_CommandNode_Execute(command));
}

// A producer whose buffer wait returns after 1 ms whatever it is asked loses no frame: the wait
// is not paused longer than frames take to come, so the three buffers are queued again in time.
TEST_F(ForeignProducer, AProducerThatCapsItsWaitsLosesNoFrame) {
    ASSERT_NO_FATAL_FAILURE(Open(KELVANE_CAPPED_WAIT, "eth0", "40001002"));
    TORV_NODE_MAP* map = nullptr;
    TORV_ASSERT_OK(RemoteNodeMap(&map));
    long long payload = 0;
    TORV_ASSERT_OK(TORV_IntegerNode_GetValue(IntegerNode(map, "PayloadSize"), TORV_NODE_CACHE_USE_POLICY_USE_CACHE,
                                             &payload));
    TORV_DATA_STREAM_DESCRIPTOR* descriptor = nullptr;
    TORV_ASSERT_OK(TORV_Device_GetDataStream(device_, 0, &descriptor));
    TORV_DATA_STREAM* stream = nullptr;
    TORV_ASSERT_OK(TORV_DataStreamDescriptor_OpenDataStream(descriptor, &stream));
    std::vector<TORV_BUFFER*> buffers(3);
    for (TORV_BUFFER*& buffer : buffers) {
        TORV_ASSERT_OK(TORV_DataStream_AllocAndAnnounceBuffer(stream, static_cast<size_t>(payload), nullptr, &buffer));
        TORV_ASSERT_OK(TORV_DataStream_QueueBuffer(stream, buffer));
    }
    TORV_ASSERT_OK(TORV_DataStream_StartAcquisition(stream, 0, TORV_INFINITE));
    ExecuteCommand(map, "AcquisitionStart");
    std::vector<unsigned long long> frames;
    for (int frame = 0; frame < 30; ++frame) {
        TORV_BUFFER* buffer = nullptr;
        TORV_ASSERT_OK(TORV_DataStream_WaitForFinishedBuffer(stream, 5000, &buffer));
        unsigned long long id = 0;
        TORV_ASSERT_OK(TORV_Buffer_GetFrameID(buffer, &id));
        frames.push_back(id);
        TORV_ASSERT_OK(TORV_DataStream_QueueBuffer(stream, buffer));
    }
    ExecuteCommand(map, "AcquisitionStop");
    TORV_ASSERT_OK(TORV_DataStream_StopAcquisition(stream, 0));
    TORV_ASSERT_OK(TORV_DataStream_Flush(stream, TORV_DATA_STREAM_FLUSH_MODE_DISCARD_ALL));
    for (TORV_BUFFER* buffer : buffers) TORV_ASSERT_OK(TORV_DataStream_RevokeBuffer(stream, buffer));
    TORV_ASSERT_OK(TORV_DataStream_Destruct(stream));
    EXPECT_EQ(frames.back() - frames.front(), frames.size() - 1) << "frames were lost";
}

void CountCall(TORV_NODE*, void* context) { ++*static_cast<std::atomic<int>*>(context); }

// Feature-invalidate events that come without pause give each node a few change notices a
// second, not one per event; a change the camera makes meanwhile still reaches its node at once.
TEST_F(ForeignProducer, AFloodOfInvalidationsGivesEachNodeAFewNoticesASecond) {
    ASSERT_NO_FATAL_FAILURE(Open(KELVANE_FOREIGN_INVALIDATION_FLOOD));
    TORV_NODE_MAP* map = nullptr;
    TORV_ASSERT_OK(RemoteNodeMap(&map));
    TORV_INTEGER_NODE* gain = IntegerNode(map, "Gain");
    long long value = 0;
    TORV_ASSERT_OK(TORV_IntegerNode_GetValue(gain, TORV_NODE_CACHE_USE_POLICY_USE_CACHE, &value));
    EXPECT_EQ(value, 10);

    std::atomic<int> widthCalls{0};
    std::atomic<int> gainCalls{0};
    TORV_NODE* width = nullptr;
    TORV_ASSERT_OK(TORV_NodeMap_FindNode(map, "Width", 6, &width));
    TORV_NODE* gainNode = nullptr;
    TORV_ASSERT_OK(TORV_NodeMap_FindNode(map, "Gain", 5, &gainNode));
    TORV_NODE_CHANGED_CALLBACK* widthHandle = nullptr;
    TORV_NODE_CHANGED_CALLBACK* gainHandle = nullptr;
    TORV_ASSERT_OK(TORV_Node_RegisterChangedCallback(width, &CountCall, &widthCalls, &widthHandle));
    TORV_ASSERT_OK(TORV_Node_RegisterChangedCallback(gainNode, &CountCall, &gainCalls, &gainHandle));
    constexpr int kSeconds = 3;
    std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
    const int flooded = widthCalls;
    EXPECT_GE(flooded, 1) << "the flood's node is still told";
    EXPECT_LE(flooded, 10 * kSeconds) << "one notice per event";

    TORV_ASSERT_OK(TORV_IntegerNode_SetValue(IntegerNode(map, "GainChange"), 1));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (gainCalls == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(gainCalls, 1) << "the camera's own change reached its node";
    TORV_ASSERT_OK(TORV_IntegerNode_GetValue(gain, TORV_NODE_CACHE_USE_POLICY_USE_CACHE, &value));
    EXPECT_EQ(value, 11) << "and a read gives the camera's value";
    TORV_ASSERT_OK(TORV_Node_UnregisterChangedCallback(width, widthHandle));
    TORV_ASSERT_OK(TORV_Node_UnregisterChangedCallback(gainNode, gainHandle));
}

// A camera's last change before it goes quiet reaches its node at the end of the interval, also
// from a producer whose event wait ignores its time-out and returns only at the next event.
TEST_F(ForeignProducer, TheLastChangeOfABurstReachesItsNodeWhileTheProducerWaits) {
    ASSERT_NO_FATAL_FAILURE(Open(KELVANE_FOREIGN_INVALIDATION_BURST));
    TORV_NODE_MAP* map = nullptr;
    TORV_ASSERT_OK(RemoteNodeMap(&map));
    TORV_INTEGER_NODE* gain = IntegerNode(map, "Gain");
    TORV_NODE* gainNode = nullptr;
    TORV_ASSERT_OK(TORV_NodeMap_FindNode(map, "Gain", 5, &gainNode));
    std::atomic<int> calls{0};
    TORV_NODE_CHANGED_CALLBACK* handle = nullptr;
    TORV_ASSERT_OK(TORV_Node_RegisterChangedCallback(gainNode, &CountCall, &calls, &handle));
    long long value = 0;
    TORV_ASSERT_OK(TORV_IntegerNode_GetValue(gain, TORV_NODE_CACHE_USE_POLICY_USE_CACHE, &value));
    EXPECT_EQ(value, 10);

    TORV_ASSERT_OK(TORV_IntegerNode_SetValue(IntegerNode(map, "GainChange"), 1));  // 11, then 12
    // Read as a view does, from the cache, so that the first change's value is cached meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((value != 12 || calls < 2) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        TORV_ASSERT_OK(TORV_IntegerNode_GetValue(gain, TORV_NODE_CACHE_USE_POLICY_USE_CACHE, &value));
    }
    EXPECT_EQ(value, 12) << "the camera's last value";
    EXPECT_EQ(calls, 2) << "a notice for each change";
    TORV_ASSERT_OK(TORV_Node_UnregisterChangedCallback(gainNode, handle));
}

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// Feature-invalidate events that name ever new features of almost 1 MiB each hold a bounded
// amount of memory until their notices are given, not every name that came meanwhile.
TEST_F(ForeignProducer, EverNewLongFeatureNamesHoldBoundedMemory) {
    ASSERT_NO_FATAL_FAILURE(Open(KELVANE_FOREIGN_LONG_INVALIDATION_NAMES));
    const long before = ResidentKiB();
    TORV_NODE_MAP* map = nullptr;
    TORV_ASSERT_OK(RemoteNodeMap(&map));  // the events are read from now on
    long highest = before;
    for (int sample = 0; sample < 30; ++sample) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        highest = std::max(highest, ResidentKiB());
    }
#if defined(__SANITIZE_ADDRESS__)
    // The names freed stay resident in the sanitizer's quarantine of freed blocks (256 MiB).
    GTEST_SKIP() << "resident size includes the sanitizer's quarantine";
#endif
    EXPECT_LT(highest - before, 32 * 1024) << "KiB held for names not yet acted on";
}

// The size of the close failure kept for the device with that ID, 0 when none is.
size_t KeptCloseFailure(const std::string& id) {
    size_t size = 0;
    EXPECT_EQ(TORV_Library_TakeCloseFailure(id.c_str(), id.size() + 1, nullptr, &size), 0);
    return size;
}

// A device close the producer takes longer for than the close waits: the device stays in use
// until the producer's close ends. An open of it at once waits for that and opens it.
TEST_F(ForeignProducer, AnOpenRightAfterASlowCloseWaitsForItAndOpens) {
    ::setenv("KELVANE_FOREIGN_DEVICE_CLOSE", "slow", 1);
    ASSERT_NO_FATAL_FAILURE(Open(KELVANE_FOREIGN_DEVICE_CLOSE_AS_TOLD));
    TORV_ASSERT_OK(TORV_Device_Destruct(device_));  // returns while the producer still closes
    device_ = nullptr;
    TORV_ASSERT_OK(TORV_DeviceDescriptor_OpenDevice(deviceDescriptor_, TORV_DEVICE_ACCESS_TYPE_CONTROL, &device_));
}

// A refusal that comes after the close stopped waiting is not kept for the device's next close
// to take as its own; the refused handle is closed again before the next open, which opens.
TEST_F(ForeignProducer, ARefusalAfterTheCloseStoppedWaitingIsNotTakenByTheNextClose) {
    ::setenv("KELVANE_FOREIGN_DEVICE_CLOSE", "slow_refused", 1);
    ASSERT_NO_FATAL_FAILURE(Open(KELVANE_FOREIGN_DEVICE_CLOSE_AS_TOLD));
    TORV_MODULE_DESCRIPTOR* module = nullptr;
    TORV_ASSERT_OK(TORV_DeviceDescriptor_ToModuleDescriptor(deviceDescriptor_, &module));
    const std::string id = IdOf(module);
    TORV_ASSERT_OK(TORV_Device_Destruct(device_));
    device_ = nullptr;
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the producer has refused by now
    EXPECT_EQ(KeptCloseFailure(id), 0u);

    TORV_ASSERT_OK(TORV_DeviceDescriptor_OpenDevice(deviceDescriptor_, TORV_DEVICE_ACCESS_TYPE_CONTROL, &device_));
    TORV_ASSERT_OK(TORV_Device_Destruct(device_));
    device_ = nullptr;
    EXPECT_EQ(KeptCloseFailure(id), 0u) << "the next close took the earlier refusal as its own";
}

// A refused close whose retry never returns holds neither a status query, which retries it
// quietly, nor the next open, which says the device is still being closed.
TEST_F(ForeignProducer, ARetriedCloseThatNeverReturnsHoldsNeitherAStatusQueryNorAnOpen) {
    ::setenv("KELVANE_FOREIGN_DEVICE_CLOSE", "refused_then_hangs", 1);
    ASSERT_NO_FATAL_FAILURE(Open(KELVANE_FOREIGN_DEVICE_CLOSE_AS_TOLD));
    TORV_ASSERT_OK(TORV_Device_Destruct(device_));  // refused: kept to be closed again
    device_ = nullptr;
    TORV_DEVICE_DESCRIPTOR* descriptor = deviceDescriptor_;
    ASSERT_TRUE(ReturnsWithin(std::chrono::seconds(10), [descriptor] {
        int status = 0;
        TORV_DeviceDescriptor_GetAccessStatus(descriptor, &status);
    })) << "the status query";
    auto message = std::make_shared<std::string>();
    ASSERT_TRUE(ReturnsWithin(std::chrono::seconds(10), [descriptor, message] {
        TORV_DEVICE* device = nullptr;
        if (TORV_DeviceDescriptor_OpenDevice(descriptor, TORV_DEVICE_ACCESS_TYPE_CONTROL, &device) != 0)
            *message = ReadLastError().text;
    })) << "the open";
    EXPECT_NE(message->find("still being closed"), std::string::npos) << *message;
}

// A program that ends while a device close is left inside the producer (a close that never
// returns) does all the exit work it registered once the producer was loaded, even what it
// registered before the close, and ends with its own status: the SDK's end skips only the
// producers' clean-up, which would run under the close.
TEST_F(ForeignProducer, TheProgramsOwnExitWorkRunsWhileACloseIsLeftInsideTheProducer) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, so the order of exit is real
    EXPECT_EXIT(
        {
            Open(KELVANE_FOREIGN_HANG_IN_DEVICE_CLOSE);
            std::atexit([] { std::fputs("the program's own exit work\n", stderr); });
            if (device_ == nullptr || TORV_Device_Destruct(device_) != 0) std::_Exit(2);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "the program's own exit work");
}

// A device whose reader of its events is left inside the producer at its close (an event wait
// that ignores its time-out and its kill) still holds the device: an open of it waits, then says
// it is still being closed, and starts no reader of its own, so four tries leave no more threads
// than the first. One producer would open the device a second time, the other refuses with a
// reason of its own. Once the reader lets go, the device is really closed and opens again.
TEST_F(ForeignProducer, ADeviceWhoseEventReaderIsLeftRunningIsStillBeingClosedUntilTheReaderLetsGo) {
    char pattern[] = "/tmp/torv_readers_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    for (const std::string built : {KELVANE_FOREIGN_EVENT_WAIT_HANGS, KELVANE_FOREIGN_EVENT_WAIT_HELD}) {
        SCOPED_TRACE(built);
        const bool held = built == KELVANE_FOREIGN_EVENT_WAIT_HELD;
        // A copy of its own: a reader another test left inside the built file keeps that loaded.
        const std::string producer = folder + built.substr(built.rfind('/'));
        {
            std::ifstream from(built, std::ios::binary);
            std::ofstream(producer, std::ios::binary) << from.rdbuf();
        }
        ASSERT_NO_FATAL_FAILURE(Open(producer));
        void* library = ::dlopen(producer.c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(library, nullptr);
        const auto release =
            held ? reinterpret_cast<void (*)()>(::dlsym(library, "kelvane_foreign_release_event_waits")) : nullptr;
        const auto closes = held ? reinterpret_cast<int (*)()>(::dlsym(library, "kelvane_foreign_device_closes")) : nullptr;
        ::dlclose(library);  // the SDK's own reference keeps it loaded
        ASSERT_TRUE(!held || (release != nullptr && closes != nullptr));
        // Released however the test ends: a wait left on the producer's own condition would hold its end.
        struct ReleaseAtTheEnd {
            void (*release)();
            ~ReleaseAtTheEnd() {
                if (release != nullptr) release();
            }
        } const releaseAtTheEnd{release};
        size_t threadsAfterFirst = 0;
        for (int cycle = 0; cycle < 4; ++cycle) {
            SCOPED_TRACE("cycle " + std::to_string(cycle));
            if (device_ != nullptr) {
                TORV_NODE_MAP* map = nullptr;
                TORV_ASSERT_OK(RemoteNodeMap(&map));  // the events are read from now on
                std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the event wait has begun
                TORV_ASSERT_OK(TORV_Device_Destruct(device_));  // returns, the reader left running
                device_ = nullptr;
            }
            const int code = TORV_DeviceDescriptor_OpenDevice(deviceDescriptor_, TORV_DEVICE_ACCESS_TYPE_CONTROL, &device_);
            const std::string message = code == 0 ? "opened" : ReadLastError().text;
            EXPECT_NE(message.find("is still being closed by its producer"), std::string::npos) << message;
            if (cycle == 0) threadsAfterFirst = Threads();
            EXPECT_LE(Threads(), threadsAfterFirst) << "threads left per open and close";
        }
        if (held) {
            EXPECT_EQ(closes(), 0) << "closed under the reader";
            release();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (closes() == 0 && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            EXPECT_EQ(closes(), 1) << "the device was not closed once its reader let go";
            if (device_ != nullptr) TORV_Device_Destruct(device_);
            device_ = nullptr;
            TORV_ASSERT_OK(
                TORV_DeviceDescriptor_OpenDevice(deviceDescriptor_, TORV_DEVICE_ACCESS_TYPE_CONTROL, &device_));
        }
        Close();
        TORV_Library_Close();
        ASSERT_EQ(TORV_Library_Initialize(), 0);
        ::unlink(producer.c_str());  // loaded, it stays loaded
    }
    ::rmdir(folder.c_str());
}

}  // namespace
