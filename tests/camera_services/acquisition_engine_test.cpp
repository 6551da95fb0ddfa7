// The acquisition engine on a simulated camera: the acquisition modes, the delivery
// strategies, the thread's errors, stopping with buffers still held, failed starts and stops,
// and many start/stop cycles.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "sim_camera.h"
#include "sim_producer/sim_control.h"
#include "torv/core/buffer.h"
#include "torv/core/nodes.h"
#include "torv/core/remote_device.h"
#include "torv_call_wrappers/exceptions.h"
#include "torv_common/acquisition_engine.h"
#include "utilx/exception.h"
#include "utilx/log/logging_journal.h"

namespace camera_services_test {
namespace {

using torv::core::nodes::CommandNode;
using torv::core::nodes::EnumerationNode;
using torv::core::nodes::FloatNode;
using torv::core::nodes::IntegerNode;
using torv_common::AcquisitionEngine;
using torv_common::ReQueuingBuffer;
using Strategy = AcquisitionEngine::AcquisitionStrategy;

constexpr uint64_t kAllFrames = std::numeric_limits<uint64_t>::max();
constexpr uint32_t kBuffers = 10;
constexpr int kGenTLError = -1001;

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kCycles = 150;
#else
constexpr int kCycles = 1000;
#endif

class Engine : public SimCamera {
protected:
    void SetUp() override {
        SimCamera::SetUp();
        ASSERT_NE(stream, nullptr);
        // Small, fast frames: the tests are about buffers, not pixels.
        Int("Width")->SetValue(256);
        Int("Height")->SetValue(128);
        RemoteMap()->FindNode<FloatNode>("AcquisitionFrameRate")->SetValue(500.0);
        engine = std::make_unique<AcquisitionEngine>(stream, kBuffers);
        engine->RegisterCallbackAcquisitionStartStop([this](bool started) {
            std::lock_guard<std::mutex> lock(eventsMutex);
            startStop.push_back(started);
        });
    }

    void TearDown() override {
        engine.reset();
        SimCamera::TearDown();
    }

    std::shared_ptr<IntegerNode> Int(const char* name) { return RemoteMap()->FindNode<IntegerNode>(name); }
    void Mode(const char* mode) { RemoteMap()->FindNode<EnumerationNode>("AcquisitionMode")->SetCurrentEntry(mode); }
    std::vector<bool> StartStopCalls() {
        std::lock_guard<std::mutex> lock(eventsMutex);
        return startStop;
    }
    // Holds back every frame until a software trigger: the camera delivers nothing meanwhile.
    void WaitForTriggers() {
        RemoteMap()->FindNode<EnumerationNode>("TriggerSelector")->SetCurrentEntry("FrameStart");
        RemoteMap()->FindNode<EnumerationNode>("TriggerSource")->SetCurrentEntry("Software");
        RemoteMap()->FindNode<EnumerationNode>("TriggerMode")->SetCurrentEntry("On");
    }

