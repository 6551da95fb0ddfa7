// Acquisition through the SDK's data streams against the simulated GigE Vision camera:
// buffers, waits, kills, stops, the allocation fallback, and events.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <chrono>
#include <future>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "sim_fixture.h"

namespace torv_test {
namespace {

// At one byte per pixel, a 1280 by 1024 frame takes 1310720 bytes, which is the least payload size
// that SetUp accepts.
constexpr unsigned long long kMono8 = 0x01080001;

// Each test starts with one camera opened and its payload size known, but with no buffers
// announced. Starting only the stream leaves the camera idle, so waits stay pending; Start() is
// used where frames have to arrive.
class Streams : public OpenedCamera {
protected:
    void SetUp() override {
        // The call names SimulatedProducers and not the direct base, so a SetUp placed in
        // OpenedCamera would not run here; the camera is opened by the next line instead.
        SimulatedProducers::SetUp();
        OpenDeviceAndStream(gev_, "eth0", "40001002");
        // A fatal assertion inside a helper returns from that helper only. Without this check the
        // node calls below would run on a camera that never opened.
        if (HasFatalFailure()) return;
        TORV_INTEGER_NODE* payload = nullptr;
        TORV_ASSERT_OK(TORV_Node_ToIntegerNode(Node("PayloadSize"), &payload));
        long long size = 0;
        TORV_ASSERT_OK(TORV_IntegerNode_GetValue(payload, 0, &size));
        payloadSize_ = static_cast<size_t>(size);
        ASSERT_GE(payloadSize_, 1280u * 1024u);
    }

    // This hides the base's two-argument function of the same name, so the call has to be
    // qualified. Every buffer gets the full payload size, enough for one frame.
    std::vector<TORV_BUFFER*> AnnounceAndQueue(size_t count) {
        return OpenedCamera::AnnounceAndQueue(count, payloadSize_);
    }

