// Camera events, chunk nodes and every pixel format through the SDK's C interface, against
// the simulated GigE Vision and USB3 Vision cameras.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

#include "sim_fixture.h"

namespace torv_test {
namespace {

// Expected twice in the test event: as the ID the SDK reports and as the two ID bytes in the raw
// header.
constexpr std::uint16_t kTestEventId = 0x9001;
// The ID by which the chunk test picks the layout chunk out of a buffer's chunk list.
constexpr unsigned long long kImageLayoutChunk = 0x73020405;

// The parameter of the suites below. The kind decides which simulated producer is used and how the
// test is named; the other two fields select the camera on it.
struct Camera {
    const char* kind;  // "gev" or "u3v"
    const char* interfaceSuffix;
    const char* serial;
};
// GoogleTest finds this function by the type's namespace and prints the kind in its messages
// instead of the bytes of the struct.
void PrintTo(const Camera& camera, std::ostream* out) { *out << camera.kind; }

// One camera opened with its remote node map and its first data stream.
class OpenCamera : public OpenedCamera, public ::testing::WithParamInterface<Camera> {
protected:
    void SetUp() override {
        SimulatedProducers::SetUp();
        // A failed ASSERT in the base class only returns from that function. Without the check a
        // camera would be opened on systems that may not exist.
        if (HasFatalFailure()) return;
        OpenDeviceAndStream(Sim(), GetParam().interfaceSuffix, GetParam().serial);
    }

    // Turned into a std::string so that the text is compared, not the two pointers.
    bool Gige() const { return std::string(GetParam().kind) == "gev"; }
    SimSystem& Sim() { return Gige() ? gev_ : u3v_; }