    std::unique_ptr<AcquisitionEngine> engine;
    std::mutex eventsMutex;
    std::vector<bool> startStop;
};

TEST_F(Engine, ContinuousDeliversInOrderUntilStopped) {
    engine->StartAcquisition(kAllFrames);
    EXPECT_TRUE(engine->IsRunning());
    EXPECT_EQ(Int("TLParamsLocked")->Value(), 1) << "locked after the start";
    EXPECT_THROW(engine->StartAcquisition(kAllFrames), utilx::CustomModuleException);

    uint64_t previous = 0;
    for (int i = 0; i < 20; ++i) {
        auto buffer = TakeBuffer(*engine);
        ASSERT_NE(buffer, nullptr);
        ASSERT_NE(buffer->Buffer(), nullptr);
        EXPECT_TRUE(buffer->Buffer()->HasImage());
        EXPECT_GT(buffer->Buffer()->FrameID(), previous);
        previous = buffer->Buffer()->FrameID();
    }
    engine->StopAcquisition();
    EXPECT_FALSE(engine->IsRunning());
    EXPECT_EQ(Int("TLParamsLocked")->Value(), 0);
    EXPECT_EQ(StartStopCalls(), (std::vector<bool>{true, false}));

    const auto s = engine->GetStatistics();
    EXPECT_EQ(s.deliveredFrames, 20u);
    EXPECT_GE(s.acquiredFrames, 20u);
    EXPECT_EQ(s.framesWithImage, s.acquiredFrames);
    EXPECT_EQ(s.incompleteFrames, 0u);
    EXPECT_EQ(s.acquisitionErrors, 0u);
    EXPECT_GT(s.acquiredFps, 0.0);
    EXPECT_GT(s.deliveredFps, 0.0);
    EXPECT_EQ(stream->AnnouncedBuffers().size(), kBuffers);

    engine->ClearStatistics();
    const auto cleared = engine->GetStatistics();
    EXPECT_EQ(cleared.acquiredFrames, 0u);
    EXPECT_EQ(cleared.deliveredFrames, 0u);
    EXPECT_EQ(cleared.acquiredFps, 0.0);
}

struct ModeCase {
    const char* mode;
    int64_t frameCount;
    uint64_t expectedFrames;
};
void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.mode; }

class FrameLimitedModes : public Engine, public ::testing::WithParamInterface<ModeCase> {};

// The thread ends by itself after the mode's frames; the stream grabs on until the stop.
TEST_P(FrameLimitedModes, TheThreadEndsAfterTheModesFrames) {
    Mode(GetParam().mode);
    Int("AcquisitionFrameCount")->SetValue(GetParam().frameCount);
    engine->StartAcquisition(kAllFrames);
    for (uint64_t i = 0; i < GetParam().expectedFrames; ++i) {
        auto buffer = TakeBuffer(*engine);
        ASSERT_NE(buffer, nullptr) << "frame " << i;
    }
    engine->WaitForStop();  // returns because the thread ended
    EXPECT_EQ(engine->NextBuffer(0), nullptr);
    EXPECT_TRUE(engine->IsRunning());
    EXPECT_EQ(engine->GetStatistics().acquiredFrames, GetParam().expectedFrames);

    // No thread object is left, yet the stop still unlocks the camera and stops the stream.
    engine->StopAcquisition();
    EXPECT_FALSE(engine->IsRunning());
    EXPECT_EQ(Int("TLParamsLocked")->Value(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, FrameLimitedModes,
                         ::testing::Values(ModeCase{"SingleFrame", 5, 1}, ModeCase{"MultiFrame", 3, 3}),
                         [](const auto& info) { return std::string(info.param.mode); });

// A consumer that takes nothing: only the newest buffer waits, every other one went back to
// the stream, so the camera never runs out of buffers.
TEST_F(Engine, KeepNewestHoldsOneBufferAndReturnsTheOthers) {
    engine->SetAcquisitionStrategy(Strategy::KeepNewest);
    EXPECT_EQ(engine->GetAcquisitionStrategy(), Strategy::KeepNewest);
    engine->StartAcquisition(kAllFrames);
    ASSERT_TRUE(WaitFor([&] { return engine->GetStatistics().acquiredFrames > 3 * kBuffers; }));
    EXPECT_TRUE(engine->NextBufferReady());
    auto newest = engine->NextBuffer(0);
    ASSERT_NE(newest, nullptr);
    const uint64_t frame = newest->Buffer()->FrameID();
    EXPECT_GT(frame, 3u * kBuffers);
    newest.reset();
    auto next = TakeBuffer(*engine);
    ASSERT_NE(next, nullptr);
    EXPECT_GT(next->Buffer()->FrameID(), frame);
    next.reset();
    engine->StopAcquisition();
}

// Without a consumer every buffer waits in the queue; the camera stalls once all are taken.
TEST_F(Engine, KeepAllQueuesEveryBufferInArrivalOrder) {
    engine->StartAcquisition(kAllFrames);
    // The camera runs out of buffers: its frames are lost while all ten wait in the queue.
    ASSERT_TRUE(WaitFor(
        [&] { return stream->NumUnderruns() > 0 && engine->GetStatistics().acquiredFrames == kBuffers; }));
    EXPECT_EQ(engine->GetStatistics().acquiredFrames, kBuffers);
    std::vector<std::unique_ptr<ReQueuingBuffer>> held;
    for (uint32_t i = 0; i < kBuffers; ++i) {
        held.push_back(engine->NextBuffer(0));
        ASSERT_NE(held.back(), nullptr);
        if (i > 0) {
            EXPECT_GT(held[i]->Buffer()->FrameID(), held[i - 1]->Buffer()->FrameID());
        }
    }
    EXPECT_EQ(engine->NextBuffer(0), nullptr);
    held.clear();  // back to the stream: the camera delivers again
    EXPECT_NE(TakeBuffer(*engine), nullptr);
    engine->StopAcquisition();
}

// Frames the camera lost for want of buffers: each run of missing frame IDs is one gap, and the
// stream's underrun count is a total that the statistics take as it is, never add up.
TEST_F(Engine, LostFramesCountAsGapsAndTheUnderrunTotalIsTakenAsItIs) {
    engine->StartAcquisition(kAllFrames);
    ASSERT_TRUE(WaitFor(
        [&] { return stream->NumUnderruns() > 0 && engine->GetStatistics().acquiredFrames == kBuffers; }));
    const auto filled = engine->GetStatistics();
    EXPECT_EQ(filled.frameIdGaps, 0u) << "frame IDs 1 to 10 follow each other, the first one included";
    const uint64_t lostBefore = stream->NumUnderruns();

    std::vector<std::unique_ptr<ReQueuingBuffer>> held;
    while (auto buffer = engine->NextBuffer(0)) held.push_back(std::move(buffer));
    ASSERT_EQ(held.size(), kBuffers);
    held.clear();  // back to the camera, which delivers again after the frames it lost
    ASSERT_TRUE(WaitFor([&] { return engine->GetStatistics().acquiredFrames >= kBuffers + 3; }));
    engine->StopAcquisition();

    const auto s = engine->GetStatistics();
    EXPECT_GE(s.frameIdGaps, 1u);
    EXPECT_LE(s.frameIdGaps, s.acquiredFrames - kBuffers) << "only frames after a loss are gaps";
    EXPECT_GE(s.underrunFrames, lostBefore);
    EXPECT_LE(s.underrunFrames, stream->NumUnderruns()) << "a total, not a sum of totals";
}

// An incomplete buffer is counted and delivered while the engine runs, and dropped, neither
// counted nor delivered, when it arrives while the engine stops: here a frame the stop cuts off.
// The camera's stop waits until the engine's thread has taken that buffer, so it arrives during
// the teardown, never after it.
TEST_F(Engine, AnIncompleteBufferCountsWhileRunningAndIsDroppedWhileStopping) {
    const auto incompleteFrames = ControlFunction<PKelvaneSim_SetIncompleteFrames>(device, "KelvaneSim_SetIncompleteFrames");
    const auto holdFrame = ControlFunction<PKelvaneSim_HoldFrameUntilStop>(device, "KelvaneSim_HoldFrameUntilStop");
    ASSERT_NE(incompleteFrames, nullptr);
    ASSERT_NE(holdFrame, nullptr);
    const auto started = stream->NodeMaps().at(0)->FindNode<IntegerNode>("StreamStartedFrameCount");
    const auto delivered = stream->NodeMaps().at(0)->FindNode<IntegerNode>("StreamDeliveredFrameCount");
    const auto trigger = [&] { RemoteMap()->FindNode<CommandNode>("TriggerSoftware")->Execute(); };
    WaitForTriggers();
    ASSERT_EQ(incompleteFrames(serial_.c_str(), 1), 0);
    engine->StartAcquisition(kAllFrames);
    trigger();
    auto running = TakeBuffer(*engine);
    ASSERT_NE(running, nullptr);
    EXPECT_TRUE(running->Buffer()->IsIncomplete());
    running.reset();
    EXPECT_EQ(engine->GetStatistics().incompleteFrames, 1u) << "counted while running";

    ASSERT_EQ(holdFrame(serial_.c_str()), 0);
    trigger();
    // The held frame begins only while the engine's thread waits for a buffer.
    ASSERT_TRUE(WaitFor([&] { return started->Value() == 2; }));
    utilx::log::LoggingJournal::Instance().FetchEntries();
    engine->StopAcquisition();
    for (const auto& entry : utilx::log::LoggingJournal::Instance().FetchEntries()) {
        EXPECT_NE(entry.level, utilx::log::Level::Exception)
            << entry.message << ": the camera's stop waits for the engine to take the cut frame";
    }
    EXPECT_EQ(delivered->Value(), 2) << "the cut frame reached the host";
    const auto s = engine->GetStatistics();
    EXPECT_EQ(s.acquiredFrames, 1u);
    EXPECT_EQ(s.incompleteFrames, 1u);
    EXPECT_EQ(s.deliveredFrames, 1u);
    EXPECT_EQ(engine->NextBuffer(0), nullptr);
}

TEST_F(Engine, AnErrorOfTheThreadSurfacesOnceAndIsKept) {
    WaitForTriggers();
    engine->StartAcquisition(kAllFrames);
    EXPECT_EQ(engine->NextBuffer(0), nullptr);
    FailNextBufferWait(device, kGenTLError);
    ASSERT_TRUE(WaitFor([&] { return engine->GetStatistics().acquisitionErrors > 0; }));

    EXPECT_EQ(engine->NextBuffer(0), nullptr) << "a call that does not wait never throws";
    EXPECT_THROW(engine->NextBuffer(10), torv_common::AcquisitionException);
    EXPECT_EQ(engine->NextBuffer(10), nullptr) << "reported once";
    const auto s = engine->GetStatistics();
    EXPECT_EQ(s.acquisitionErrors, 0u);
    ASSERT_EQ(s.exceptions.size(), 1u);
    EXPECT_THROW(std::rethrow_exception(s.exceptions.front()), torv::core::Exception);
    engine->ClearStatisticsExceptions();
    EXPECT_TRUE(engine->GetStatistics().exceptions.empty());

    // The thread went on waiting: a triggered frame still arrives.
    RemoteMap()->FindNode<CommandNode>("TriggerSoftware")->Execute();
    EXPECT_NE(TakeBuffer(*engine), nullptr);
    engine->StopAcquisition();
}

// The stop waits for handed-out buffers; one kept past the wait makes it time out after the
// callbacks were told. The next start waits for it instead of refilling or freeing its memory.
TEST_F(Engine, AHeldBufferTimesTheStopOutAndHoldsBackTheNextStart) {
    engine->StartAcquisition(kAllFrames);
    auto held = TakeBuffer(*engine);
    ASSERT_NE(held, nullptr);
    try {
        engine->StopAcquisition();
        FAIL() << "the stop did not wait for the held buffer";
    } catch (const utilx::CustomModuleException& e) {
        EXPECT_EQ(e.Status(), utilx::StatusCode::Timeout);
        EXPECT_EQ(e.ModuleId(), 2005);
        EXPECT_EQ(e.Text(), "Waiting for delivered buffers timed out!");
    }
    EXPECT_FALSE(engine->IsRunning());
    EXPECT_EQ(StartStopCalls(), (std::vector<bool>{true, false}));

    // A size change asks for new buffers; the held one must not be revoked under the consumer.
    Int("Width")->SetValue(128);
    EXPECT_THROW(engine->StartAcquisition(kAllFrames), utilx::CustomModuleException);
    EXPECT_FALSE(engine->IsRunning());
    const auto announced = stream->AnnouncedBuffers();
    EXPECT_NE(std::find(announced.begin(), announced.end(), held->Buffer()), announced.end());

    held.reset();
    engine->StartAcquisition(kAllFrames);
    const size_t payload = static_cast<size_t>(Int("PayloadSize")->Value());
    for (const auto& buffer : stream->AnnouncedBuffers()) {
        EXPECT_EQ(buffer->Size(), payload);
    }
    EXPECT_NE(TakeBuffer(*engine), nullptr);
    EXPECT_NO_THROW(engine->StopAcquisition()) << "the count of held buffers is exact again";
}

TEST_F(Engine, AFailedCameraStartStopsEverythingBeforeTheErrorLeaves) {
    FailNextCall(device, "GCWritePort", kGenTLError);  // "AcquisitionStart"
    EXPECT_THROW(engine->StartAcquisition(kAllFrames), torv::core::Exception);
    EXPECT_FALSE(engine->IsRunning());
    EXPECT_EQ(StartStopCalls(), (std::vector<bool>{false}));

    engine->StartAcquisition(kAllFrames);
    EXPECT_NE(TakeBuffer(*engine), nullptr);
    engine->StopAcquisition();
}

// A camera that refuses the unlock still gets its stop, and the host's stream stops.
TEST_F(Engine, AFailedUnlockDoesNotKeepTheStreamGrabbing) {
    engine->StartAcquisition(kAllFrames);
    EXPECT_NE(TakeBuffer(*engine), nullptr);
    utilx::log::LoggingJournal::Instance().FetchEntries();
    FailNextCall(device, "GCWritePort", kGenTLError);  // "TLParamsLocked"
    engine->StopAcquisition();
    EXPECT_FALSE(engine->IsRunning());
    bool logged = false;
    for (const auto& entry : utilx::log::LoggingJournal::Instance().FetchEntries()) {
        logged = logged || (entry.module == "torv_common_ImgAcq" && entry.level == utilx::log::Level::Exception);
    }
    EXPECT_TRUE(logged) << "the refused write goes to the module's handler";
    engine->StartAcquisition(kAllFrames);
    EXPECT_NE(TakeBuffer(*engine), nullptr);
    engine->StopAcquisition();
}

TEST_F(Engine, RegistrationAndRestartsAreRefusedWhileGrabbing) {
    engine->StartAcquisition(kAllFrames);
    try {
        engine->RegisterCallbackAcquisitionStartStop([](bool) {});
        FAIL() << "registered while grabbing";
    } catch (const utilx::CustomModuleException& e) {
        EXPECT_EQ(e.Status(), utilx::StatusCode::AccessDenied);
        EXPECT_EQ(e.Text(), "Acquisition thread still running!");
    }
    try {
        engine->ReconfigureBuffers();
        FAIL() << "reconfigured while grabbing";
    } catch (const utilx::CustomModuleException& e) {
        EXPECT_EQ(e.Text(), "Capturing still running!");
    }
    engine->StopAcquisition();
}

// A throwing callback is logged and does not keep the next one from running.
TEST_F(Engine, AThrowingStartStopCallbackDoesNotStopTheOthers) {
    engine.reset();
    engine = std::make_unique<AcquisitionEngine>(stream, kBuffers);
    std::vector<bool> seen;
    engine->RegisterCallbackAcquisitionStartStop([](bool) { throw std::runtime_error("callback"); });
    engine->RegisterCallbackAcquisitionStartStop([&](bool started) { seen.push_back(started); });
    engine->StartAcquisition(kAllFrames);
    engine->StopAcquisition();
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    engine.reset();  // its destructor stops once more and tells the callbacks
    EXPECT_EQ(seen, (std::vector<bool>{true, false, false}));
}

// Many short runs, with and without a buffer taken, as the write queue's restarts make them.
TEST_F(Engine, ManyStartStopCyclesNeitherHangNorLoseBuffers) {
    engine->SetAcquisitionStrategy(Strategy::KeepNewest);
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        engine->StartAcquisition(kAllFrames);
        if (cycle % 4 == 0) {
            auto buffer = TakeBuffer(*engine, std::chrono::seconds(1));
            ASSERT_NE(buffer, nullptr) << "cycle " << cycle;
        }
        ASSERT_NO_THROW(engine->StopAcquisition()) << "cycle " << cycle;
    }
    EXPECT_EQ(stream->AnnouncedBuffers().size(), kBuffers);
    EXPECT_EQ(engine->GetStatistics().acquisitionErrors, 0u);

    // Every buffer is back in the pool: all of them can be held at once.
    engine->SetAcquisitionStrategy(Strategy::KeepAll);
    engine->StartAcquisition(kAllFrames);
    std::vector<std::unique_ptr<ReQueuingBuffer>> held;
    while (held.size() < kBuffers) {
        auto buffer = TakeBuffer(*engine);
        ASSERT_NE(buffer, nullptr) << held.size() << " buffers came";
        held.push_back(std::move(buffer));
    }
    held.clear();
    engine->StopAcquisition();
}

// A consumer on another thread takes and returns buffers while the owner stops and restarts.
TEST_F(Engine, AConsumerThreadAndStopsDoNotRace) {
    engine->SetAcquisitionStrategy(Strategy::KeepNewest);
    std::atomic<bool> done{false};
    std::atomic<int> taken{0};
    std::thread consumer([&] {
        while (!done) {
            if (auto buffer = engine->NextBuffer(10)) {
                ++taken;
            }
            (void)engine->NextBufferReady();
            (void)engine->GetStatistics();
        }
    });
    for (int run = 0; run < 5; ++run) {
        engine->StartAcquisition(kAllFrames);
        const int before = taken;
        EXPECT_TRUE(WaitFor([&] { return taken > before + 2; }));
        engine->StopAcquisition();
    }
    done = true;
    consumer.join();
}

}  // namespace
}  // namespace camera_services_test