    // Read once in SetUp. A test that writes a node on which PayloadSize depends must read it
    // again before announcing buffers.
    size_t payloadSize_ = 0;
};

// Eight frames pass through four buffers, so the test succeeds only if buffers circulate: without
// the requeue at the end of each turn, the fifth wait would find nothing left to fill.
TEST_F(Streams, FilledBuffersAreTheAnnouncedOnesWithTheFramesFacts) {
    const std::vector<TORV_BUFFER*> announced = AnnounceAndQueue(4);
    const std::set<TORV_BUFFER*> known(announced.begin(), announced.end());
    Start();
    TORV_BOOL8 grabbing = 0;
    TORV_ASSERT_OK(TORV_DataStream_GetIsGrabbing(stream_, &grabbing));
    EXPECT_EQ(grabbing, 1);

    unsigned long long previousFrame = 0;
    for (int frame = 0; frame < 8; ++frame) {
        TORV_BUFFER* buffer = nullptr;
        TORV_ASSERT_OK(TORV_DataStream_WaitForFinishedBuffer(stream_, 5000, &buffer));
        // Buffers are compared by handle: the wait must hand back the very pointer that the
        // announcement gave, not a new handle for the same memory.
        EXPECT_EQ(known.count(buffer), 1u);
        size_t width = 0;
        size_t height = 0;
        size_t size = 0;
        unsigned long long format = 0;
        unsigned long long frameId = 0;
        TORV_BOOL8 hasImage = 0;
        // The results start with values the checks below reject (incomplete 1, image 0, sizes 0,
        // base null), so a getter that reports success without writing its result is noticed.
        TORV_BOOL8 incomplete = 1;
        void* base = nullptr;
        TORV_ASSERT_OK(TORV_Buffer_GetWidth(buffer, &width));
        TORV_ASSERT_OK(TORV_Buffer_GetHeight(buffer, &height));
        TORV_ASSERT_OK(TORV_Buffer_GetSize(buffer, &size));
        TORV_ASSERT_OK(TORV_Buffer_GetPixelFormat(buffer, &format));
        TORV_ASSERT_OK(TORV_Buffer_GetFrameID(buffer, &frameId));
        TORV_ASSERT_OK(TORV_Buffer_GetHasImage(buffer, &hasImage));
        TORV_ASSERT_OK(TORV_Buffer_GetIsIncomplete(buffer, &incomplete));
        TORV_ASSERT_OK(TORV_Buffer_GetBasePtr(buffer, &base));
        EXPECT_EQ(width, 1280u);
        EXPECT_EQ(height, 1024u);
        EXPECT_EQ(size, payloadSize_);
        EXPECT_EQ(format, kMono8);
        EXPECT_EQ(hasImage, 1);
        EXPECT_EQ(incomplete, 0);
        EXPECT_NE(base, nullptr);
        // The first frame's number is not assumed, only that each later one follows without a gap:
        // if the first is 5, the second must be 6. A dropped frame would break this.
        if (frame > 0) {
            EXPECT_EQ(frameId, previousFrame + 1);
        }
        previousFrame = frameId;
        TORV_ASSERT_OK(TORV_DataStream_QueueBuffer(stream_, buffer));
    }
    // Teardown runs from the source inwards: the camera stops sending, the stream stops, the
    // queues are emptied, and only then are the buffers revoked.
    Execute("AcquisitionStop");
    TORV_ASSERT_OK(TORV_DataStream_StopAcquisition(stream_, 0));
    TORV_ASSERT_OK(TORV_DataStream_GetIsGrabbing(stream_, &grabbing));
    EXPECT_EQ(grabbing, 0);
    // Only the success of the call is checked here, not the number it delivers.
    unsigned long long underruns = 99;
    TORV_ASSERT_OK(TORV_DataStream_GetNumUnderruns(stream_, &underruns));
    TORV_ASSERT_OK(TORV_DataStream_Flush(stream_, TORV_DATA_STREAM_FLUSH_MODE_DISCARD_ALL));
    for (TORV_BUFFER* buffer : announced) {
        TORV_ASSERT_OK(TORV_DataStream_RevokeBuffer(stream_, buffer));
    }
    // Once revoked, a handle must be refused both by calls on the buffer itself and by the stream
    // that had announced it.
    size_t width = 0;
    EXPECT_EQ(CodeOf(TORV_Buffer_GetWidth(announced[0], &width)), TORV_RETURN_CODE_INVALID_HANDLE);
    EXPECT_EQ(CodeOf(TORV_DataStream_QueueBuffer(stream_, announced[0])), TORV_RETURN_CODE_INVALID_HANDLE);
}

// Nobody kills this wait, so its 150 ms must run out with the timeout code, which callers can tell
// from the aborted code of the tests below.
TEST_F(Streams, WaitWithoutFramesTimesOut) {
    AnnounceAndQueue(2);
    TORV_ASSERT_OK(TORV_DataStream_StartAcquisition(stream_, 0, GENTL_INFINITE));  // the camera stays idle
    TORV_BUFFER* buffer = nullptr;
    EXPECT_EQ(CodeOf(TORV_DataStream_WaitForFinishedBuffer(stream_, 150, &buffer)), TORV_RETURN_CODE_TIMEOUT);
}

TEST_F(Streams, KillBeforeTheWaitHoldsUntilTheNextStart) {
    AnnounceAndQueue(2);
    TORV_ASSERT_OK(TORV_DataStream_StartAcquisition(stream_, 0, GENTL_INFINITE));
    // No wait is pending at this point, so the kill has to be remembered. If it were lost, the
    // infinite wait that follows would hang the test.
    TORV_ASSERT_OK(TORV_DataStream_KillWait(stream_));
    TORV_BUFFER* buffer = nullptr;
    EXPECT_EQ(CodeOf(TORV_DataStream_WaitForFinishedBuffer(stream_, TORV_INFINITE, &buffer)), TORV_RETURN_CODE_ABORTED);
    // The second wait shows that the first one did not use up the kill: it stays in force until
    // the stream is stopped and started again.
    EXPECT_EQ(CodeOf(TORV_DataStream_WaitForFinishedBuffer(stream_, TORV_INFINITE, &buffer)), TORV_RETURN_CODE_ABORTED);
    TORV_ASSERT_OK(TORV_DataStream_StopAcquisition(stream_, 0));
    Start();
    TORV_ASSERT_OK(TORV_DataStream_WaitForFinishedBuffer(stream_, 5000, &buffer));
}

// Both rounds use the same stream. Each ends with a stop, so the next start is allowed, and the
// second round also shows that a start works after a kill.
TEST_F(Streams, KillAndStopEndAPendingWaitOnAnotherThread) {
    AnnounceAndQueue(2);
    for (const char* how : {"kill", "stop"}) {
        SCOPED_TRACE(how);
        TORV_ASSERT_OK(TORV_DataStream_StartAcquisition(stream_, 0, GENTL_INFINITE));
        std::atomic<bool> started{false};
        // The launch policy is needed: a deferred task would not run before get(), and the loop
        // below would wait for the flag without end.
        auto wait = std::async(std::launch::async, [&] {
            started = true;
            TORV_BUFFER* buffer = nullptr;
            return CodeOf(TORV_DataStream_WaitForFinishedBuffer(stream_, TORV_INFINITE, &buffer));
        });
        while (!started) {
            std::this_thread::yield();
        }
        // The flag is set just before the call, so it shows that the thread runs but not that it
        // waits; the pause gives it time to get inside.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        if (std::string(how) == "kill") {
            TORV_ASSERT_OK(TORV_DataStream_KillWait(stream_));
        }
        TORV_ASSERT_OK(TORV_DataStream_StopAcquisition(stream_, 0));
        // Checked before get(), which has no time limit, so that a wait that goes on is reported
        // as a failure first.
        ASSERT_EQ(wait.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        EXPECT_EQ(wait.get(), TORV_RETURN_CODE_ABORTED);
    }
}

// Whether the thread tid of this process sleeps: a thread that has made its call and sleeps is
// inside the wait it made, whatever the machine's load.
bool Sleeps(long tid) {
    // The kernel keeps one such file for each thread. If the thread is gone the file does not
    // open, the line stays empty, and the result is false.
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The thread's name stands in parentheses and may itself contain spaces or a closing
    // parenthesis, so the last one is searched for. In "4711 (a) b) S 1" the state is the letter
    // two places after it.
    const std::string::size_type end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
}

TEST_F(Streams, ClosingTheLibraryEndsAPendingWait) {
    AnnounceAndQueue(1);
    TORV_ASSERT_OK(TORV_DataStream_StartAcquisition(stream_, 0, GENTL_INFINITE));
    // Zero means the thread has not started yet. The kernel's own thread number is needed because
    // the directories under /proc/self/task are named by it; std::thread::id does not provide it.
    std::atomic<long> waiter{0};
    auto wait = std::async(std::launch::async, [&] {
        waiter = ::syscall(SYS_gettid);
        TORV_BUFFER* buffer = nullptr;
        return CodeOf(TORV_DataStream_WaitForFinishedBuffer(stream_, TORV_INFINITE, &buffer));
    });
    // A close before the wait has begun would find no wait to end; a fixed pause was too short
    // on a loaded machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The zero test comes first so that no file is looked up before the number is known. After ten
    // seconds the loop gives up and the checks below decide.
    while ((waiter == 0 || !Sleeps(waiter)) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The wait must still be pending here; one that had already returned by itself would say
    // nothing about the close.
    ASSERT_NE(wait.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    TORV_ASSERT_OK(TORV_Library_Close());
    ASSERT_EQ(wait.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(wait.get(), TORV_RETURN_CODE_ABORTED);
    TORV_ASSERT_OK(TORV_Library_Initialize());  // for the fixture's own close
}

TEST_F(Streams, BuffersAllocatedByTheSdkWhenTheProducerCannot) {
    // The failure is armed before the announcements so that it meets the first of them; the
    // announcement must succeed all the same, with memory from the SDK.
    ASSERT_EQ(gev_.control.failNextCall("DSAllocAndAnnounceBuffer", GC_ERR_NOT_IMPLEMENTED), GC_ERR_SUCCESS);
    const std::vector<TORV_BUFFER*> buffers = AnnounceAndQueue(2);
    Start();
    TORV_BUFFER* filled = nullptr;
    TORV_ASSERT_OK(TORV_DataStream_WaitForFinishedBuffer(stream_, 5000, &filled));
    void* base = nullptr;
    TORV_ASSERT_OK(TORV_Buffer_GetBasePtr(filled, &base));
    ASSERT_NE(base, nullptr);
    // Giving the stream back with buffers queued and the camera running must free everything.
    TORV_ASSERT_OK(TORV_DataStream_Destruct(stream_));
    // Destroying the stream also ends the handles of its buffers, even though none was revoked one
    // by one.
    size_t size = 0;
    EXPECT_EQ(CodeOf(TORV_Buffer_GetSize(buffers[0], &size)), TORV_RETURN_CODE_INVALID_HANDLE);
}

TEST_F(Streams, HugeBufferRequestsAreRefusedByProducerAndSdkAlike) {
    for (const bool sdkAllocates : {false, true}) {
        SCOPED_TRACE(sdkAllocates ? "the SDK allocates" : "the producer allocates");
        // The first two sizes are so near the limit that any added header or rounding wraps:
        // SIZE_MAX - 8 plus 63 comes out as 54. The third, one tebibyte, does not wrap and has to
        // be refused for its size alone.
        for (const size_t size : {SIZE_MAX, SIZE_MAX - 8, size_t{1} << 40}) {
            SCOPED_TRACE(size);
            if (sdkAllocates) {
                // The failure covers a single call, so it is armed again for each size.
                ASSERT_EQ(gev_.control.failNextCall("DSAllocAndAnnounceBuffer", GC_ERR_NOT_IMPLEMENTED), GC_ERR_SUCCESS);
            }
            TORV_BUFFER* buffer = nullptr;
            EXPECT_EQ(CodeOf(TORV_DataStream_AllocAndAnnounceBuffer(stream_, size, nullptr, &buffer)),
                      TORV_RETURN_CODE_INVALID_ARGUMENT)
                << ReadLastError().text;
            EXPECT_EQ(buffer, nullptr);
        }
    }
    // What the payload needs still works afterwards.
    AnnounceAndQueue(1);
}

TEST_F(Streams, RawBufferFactsAndUnknownFacts) {
    const std::vector<TORV_BUFFER*> buffers = AnnounceAndQueue(1);
    int dataType = 0;
    size_t size = 0;
    // With no destination the call reports only the room needed; the second call passes that size
    // back in and receives the value.
    TORV_ASSERT_OK(TORV_Buffer_GetInfo(buffers[0], 1 /* size */, &dataType, nullptr, &size));
    EXPECT_EQ(size, sizeof(size_t));
    size_t value = 0;
    TORV_ASSERT_OK(TORV_Buffer_GetInfo(buffers[0], 1, &dataType, &value, &size));
    EXPECT_EQ(value, payloadSize_);
    EXPECT_EQ(dataType, INFO_DATATYPE_SIZET);
    EXPECT_EQ(CodeOf(TORV_Buffer_GetInfo(buffers[0], 4242, &dataType, nullptr, &size)), TORV_RETURN_CODE_NOT_AVAILABLE);
    // This buffer has never been filled. Updating its chunks still succeeds and leaves a count of
    // zero, so even index 0 is out of range.
    TORV_ASSERT_OK(TORV_Buffer_UpdateChunks(buffers[0]));
    size_t chunks = 9;
    TORV_ASSERT_OK(TORV_Buffer_GetNumChunks(buffers[0], &chunks));
    EXPECT_EQ(chunks, 0u);
    TORV_BUFFER_CHUNK* chunk = nullptr;
    EXPECT_EQ(CodeOf(TORV_Buffer_GetChunk(buffers[0], 0, &chunk)), TORV_RETURN_CODE_OUT_OF_RANGE);
}

TEST_F(Streams, BufferOfAnotherStreamIsRefused) {
    // The address of a local variable stands for a handle this stream never gave out; it must be
    // refused by comparison with the known buffers, not by reading what it points to.
    int notABuffer = 0;
    EXPECT_EQ(CodeOf(TORV_DataStream_QueueBuffer(stream_, reinterpret_cast<TORV_BUFFER*>(&notABuffer))),
              TORV_RETURN_CODE_INVALID_HANDLE);
    EXPECT_EQ(CodeOf(TORV_DataStream_Flush(stream_, 9)), TORV_RETURN_CODE_INVALID_ARGUMENT);
}

TEST_F(Streams, EventControllersOfferOnlyWhatTheModuleFires) {
    TORV_EVENT_SUPPORTING_MODULE* deviceModule = nullptr;
    TORV_ASSERT_OK(TORV_Device_ToEventSupportingModule(device_, &deviceModule));
    TORV_EVENT_SUPPORTING_MODULE* systemModule = nullptr;
    TORV_ASSERT_OK(TORV_System_ToEventSupportingModule(gev_.system, &systemModule));
    TORV_EVENT_SUPPORTING_MODULE* streamEvents = nullptr;
    TORV_ASSERT_OK(TORV_DataStream_ToEventSupportingModule(stream_, &streamEvents));
    // A type the module does not deliver is not available there (code 14), with the reason.
    const std::vector<std::pair<TORV_EVENT_SUPPORTING_MODULE*, int>> notDelivered = {
        {deviceModule, TORV_EVENT_TYPE_CUSTOM},  // only while the system asks for reconnect events
        {systemModule, TORV_EVENT_TYPE_REMOTE_DEVICE},
        {streamEvents, TORV_EVENT_TYPE_REMOTE_DEVICE},
        {deviceModule, 77},
        {deviceModule, -1},
    };
    // The message must name the refused type as well as give the code, for instance "delivers no
    // events of type 77", and no controller may be handed out.
    for (const auto& [module, type] : notDelivered) {
        SCOPED_TRACE(type);
        TORV_EVENT_CONTROLLER* refused = nullptr;
        EXPECT_NE(TORV_EventSupportingModule_EnableEvents(module, type, &refused), 0);
        const LastError error = ReadLastError();
        EXPECT_EQ(error.code, TORV_RETURN_CODE_NOT_AVAILABLE) << error.text;
        EXPECT_NE(error.text.find("delivers no events of type " + std::to_string(type)), std::string::npos)
            << error.text;
        EXPECT_EQ(refused, nullptr);
    }
    TORV_EVENT_CONTROLLER* remote = nullptr;
    // The type just refused by the system and the stream is accepted by the device. With no event
    // fired, the wait times out.
    TORV_ASSERT_OK(TORV_EventSupportingModule_EnableEvents(deviceModule, TORV_EVENT_TYPE_REMOTE_DEVICE, &remote));
    TORV_EVENT* none = nullptr;
    EXPECT_EQ(CodeOf(TORV_EventController_WaitForEvent(remote, 100, &none)), TORV_RETURN_CODE_TIMEOUT);
    TORV_ASSERT_OK(TORV_EventController_Destruct(remote));

    TORV_EVENT_SUPPORTING_MODULE* streamModule = nullptr;
    TORV_ASSERT_OK(TORV_DataStream_ToEventSupportingModule(stream_, &streamModule));
    TORV_EVENT_CONTROLLER* controller = nullptr;
    TORV_ASSERT_OK(TORV_EventSupportingModule_EnableEvents(streamModule, 1 /* new buffer */, &controller));
    TORV_EVENT* event = nullptr;
    EXPECT_EQ(CodeOf(TORV_EventController_WaitForEvent(controller, 100, &event)), TORV_RETURN_CODE_TIMEOUT);
    // The stream's own waits need the new-buffer events: no acquisition while a controller has them.
    AnnounceAndQueue(1);
    EXPECT_EQ(CodeOf(TORV_DataStream_StartAcquisition(stream_, 0, 1)), TORV_RETURN_CODE_BAD_ACCESS);
    // Destroying the controller gives the new-buffer events back to the stream. Its handle is
    // stale from then on, and the start refused above now succeeds.
    TORV_ASSERT_OK(TORV_EventController_Destruct(controller));
    EXPECT_EQ(CodeOf(TORV_EventController_KillWait(controller)), TORV_RETURN_CODE_INVALID_HANDLE);
    Start();
    TORV_BUFFER* buffer = nullptr;
    TORV_ASSERT_OK(TORV_DataStream_WaitForFinishedBuffer(stream_, 5000, &buffer));
}

TEST_F(Streams, KillingAControllersWaitEndsItWithAborted) {
    TORV_EVENT_SUPPORTING_MODULE* deviceModule = nullptr;
    TORV_ASSERT_OK(TORV_Device_ToEventSupportingModule(device_, &deviceModule));
    TORV_EVENT_CONTROLLER* controller = nullptr;
    TORV_ASSERT_OK(TORV_EventSupportingModule_EnableEvents(deviceModule, TORV_EVENT_TYPE_REMOTE_DEVICE, &controller));
    auto wait = std::async(std::launch::async, [&] {
        TORV_EVENT* event = nullptr;
        return CodeOf(TORV_EventController_WaitForEvent(controller, TORV_INFINITE, &event));
    });
    // Gives the other thread time to enter its infinite wait, so that the kill meets a pending
    // one.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    TORV_ASSERT_OK(TORV_EventController_KillWait(controller));
    ASSERT_EQ(wait.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(wait.get(), TORV_RETURN_CODE_ABORTED);
    // Destroyed only after the wait has returned, since the other thread uses the controller until
    // then.
    TORV_ASSERT_OK(TORV_EventController_Destruct(controller));
}

}  // namespace
}  // namespace torv_test