    // A test control of this camera's producer that the shared fixture does not resolve.
    template <typename Function>
    Function Control(const char* name) {
        // RTLD_NOLOAD gives a handle only if the library is already in the process, so the
        // function belongs to the very instance the SDK drives. The handle is closed at once; the
        // pointer stays usable as long as the SDK keeps the producer loaded.
        void* library = ::dlopen(Sim().path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(library, nullptr);
        auto function = reinterpret_cast<Function>(library ? ::dlsym(library, name) : nullptr);
        if (library) ::dlclose(library);
        EXPECT_NE(function, nullptr) << name;
        return function;
    }

    // The setters are void so that they can use ASSERT. It ends just the setter; the calling test
    // goes on unless it checks for fatal failures.
    void SetInt(const std::string& name, long long value) {
        ASSERT_EQ(TORV_IntegerNode_SetValue(Integer(name), value), 0) << name << ": " << ReadLastError().text;
    }
    // The readers return a value, so they can use only EXPECT: after a failure they still return,
    // here with 0.
    double FloatValue(const std::string& name) {
        TORV_FLOAT_NODE* typed = nullptr;
        EXPECT_EQ(TORV_Node_ToFloatNode(Node(name), &typed), 0) << name;
        double value = 0;
        EXPECT_EQ(TORV_FloatNode_GetValue(typed, 0, &value), 0) << name << ": " << ReadLastError().text;
        return value;
    }
    void SetFloat(const std::string& name, double value) {
        TORV_FLOAT_NODE* typed = nullptr;
        ASSERT_EQ(TORV_Node_ToFloatNode(Node(name), &typed), 0) << name;
        ASSERT_EQ(TORV_FloatNode_SetValue(typed, value), 0) << name << ": " << ReadLastError().text;
    }
    // Takes the node map as an argument because the reconnect test switches a feature of the
    // system, not of the remote device.
    static void SetBoolOf(TORV_NODE_MAP* map, const std::string& name, bool value) {
        TORV_BOOLEAN_NODE* typed = nullptr;
        ASSERT_EQ(TORV_Node_ToBooleanNode(NodeOf(map, name), &typed), 0) << name;
        ASSERT_EQ(TORV_BooleanNode_SetValue(typed, value ? 1 : 0), 0) << name << ": " << ReadLastError().text;
    }
    void SetBool(const std::string& name, bool value) { SetBoolOf(remote_, name, value); }
    void SetEnum(const std::string& name, const std::string& symbolic) {
        TORV_ENUMERATION_NODE* typed = nullptr;
        ASSERT_EQ(TORV_Node_ToEnumerationNode(Node(name), &typed), 0) << name;
        // The length counts the terminating zero: "On" is passed as 3.
        ASSERT_EQ(TORV_EnumerationNode_SetCurrentEntryBySymbolicValue(typed, symbolic.c_str(), symbolic.size() + 1), 0)
            << name << " = " << symbolic << ": " << ReadLastError().text;
    }
    // Gives the integer behind the selected entry, not its name, so it can be compared with the
    // numbers that buffers and chunks carry. It stays -1 if the value cannot be read.
    long long EnumValue(const std::string& name) {
        TORV_ENUMERATION_NODE* typed = nullptr;
        EXPECT_EQ(TORV_Node_ToEnumerationNode(Node(name), &typed), 0) << name;
        TORV_ENUMERATION_ENTRY_NODE* entry = nullptr;
        EXPECT_EQ(TORV_EnumerationNode_GetCurrentEntry(typed, 0, &entry), 0) << name;
        long long value = -1;
        EXPECT_EQ(TORV_EnumerationEntryNode_GetValue(entry, &value), 0) << name;
        return value;
    }
    // Returns null when enabling fails, which is why the tests assert the controller before they
    // use it.
    TORV_EVENT_CONTROLLER* Enable(TORV_EVENT_SUPPORTING_MODULE* module, int type) {
        TORV_EVENT_CONTROLLER* controller = nullptr;
        EXPECT_EQ(TORV_EventSupportingModule_EnableEvents(module, type, &controller), 0) << ReadLastError().text;
        return controller;
    }
    // Events are enabled on a module's event view, so the opened device is converted to it first.
    TORV_EVENT_SUPPORTING_MODULE* DeviceEvents() {
        TORV_EVENT_SUPPORTING_MODULE* module = nullptr;
        EXPECT_EQ(TORV_Device_ToEventSupportingModule(device_, &module), 0);
        return module;
    }
};

// What one received event says through the C interface.
struct Received {
    int type = -1;
    unsigned long long id = 0;
    std::vector<unsigned char> data;
    std::vector<unsigned char> raw;
};

// Asks for the size first and fetches the bytes in a second call, then cuts the vector to the size
// reported by that call. With size 0 the second call is left out: the data pointer of an empty
// vector may be null, which would only ask for the size again.
std::vector<unsigned char> Bytes(const std::function<int(unsigned char*, size_t*)>& call) {
    size_t size = 0;
    EXPECT_EQ(call(nullptr, &size), 0) << ReadLastError().text;
    std::vector<unsigned char> bytes(size);
    if (size > 0) {
        EXPECT_EQ(call(bytes.data(), &size), 0) << ReadLastError().text;
        bytes.resize(size);
    }
    return bytes;
}

// Copies what the event says into plain members, so the result can be used after the event has
// been destructed.
Received Read(TORV_EVENT* event) {
    Received received;
    EXPECT_EQ(TORV_Event_GetType(event, &received.type), 0);
    EXPECT_EQ(TORV_Event_GetID(event, &received.id), 0);
    received.data = Bytes([&](unsigned char* d, size_t* s) { return TORV_Event_GetData(event, d, s); });
    received.raw = Bytes([&](unsigned char* d, size_t* s) { return TORV_Event_GetRawData(event, d, s); });
    return received;
}

// Reads an unsigned number of width bytes in the given byte order.
unsigned long long Number(const unsigned char* at, size_t width, bool bigEndian) {
    // Takes the most significant byte first in either order. The bytes 90 01 read as big-endian
    // and 01 90 read as little-endian both give 0x9001. The result holds 8 bytes at most; of a
    // greater width only the last 8 would remain.
    unsigned long long value = 0;
    for (size_t i = 0; i < width; ++i) {
        const unsigned char byte = bigEndian ? at[i] : at[width - 1 - i];
        value = (value << 8) | byte;
    }
    return value;
}

// One camera per transport, shared by the three suites of this file, so each test runs once over
// GigE Vision and once over USB3 Vision.
const ::testing::internal::ParamGenerator<Camera> kBothCameras =
    ::testing::Values(Camera{"gev", "eth0", "40001001"}, Camera{"u3v", "usb0", "50002001"});
// Supplies the last part of the test name, such as "gev". GoogleTest needs these names to be
// unique within a suite and made of letters, digits and underscores.
std::string CameraName(const ::testing::TestParamInfo<Camera>& info) { return info.param.kind; }

using Events = OpenCamera;

TEST_P(Events, RemoteDeviceEventCarriesTheTransportsHeaderAndFeedsTheEventNodes) {
    // Enabled before the camera is told to send, so that the event finds a listener.
    TORV_EVENT_CONTROLLER* controller = Enable(DeviceEvents(), TORV_EVENT_TYPE_REMOTE_DEVICE);
    ASSERT_NE(controller, nullptr);
    // The selector goes first, since the notification switch applies to the event selected at that
    // moment.
    SetEnum("EventSelector", "Test");
    SetEnum("EventNotification", "On");
    Execute("TestEventGenerate");
    TORV_EVENT* event = nullptr;
    TORV_ASSERT_OK(TORV_EventController_WaitForEvent(controller, 5000, &event));
    const Received received = Read(event);

    EXPECT_EQ(received.type, TORV_EVENT_TYPE_REMOTE_DEVICE);
    EXPECT_EQ(received.id, kTestEventId);
    // The header has 16 bytes on GigE Vision and 12 on USB3 Vision. With the 8-byte time stamp
    // after it the whole event has 24 or 20 bytes.
    const size_t header = Gige() ? 16 : 12;
    // Fatal, because the offsets used below are only valid inside an event of this size.
    ASSERT_EQ(received.raw.size(), header + 8);
    const unsigned char* raw = received.raw.data();
    EXPECT_EQ(Number(raw + 2, 2, Gige()), kTestEventId) << "the ID in the transport's byte order";
    // The time stamp fills the last 8 bytes of either header: bytes 8 to 15 in big-endian order,
    // or 4 to 11 in little-endian order.
    const unsigned long long headerTimestamp = Gige() ? Number(raw + 8, 8, true) : Number(raw + 4, 8, false);
    if (!Gige()) {
        EXPECT_EQ(Number(raw, 2, false), header + 8) << "the USB3 header starts with the event's size";
    }
    EXPECT_GT(headerTimestamp, 0u);
    // The data is the whole event, header included, so a listener can parse it by transport; the
    // event-specific part after the header carries the time stamp once more.
    EXPECT_EQ(received.data, received.raw);
    // Behind the header the time stamp is little-endian for both transports, unlike the GigE
    // header, which has it in big-endian order.
    EXPECT_EQ(Number(raw + header, 8, false), headerTimestamp);

    // The event nodes get their values from this call; waiting for the event alone does not hand
    // it to the node map.
    TORV_ASSERT_OK(TORV_NodeMap_UpdateEventNodes(remote_, event));
    EXPECT_EQ(static_cast<unsigned long long>(IntValue("EventTestTimestamp")), headerTimestamp);
    // The event does not depend on its controller.
    TORV_ASSERT_OK(TORV_EventController_Destruct(controller));
    // Read again after the controller is gone, and the bytes must still be the same.
    EXPECT_EQ(Read(event).raw, received.raw);
    TORV_ASSERT_OK(TORV_Event_Destruct(event));
    int type = 0;
    // A destructed event is recognised as such: the call answers with an error code for the
    // handle.
    EXPECT_EQ(CodeOf(TORV_Event_GetType(event, &type)), TORV_RETURN_CODE_INVALID_HANDLE);
}

// Follows one event node from "no value yet" through three events, using the same node handles
// throughout.
TEST_P(Events, EventNodesAreNotAvailableBeforeAnEventAndFollowEachEvent) {
    TORV_NODE* timestamp = Node("EventTestTimestamp");
    long long value = 0;
    TORV_INTEGER_NODE* typed = Integer("EventTestTimestamp");
    // The node exists and converts to an integer node before any event; only its value is missing.
    // Reading it and asking for its access status must agree on that.
    EXPECT_EQ(CodeOf(TORV_IntegerNode_GetValue(typed, 0, &value)), TORV_RETURN_CODE_NOT_AVAILABLE);
    int access = -1;
    TORV_ASSERT_OK(TORV_Node_GetAccessStatus(timestamp, &access));
    EXPECT_EQ(access, TORV_NODE_ACCESS_STATUS_NOT_AVAILABLE);

    TORV_EVENT_CONTROLLER* controller = Enable(DeviceEvents(), TORV_EVENT_TYPE_REMOTE_DEVICE);
    ASSERT_NE(controller, nullptr);
    SetEnum("EventSelector", "Test");
    SetEnum("EventNotification", "On");
    unsigned long long previous = 0;
    for (int round = 0; round < 3; ++round) {
        Execute("TestEventGenerate");
        TORV_EVENT* event = nullptr;
        TORV_ASSERT_OK(TORV_EventController_WaitForEvent(controller, 5000, &event));
        TORV_ASSERT_OK(TORV_NodeMap_UpdateEventNodes(remote_, event));
        const auto now = static_cast<unsigned long long>(IntValue("EventTestTimestamp"));
        const std::vector<unsigned char> data = Read(event).data;  // header, then the time stamp
        ASSERT_GE(data.size(), 8u);
        // The time stamp is found from the end, so that one expression fits both transports: 24 -
        // 8 = 16 and 20 - 8 = 12 are exactly where the headers end.
        EXPECT_EQ(now, Number(data.data() + data.size() - 8, 8, false));
        // Starting from 0, the value must rise with every round, which fails if the nodes keep the
        // data of an earlier event.
        EXPECT_GT(now, previous) << "each event's own value, not the first one's";
        previous = now;
        TORV_ASSERT_OK(TORV_Event_Destruct(event));
    }
    // The same node that had no value at the start is now readable, and still not writable.
    TORV_ASSERT_OK(TORV_Node_GetAccessStatus(timestamp, &access));
    EXPECT_EQ(access, TORV_NODE_ACCESS_STATUS_READ_ONLY);
    EXPECT_EQ(CodeOf(TORV_NodeMap_UpdateEventNodes(remote_, nullptr)), TORV_RETURN_CODE_INVALID_ARGUMENT);
    TORV_ASSERT_OK(TORV_EventController_Destruct(controller));
}

// A kill ends a single wait and leaves the controller working. The four steps are a kill, the wait
// it ends, a wait that runs into its timeout, and a normal delivery.
TEST_P(Events, KillEndsOneWaitAndTheControllerGoesOnDelivering) {
    TORV_EVENT_CONTROLLER* controller = Enable(DeviceEvents(), TORV_EVENT_TYPE_REMOTE_DEVICE);
    ASSERT_NE(controller, nullptr);
    SetEnum("EventSelector", "Test");
    SetEnum("EventNotification", "On");
    // No wait is running yet, so the kill has to be remembered for the next one.
    TORV_ASSERT_OK(TORV_EventController_KillWait(controller));
    TORV_EVENT* event = nullptr;
    // The timeout is infinite and no event has been generated, so only the remembered kill can end
    // this wait.
    EXPECT_EQ(CodeOf(TORV_EventController_WaitForEvent(controller, TORV_INFINITE, &event)), TORV_RETURN_CODE_ABORTED);
    EXPECT_EQ(CodeOf(TORV_EventController_WaitForEvent(controller, 50, &event)), TORV_RETURN_CODE_TIMEOUT)
        << "the kill was used up by the wait it ended";
    // Generates the event only now, so that neither wait above could have been ended by it.
    Execute("TestEventGenerate");
    TORV_ASSERT_OK(TORV_EventController_WaitForEvent(controller, 5000, &event));
    TORV_ASSERT_OK(TORV_Event_Destruct(event));
    TORV_ASSERT_OK(TORV_EventController_Destruct(controller));
}

// With automatic exposure the camera changes ExposureTime while it acquires, and the event must
// carry that feature's name.
TEST_P(Events, FeatureInvalidateEventNamesTheFeatureTheCameraChanged) {
    TORV_EVENT_CONTROLLER* controller = Enable(DeviceEvents(), TORV_EVENT_TYPE_FEATURE_INVALIDATE);
    ASSERT_NE(controller, nullptr);
    // Written by hand before the automatic mode is switched on, which then takes the value over.
    SetFloat("ExposureTime", 3000.0);
    SetEnum("ExposureAuto", "Continuous");
    SetInt("Width", 64);
    SetInt("Height", 16);
    const std::vector<TORV_BUFFER*> buffers = AnnounceAndQueue(1);
    Start();
    TORV_EVENT* event = nullptr;
    TORV_ASSERT_OK(TORV_EventController_WaitForEvent(controller, 5000, &event));
    const Received received = Read(event);
    EXPECT_EQ(received.type, TORV_EVENT_TYPE_FEATURE_INVALIDATE);
    ASSERT_FALSE(received.raw.empty());
    // The search for the end of the name is bounded by the event's size, so bytes without a
    // terminating zero are not read past their end.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(received.raw.data()),
                          strnlen(reinterpret_cast<const char*>(received.raw.data()), received.raw.size())),
              "ExposureTime");
    EXPECT_EQ(received.data, received.raw);
    TORV_ASSERT_OK(TORV_Event_Destruct(event));
    // The acquisition ends before the controller goes, as the camera may announce further changes
    // while it runs.
    StopAndRevoke(buffers);
    TORV_ASSERT_OK(TORV_EventController_Destruct(controller));
}

// The count is atomic because the SDK may call from a thread of its own while the test reads it.
void CountCall(TORV_NODE*, void* context) { ++*static_cast<std::atomic<int>*>(context); }

// What the camera changes by itself (here its automatic exposure) reaches the node's change
// callbacks without anyone reading or polling: the SDK acts on the producer's feature-invalidate
// events. A caller's own controller for those events still receives them.
TEST_P(Events, TheCamerasOwnChangesReachTheNodesChangeCallbacks) {
    // A known starting value, against which the value chosen by the camera is compared at the end.
    SetFloat("ExposureTime", 3000.0);
    SetInt("Width", 64);
    SetInt("Height", 16);
    TORV_EVENT_CONTROLLER* controller = Enable(DeviceEvents(), TORV_EVENT_TYPE_FEATURE_INVALIDATE);
    ASSERT_NE(controller, nullptr);
    std::atomic<int> calls{0};
    TORV_NODE_CHANGED_CALLBACK* handle = nullptr;
    // Registered after the exposure was written above, so that write is not counted.
    TORV_ASSERT_OK(TORV_Node_RegisterChangedCallback(Node("ExposureTime"), &CountCall, &calls, &handle));
    SetEnum("ExposureAuto", "Continuous");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Later checks compare with this count and not with 0, as switching on the automatic mode may
    // have called the callback already.
    const int before = calls;  // the writes' own notifications are in

    const std::vector<TORV_BUFFER*> buffers = AnnounceAndQueue(1);
    Start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Ends as soon as the callback has been called; the 5 seconds only limit a run in which
    // nothing arrives.
    while (calls == before && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(calls, before) << "the camera's change reached the callback";
    EXPECT_NE(FloatValue("ExposureTime"), 3000.0) << "and a read gives the camera's value";
    TORV_EVENT* event = nullptr;
    // The caller's own controller must have the event too, although the SDK has already acted on
    // the same change.
    TORV_ASSERT_OK(TORV_EventController_WaitForEvent(controller, 5000, &event));
    const Received received = Read(event);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(received.data.data()),
                          strnlen(reinterpret_cast<const char*>(received.data.data()), received.data.size())),
              "ExposureTime");
    TORV_ASSERT_OK(TORV_Event_Destruct(event));
    StopAndRevoke(buffers);
    // The callback holds the address of the local counter, so it is taken back before the counter
    // goes out of scope.
    TORV_ASSERT_OK(TORV_Node_UnregisterChangedCallback(Node("ExposureTime"), handle));
    TORV_ASSERT_OK(TORV_EventController_Destruct(controller));
}

// Closing the device or the library while this thread holds the node map lock and the camera
// announces a change: the event's handling waits for that lock, and the close must not wait for
// it in turn. In a child process with a watchdog, so that a hang fails instead of stopping the run.
TEST_P(Events, ClosingWhileHoldingTheNodeMapLockEndsWhileTheCameraAnnouncesChanges) {
    // In this style the child starts the program anew and runs the test from its SetUp, so it has
    // the SDK's threads of its own. A plain fork would carry over only the calling thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The two ways of closing run in separate children, since each ends the process it runs in.
    for (const bool wholeLibrary : {false, true}) {
        SCOPED_TRACE(wholeLibrary ? "library" : "device");
        // Passes when the child exits with 0 and has written "closed with 0". The other exit codes
        // tell what went wrong: 2 means that no change arrived, 3 that the close did not return.
        EXPECT_EXIT(
            {
                SetInt("Width", 64);
                SetInt("Height", 16);
                std::atomic<int> calls{0};
                TORV_NODE_CHANGED_CALLBACK* handle = nullptr;
                TORV_Node_RegisterChangedCallback(Node("Gain"), &CountCall, &calls, &handle);
                SetEnum("GainAuto", "Continuous");
                AnnounceAndQueue(4);
                Start();
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                const int before = calls;
                SetFloat("ExposureTime", 2000.0);
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (calls == before && std::chrono::steady_clock::now() < deadline) {
                    // Waits for a first change of Gain, which proves that the camera's
                    // announcements reach the callback before the lock is taken.
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                if (calls == before) {
                    std::fprintf(stderr, "no gain change arrived\n");
                    // Ends the child at once, without exit handlers or destructors of static
                    // objects, which could themselves wait for the SDK's threads.
                    std::_Exit(2);
                }
                TORV_NodeMap_Lock(remote_);
                SetFloat("ExposureTime", 5000.0);  // the camera changes Gain on its next frame
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                std::thread watchdog([] {
                    // The watchdog is detached and has 10 seconds. If the close returns in time,
                    // the child exits with 0 before it wakes; otherwise it ends the child with 3.
                    std::this_thread::sleep_for(std::chrono::seconds(10));
                    std::fprintf(stderr, "the close hangs\n");
                    std::_Exit(3);
                });
                watchdog.detach();
                const int code = wholeLibrary ? TORV_Library_Close() : TORV_Device_Destruct(device_);
                std::fprintf(stderr, "closed with %d\n", code);
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0), "closed with 0");
    }
}

// Custom events can be enabled only after the system's reconnect feature has been switched on.
// Then losing the camera and getting it back must give one event each, in that order.
TEST_P(Events, ReconnectEventsReportLostAndBackOnlyWhileTheSystemAsksForThem) {
    auto setDeviceLost = Control<PKelvaneSim_SetDeviceLost>("KelvaneSim_SetDeviceLost");
    ASSERT_NE(setDeviceLost, nullptr);
    TORV_EVENT_SUPPORTING_MODULE* deviceModule = DeviceEvents();
    TORV_EVENT_CONTROLLER* refused = nullptr;
    // Tried before the feature is on: the call must be refused and must leave the controller
    // pointer null.
    EXPECT_EQ(CodeOf(TORV_EventSupportingModule_EnableEvents(deviceModule, TORV_EVENT_TYPE_CUSTOM, &refused)),
              TORV_RETURN_CODE_NOT_AVAILABLE);
    EXPECT_EQ(refused, nullptr);

    TORV_MODULE* systemModule = nullptr;
    // The switch belongs to the system, so its node map is fetched instead of the remote device's.
    TORV_ASSERT_OK(TORV_System_ToModule(Sim().system, &systemModule));
    TORV_NODE_MAP* systemMap = nullptr;
    TORV_ASSERT_OK(TORV_Module_GetNodeMap(systemModule, 0, &systemMap));
    // The setter's own ASSERT only leaves the setter, so the test checks here whether it failed.
    ASSERT_NO_FATAL_FAILURE(SetBoolOf(systemMap, "customReconnectEnable", true));
    TORV_EVENT_CONTROLLER* controller = Enable(deviceModule, TORV_EVENT_TYPE_CUSTOM);
    ASSERT_NE(controller, nullptr);

    // (lost, expected state): 0 = lost, 1 = back.
    for (const auto& [lost, state] : {std::pair<int, int>{1, 0}, {0, 1}}) {
        SCOPED_TRACE(lost);
        // The argument and the reported state run opposite ways: 1 makes the camera lost and gives
        // state 0, while 0 brings it back and gives state 1.
        ASSERT_EQ(setDeviceLost(GetParam().serial, lost), GC_ERR_SUCCESS);
        TORV_EVENT* event = nullptr;
        TORV_ASSERT_OK(TORV_EventController_WaitForEvent(controller, 5000, &event));
        const Received received = Read(event);
        EXPECT_EQ(received.type, TORV_EVENT_TYPE_CUSTOM);
        // Four bytes of marker and two of state are read below, so fewer than 6 would be too
        // short.
        ASSERT_GE(received.raw.size(), 6u);
        std::uint32_t marker = 0;
        // Copied out because bytes in a vector need not be aligned for a 32-bit read. Only "not
        // zero" is checked, so the byte order does not matter.
        std::memcpy(&marker, received.raw.data(), sizeof marker);
        EXPECT_NE(marker, 0u);
        // Little-endian for both cameras, so the custom event does not follow the byte order of
        // the GigE headers.
        EXPECT_EQ(Number(received.raw.data() + 4, 2, false), static_cast<unsigned long long>(state));
        EXPECT_EQ(received.data, received.raw) << "a custom event's data is its raw bytes";
        TORV_ASSERT_OK(TORV_Event_Destruct(event));
    }
    TORV_ASSERT_OK(TORV_EventController_Destruct(controller));
    // Switched off after the controller is gone, which leaves the system as the test found it.
    ASSERT_NO_FATAL_FAILURE(SetBoolOf(systemMap, "customReconnectEnable", false));
}

INSTANTIATE_TEST_SUITE_P(BothTransports, Events, kBothCameras, CameraName);

// Adds a small image of 64 x 16 pixels and 100 frames per second to the opened camera, so that the
// tests get their frames quickly. Chunks stay off until a test calls EnableChunks.
class Chunks : public OpenCamera {
protected:
    void SetUp() override {
        OpenCamera::SetUp();
        if (HasFatalFailure()) return;
        SetInt("Width", 64);
        SetInt("Height", 16);
        SetFloat("AcquisitionFrameRate", 100.0);
    }
    // Chunk mode is switched on first, then chunk by chunk: ChunkEnable applies to the chunk named
    // by ChunkSelector, so the two writes must stay together and in this order.
    void EnableChunks() {
        SetBool("ChunkModeActive", true);
        for (const char* chunk : {"Timestamp", "FrameID", "ExposureTime", "ImageLayout"}) {
            SetEnum("ChunkSelector", chunk);
            SetBool("ChunkEnable", true);
        }
    }
    // Checks both ways to learn that a chunk node has no value: the read fails with "not
    // available", and the access status says the same.
    void ExpectChunkNodesNotAvailable() {
        for (const char* name : {"ChunkFrameID", "ChunkWidth", "ChunkTimestamp"}) {
            SCOPED_TRACE(name);
            long long value = 0;
            EXPECT_EQ(CodeOf(TORV_IntegerNode_GetValue(Integer(name), 0, &value)), TORV_RETURN_CODE_NOT_AVAILABLE);
            int access = -1;
            EXPECT_EQ(TORV_Node_GetAccessStatus(Node(name), &access), 0);
            EXPECT_EQ(access, TORV_NODE_ACCESS_STATUS_NOT_AVAILABLE);
        }
    }
};

// Three stages: no buffer yet, four buffers with chunks, and one without. The chunk nodes must
// have values only in the middle one.
TEST_P(Chunks, ChunkNodesFollowEachBufferAndAreNotAvailableWithoutChunks) {
    ExpectChunkNodesNotAvailable();
    EnableChunks();
    // Exposure and pixel format are read before the start and serve as expected values for the
    // chunks of each frame.
    const double exposure = FloatValue("ExposureTime");
    const long long format = EnumValue("PixelFormat");
    // With 3 buffers and 4 frames at least one buffer comes round a second time, so the nodes must
    // also follow new content in the same memory.
    std::vector<TORV_BUFFER*> buffers = AnnounceAndQueue(3);
    Start();
    std::set<unsigned long long> frames;
    for (int i = 0; i < 4; ++i) {
        TORV_BUFFER* buffer = Wait();
        ASSERT_NE(buffer, nullptr);
        int payloadType = -1;
        TORV_BOOL8 hasChunks = 0;
        unsigned long long frameId = 0;
        TORV_ASSERT_OK(TORV_Buffer_GetPayloadType(buffer, &payloadType));
        TORV_ASSERT_OK(TORV_Buffer_GetHasChunks(buffer, &hasChunks));
        TORV_ASSERT_OK(TORV_Buffer_GetFrameID(buffer, &frameId));
        EXPECT_EQ(payloadType, TORV_PAYLOAD_TYPE_CHUNK_DATA);
        EXPECT_EQ(hasChunks, 1);
        // Has to be called for each buffer; the chunk nodes read from the buffer given last.
        TORV_ASSERT_OK(TORV_NodeMap_UpdateChunkNodes(remote_, buffer));
        EXPECT_EQ(static_cast<unsigned long long>(IntValue("ChunkFrameID")), frameId);
        EXPECT_EQ(IntValue("ChunkWidth"), 64);
        EXPECT_EQ(IntValue("ChunkHeight"), 16);
        EXPECT_EQ(EnumValue("ChunkPixelFormat"), format);
        // Compared exactly, as the chunk must carry the same double that the feature itself gives.
        EXPECT_EQ(FloatValue("ChunkExposureTime"), exposure);
        frames.insert(frameId);

        // The maker's layout chunk is among the buffer's own chunks: 8 bytes, the height at 2.
        TORV_ASSERT_OK(TORV_Buffer_UpdateChunks(buffer));
        size_t count = 0;
        // UpdateChunks has to come before this call, since it builds the list that is counted and
        // indexed here.
        TORV_ASSERT_OK(TORV_Buffer_GetNumChunks(buffer, &count));
        bool layoutSeen = false;
        for (size_t index = 0; index < count; ++index) {
            TORV_BUFFER_CHUNK* chunk = nullptr;
            TORV_ASSERT_OK(TORV_Buffer_GetChunk(buffer, index, &chunk));
            unsigned long long id = 0;
            size_t size = 0;
            void* base = nullptr;
            TORV_ASSERT_OK(TORV_BufferChunk_GetID(chunk, &id));
            TORV_ASSERT_OK(TORV_BufferChunk_GetSize(chunk, &size));
            TORV_ASSERT_OK(TORV_BufferChunk_GetBasePtr(chunk, &base));
            if (id == kImageLayoutChunk) {
                layoutSeen = true;
                ASSERT_EQ(size, 8u);
                // The height of 16 is stored little-endian on both transports, as the bytes 10 00.
                EXPECT_EQ(Number(static_cast<const unsigned char*>(base) + 2, 2, false), 16u);
            }
            // Each GetChunk hands out an object that the caller gives back, whether it was the one
            // looked for or not.
            TORV_BufferChunk_Destruct(chunk);
        }
        EXPECT_TRUE(layoutSeen);
        // Queued only after the last look at its chunks, because they are no longer valid once the
        // buffer is queued again.
        TORV_ASSERT_OK(TORV_DataStream_QueueBuffer(stream_, buffer));
    }
    // The set drops repeated numbers, so 4 entries mean that four different frames were seen.
    EXPECT_EQ(frames.size(), 4u) << "the chunk nodes read each buffer's own frame";
    StopAndRevoke(buffers);

    // A buffer without chunks leaves the chunk nodes without a value.
    SetBool("ChunkModeActive", false);
    buffers = AnnounceAndQueue(1);
    Start();
    TORV_BUFFER* plain = Wait();
    ASSERT_NE(plain, nullptr);
    int payloadType = -1;
    TORV_ASSERT_OK(TORV_Buffer_GetPayloadType(plain, &payloadType));
    EXPECT_EQ(payloadType, TORV_PAYLOAD_TYPE_IMAGE);
    // The call succeeds on a buffer without chunks and takes the earlier values away. Otherwise
    // the nodes would go on showing the last frame that had chunks.
    TORV_ASSERT_OK(TORV_NodeMap_UpdateChunkNodes(remote_, plain));
    ExpectChunkNodesNotAvailable();
    EXPECT_EQ(CodeOf(TORV_NodeMap_UpdateChunkNodes(remote_, nullptr)), TORV_RETURN_CODE_INVALID_ARGUMENT);
    StopAndRevoke(buffers);
}

// A chunk object refers to the payload its buffer had at that time. Once the buffer is queued
// again or revoked, reading the chunk must fail, while the object itself can still be given back.
TEST_P(Chunks, ChunkGoesStaleWhenItsBufferIsQueuedAgainOrRevokedAndCanStillBeGivenBack) {
    EnableChunks();
    // Two buffers for two passes: the first pass queues its buffer again, the second ends the
    // acquisition and revokes both.
    const std::vector<TORV_BUFFER*> buffers = AnnounceAndQueue(2);
    Start();
    // The chunk of a buffer that is then queued again, and of one that is then revoked.
    for (const char* then : {"queued again", "revoked"}) {
        SCOPED_TRACE(then);
        TORV_BUFFER* buffer = Wait();
        ASSERT_NE(buffer, nullptr);
        TORV_ASSERT_OK(TORV_Buffer_UpdateChunks(buffer));
        TORV_BUFFER_CHUNK* chunk = nullptr;
        TORV_ASSERT_OK(TORV_Buffer_GetChunk(buffer, 0, &chunk));
        void* base = nullptr;
        TORV_ASSERT_OK(TORV_BufferChunk_GetBasePtr(chunk, &base));
        if (std::string(then) == "queued again") {
            TORV_ASSERT_OK(TORV_DataStream_QueueBuffer(stream_, buffer));
            // Starts at 9 so that the 0 expected below can only come from the call.
            size_t count = 9;
            TORV_ASSERT_OK(TORV_Buffer_GetNumChunks(buffer, &count));
            EXPECT_EQ(count, 0u) << "the chunk list belonged to the payload before";
        } else {
            // The camera stops first, then the stream, then the queues are emptied, so no buffer
            // is in use when it is revoked.
            Execute("AcquisitionStop");
            TORV_ASSERT_OK(TORV_DataStream_StopAcquisition(stream_, 0));
            TORV_ASSERT_OK(TORV_DataStream_Flush(stream_, TORV_DATA_STREAM_FLUSH_MODE_DISCARD_ALL));
            for (TORV_BUFFER* announced : buffers) {
                TORV_ASSERT_OK(TORV_DataStream_RevokeBuffer(stream_, announced));
            }
        }
        // A recognisable value that no call would give: if it is still there afterwards, the
        // failed call has not written to the output.
        base = reinterpret_cast<void*>(1);
        unsigned long long id = 0;
        size_t size = 0;
        EXPECT_EQ(CodeOf(TORV_BufferChunk_GetBasePtr(chunk, &base)), TORV_RETURN_CODE_INVALID_HANDLE);
        EXPECT_EQ(base, reinterpret_cast<void*>(1)) << "no pointer into memory the producer may refill or free";
        EXPECT_EQ(CodeOf(TORV_BufferChunk_GetID(chunk, &id)), TORV_RETURN_CODE_INVALID_HANDLE);
        EXPECT_EQ(CodeOf(TORV_BufferChunk_GetSize(chunk, &size)), TORV_RETURN_CODE_INVALID_HANDLE);
        // Giving back a stale chunk works exactly once. The second attempt must be answered with
        // "invalid handle" and not free the object again.
        TORV_ASSERT_OK(TORV_BufferChunk_Destruct(chunk));
        EXPECT_EQ(CodeOf(TORV_BufferChunk_Destruct(chunk)), TORV_RETURN_CODE_INVALID_HANDLE);
    }
}

INSTANTIATE_TEST_SUITE_P(BothTransports, Chunks, kBothCameras, CameraName);

// Every pixel format the camera offers: one acquisition each, with the frame's facts.
using PixelFormats = Chunks;

// Runs a short acquisition for each format in the camera's own list, so a new format is covered
// without a change here. Chunk mode is not enabled, hence the plain image payload.
TEST_P(PixelFormats, EveryOfferedFormatGivesBuffersWithItsFacts) {
    TORV_ENUMERATION_NODE* pixelFormat = nullptr;
    TORV_ASSERT_OK(TORV_Node_ToEnumerationNode(Node("PixelFormat"), &pixelFormat));
    size_t entries = 0;
    TORV_ASSERT_OK(TORV_EnumerationNode_GetNumEntries(pixelFormat, &entries));
    size_t tried = 0;
    for (size_t index = 0; index < entries; ++index) {
        TORV_ENUMERATION_ENTRY_NODE* entry = nullptr;
        TORV_ASSERT_OK(TORV_EnumerationNode_GetEntry(pixelFormat, index, &entry));
        TORV_NODE* entryNode = nullptr;
        TORV_ASSERT_OK(TORV_EnumerationEntryNode_ToNode(entry, &entryNode));
        int access = 0;
        TORV_ASSERT_OK(TORV_Node_GetAccessStatus(entryNode, &access));
        // The list also holds entries that this camera does not offer at present; selecting one of
        // them would fail.
        if (access == TORV_NODE_ACCESS_STATUS_NOT_AVAILABLE || access == TORV_NODE_ACCESS_STATUS_NOT_IMPLEMENTED) {
            continue;
        }
        // The entry's integer value is kept to be compared with the pixel format that the buffers
        // report.
        long long value = 0;
        TORV_ASSERT_OK(TORV_EnumerationEntryNode_GetValue(entry, &value));
        const std::string name = Text([&](char* t, size_t* s) { return TORV_Node_GetName(entryNode, t, s); });
        SCOPED_TRACE(name);
        TORV_ASSERT_OK(TORV_EnumerationNode_SetCurrentEntry(pixelFormat, entry));
        // Read after the format is set, because the size depends on it: 64 x 16 pixels take 1024
        // bytes at one byte per pixel and 2048 at two.
        const size_t payload = static_cast<size_t>(IntValue("PayloadSize"));
        // Announced anew for each format and revoked at the end of the pass, so the format changes
        // only while no acquisition runs.
        const std::vector<TORV_BUFFER*> buffers = AnnounceAndQueue(2);
        Start();
        unsigned long long previousFrame = 0;
        for (int frame = 0; frame < 2; ++frame) {
            TORV_BUFFER* buffer = Wait();
            ASSERT_NE(buffer, nullptr);
            size_t width = 0;
            size_t height = 0;
            size_t size = 0;
            unsigned long long format = 0;
            unsigned long long frameId = 0;
            int payloadType = -1;
            TORV_BOOL8 hasImage = 0;
            TORV_ASSERT_OK(TORV_Buffer_GetWidth(buffer, &width));
            TORV_ASSERT_OK(TORV_Buffer_GetHeight(buffer, &height));
            TORV_ASSERT_OK(TORV_Buffer_GetSize(buffer, &size));
            TORV_ASSERT_OK(TORV_Buffer_GetPixelFormat(buffer, &format));
            TORV_ASSERT_OK(TORV_Buffer_GetFrameID(buffer, &frameId));
            TORV_ASSERT_OK(TORV_Buffer_GetPayloadType(buffer, &payloadType));
            TORV_ASSERT_OK(TORV_Buffer_GetHasImage(buffer, &hasImage));
            EXPECT_EQ(width, 64u);
            EXPECT_EQ(height, 16u);
            EXPECT_EQ(size, payload);
            EXPECT_EQ(format, static_cast<unsigned long long>(value));
            EXPECT_EQ(payloadType, TORV_PAYLOAD_TYPE_IMAGE);
            EXPECT_EQ(hasImage, 1);
            // The first frame has no predecessor in this acquisition; from the second on the
            // numbers must follow without a gap.
            if (frame > 0) {
                EXPECT_EQ(frameId, previousFrame + 1);
            }
            previousFrame = frameId;
            TORV_ASSERT_OK(TORV_DataStream_QueueBuffer(stream_, buffer));
        }
        StopAndRevoke(buffers);
        ++tried;
    }
    // Counts the formats that were really acquired, so the test cannot pass by skipping the whole
    // list.
    EXPECT_GT(tried, 1u) << "the camera offers more than one format";
}

// PixelFormats is only another name for the Chunks fixture, but it forms a suite of its own and so
// needs its own cameras.
INSTANTIATE_TEST_SUITE_P(BothTransports, PixelFormats, kBothCameras, CameraName);

}  // namespace
}  // namespace torv_test
