// The remote-event listener and the reconnect handler on simulated cameras: events handed
// over with their ownership, prompt shutdowns, "customReconnectEnable" followed, lost and back
// reported, acquisition restarted only when it ran, and malformed connection events ignored.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "sim_camera.h"
#include "sim_producer/sim_control.h"
#include "torv/core/event.h"
#include "torv/core/event_controller.h"
#include "torv/core/nodes.h"
#include "torv_common/acquisition_engine.h"
#include "torv_common/event_listener.h"
#include "torv_common/reconnect_handler.h"
#include "utilx/log/logging_journal.h"

namespace camera_services_test {
namespace {

using torv::core::EventType;
using torv::core::nodes::BooleanNode;
using torv::core::nodes::CommandNode;
using torv::core::nodes::EnumerationNode;
using torv::core::nodes::FloatNode;
using torv::core::nodes::IntegerNode;
using torv_common::AcquisitionEngine;
using torv_common::EventListener;
using torv_common::ReconnectHandler;

constexpr uint64_t kTestEventId = 0x9001;

// What a callback saw, in order, safe to read from the test thread.
template <typename T>
class Recorder {
public:
    void Add(T value) {
        std::lock_guard<std::mutex> lock(mutex_);
        values_.push_back(value);
    }
    std::vector<T> Values() {
        std::lock_guard<std::mutex> lock(mutex_);
        return values_;
    }
    size_t Size() { return Values().size(); }

private:
    std::mutex mutex_;
    std::vector<T> values_;
};

class Listener : public SimCamera {
protected:
    std::unique_ptr<torv::core::EventController> TestEvents() {
        auto controller = device->EnableEvents(EventType::RemoteDevice);
        RemoteMap()->FindNode<EnumerationNode>("EventSelector")->SetCurrentEntry("Test");
        RemoteMap()->FindNode<EnumerationNode>("EventNotification")->SetCurrentEntry("On");
        return controller;
    }
    void Generate() { RemoteMap()->FindNode<CommandNode>("TestEventGenerate")->Execute(); }
};

TEST(EventListenerConstruction, AnEmptyControllerIsRefused) {
    try {
        EventListener listener(nullptr, [](std::unique_ptr<torv::core::Event>&&) {});
        FAIL() << "an empty controller was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid eventController (nullptr)");
    }
}

TEST_F(Listener, HandsEachEventOverWithItsOwnership) {
    Recorder<uint64_t> ids;
    std::unique_ptr<torv::core::Event> kept;
    std::mutex keptMutex;
    EventListener listener(TestEvents(), [&](std::unique_ptr<torv::core::Event>&& event) {
        ids.Add(event->ID());
        std::lock_guard<std::mutex> lock(keptMutex);
        kept = std::move(event);  // the callback may take the event over
    });
    EXPECT_TRUE(listener.IsListening());
    Generate();
    Generate();
    ASSERT_TRUE(WaitFor([&] { return ids.Size() == 2; }));
    EXPECT_EQ(ids.Values(), (std::vector<uint64_t>{kTestEventId, kTestEventId}));
    listener.Shutdown();  // returns although the wait had no time-out
    EXPECT_FALSE(listener.IsListening());
    std::lock_guard<std::mutex> lock(keptMutex);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->Type(), EventType::RemoteDevice);
}

TEST_F(Listener, AnEmptyCallbackFetchesAndDropsEvents) {
    EventListener listener(TestEvents(), nullptr);
    Generate();
    Generate();
    EXPECT_TRUE(listener.IsListening());
}

TEST_F(Listener, AThrowingCallbackEndsListening) {
    Recorder<uint64_t> ids;
    EventListener listener(TestEvents(), [&](std::unique_ptr<torv::core::Event>&& event) {
        ids.Add(event->ID());
        throw std::runtime_error("the callback failed");
    });
    Generate();
    ASSERT_TRUE(WaitFor([&] { return !listener.IsListening(); }));
    Generate();
    listener.Shutdown();
    EXPECT_EQ(ids.Size(), 1u);
}

TEST_F(Listener, DestructionWhileWaitingReturns) {
    for (int i = 0; i < 20; ++i) {
        EventListener listener(TestEvents(), [](std::unique_ptr<torv::core::Event>&&) {});
    }
}

// The simulated GigE camera with the producer's reconnect controls.
class Reconnect : public SimCamera {
protected:
    void SetUp() override {
        SimCamera::SetUp();
        ASSERT_NE(stream, nullptr);
        setLost = ControlFunction<PKelvaneSim_SetDeviceLost>(device, "KelvaneSim_SetDeviceLost");
        fire = ControlFunction<PKelvaneSim_FireReconnectEvent>(device, "KelvaneSim_FireReconnectEvent");
        auto resumable = ControlFunction<PKelvaneSim_SetLinkResumable>(device, "KelvaneSim_SetLinkResumable");
        ASSERT_TRUE(setLost && fire && resumable);
        ASSERT_EQ(resumable(serial_.c_str(), 1), 0);
        Int("Width")->SetValue(256);
        Int("Height")->SetValue(128);
        RemoteMap()->FindNode<FloatNode>("AcquisitionFrameRate")->SetValue(200.0);
        // Executions of "AcquisitionStart" through the camera's node map, and a marker node
        // whose change is delivered after every earlier change of the same map.
        startHandle = RemoteMap()->FindNode<CommandNode>("AcquisitionStart")->RegisterChangedCallback(
            [this](const auto&) { ++starts; });
        markerHandle = Int("AcquisitionFrameCount")->RegisterChangedCallback([this](const auto&) { ++markers; });
    }

    void TearDown() override {
        RemoteMap()->FindNode<CommandNode>("AcquisitionStart")->UnregisterChangedCallback(startHandle);
        Int("AcquisitionFrameCount")->UnregisterChangedCallback(markerHandle);
        Switch()->SetValue(false);
        SimCamera::TearDown();
    }

    std::shared_ptr<BooleanNode> Switch() { return SystemMap()->FindNode<BooleanNode>("customReconnectEnable"); }
    std::shared_ptr<IntegerNode> Int(const char* name) { return RemoteMap()->FindNode<IntegerNode>(name); }

    // Returns once the camera's node map has delivered every change made before this call.
    void SettleNodeChanges() {
        const int before = markers;
        const auto count = Int("AcquisitionFrameCount");
        count->SetValue(count->Value() == 1 ? 2 : 1);
        ASSERT_TRUE(WaitFor([&] { return markers > before; }));
    }

    void Fire(std::vector<uint8_t> bytes) {
        ASSERT_EQ(fire(serial_.c_str(), bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
    }

    PKelvaneSim_SetDeviceLost setLost = nullptr;
    PKelvaneSim_FireReconnectEvent fire = nullptr;
    std::atomic<int> starts{0};
    std::atomic<int> markers{0};
    torv::core::nodes::Node::ChangedCallbackHandle startHandle = nullptr;
    torv::core::nodes::Node::ChangedCallbackHandle markerHandle = nullptr;
    Recorder<bool> connection;
};

const std::vector<uint8_t> kLost{1, 0, 0, 0, 0, 0, 0, 0};
const std::vector<uint8_t> kBack{1, 0, 0, 0, 1, 0, 0, 0};

TEST_F(Reconnect, FollowsTheSwitchAndReportsLostAndBack) {
    ReconnectHandler handler(device);
    handler.RegisterCallbackConnectionStatusChanged([this](bool connected) { connection.Add(connected); });
    Fire(kLost);  // the switch is off: the producer sends nothing

    // The switch's change reaches the handler on an SDK thread: listening starts soon after.
    const auto listening = [&] {
        Fire(kBack);
        return WaitFor([&] { return connection.Size() > 0 && connection.Values().back(); },
                       std::chrono::milliseconds(50));
    };
    Switch()->SetValue(true);
    Switch()->SetValue(true);  // a second switch-on starts no second task
    ASSERT_TRUE(WaitFor(listening));
    // Returns of the probing above may still be on their way; after them come one loss and
    // one return, each reported once, in order.
    const size_t seen = connection.Size();
    Fire(kLost);
    Fire(kBack);
    const auto lossesAfterSeen = [&] {
        const auto values = connection.Values();
        return std::count(values.begin() + static_cast<std::ptrdiff_t>(seen), values.end(), false);
    };
    ASSERT_TRUE(WaitFor([&] { return lossesAfterSeen() > 0 && connection.Values().back(); }));
    EXPECT_EQ(lossesAfterSeen(), 1);
    const auto values = connection.Values();
    EXPECT_FALSE(values[values.size() - 2]);

    Switch()->SetValue(false);
    Switch()->SetValue(true);  // listening again after off and on
    const size_t before = connection.Size();
    ASSERT_TRUE(WaitFor([&] {
        Fire(kBack);
        return WaitFor([&] { return connection.Size() > before; }, std::chrono::milliseconds(50));
    }));
}

TEST_F(Reconnect, ShortOrUnmarkedEventsAreIgnored) {
    Switch()->SetValue(true);
    ReconnectHandler handler(device);  // the switch is already on: listening at once
    handler.RegisterCallbackConnectionStatusChanged([this](bool connected) { connection.Add(connected); });
    Fire({});
    Fire({1});
    Fire({1, 0, 0, 0, 1});           // the state would need a sixth byte
    Fire({0, 0, 0, 0, 1, 0, 0, 0});  // no marker
    Fire({1, 0, 0, 0, 7, 0});        // any state but 1 is a loss
    ASSERT_TRUE(WaitFor([&] { return connection.Size() == 1; }));
    Fire({2, 0, 0, 0, 1, 0});
    ASSERT_TRUE(WaitFor([&] { return connection.Size() == 2; }));
    EXPECT_EQ(connection.Values(), (std::vector<bool>{false, true}));
    SettleNodeChanges();
    EXPECT_EQ(starts, 1) << "only the well-formed return restarts the camera";
}

TEST_F(Reconnect, AThrowingCallbackIsLoggedAndTheNextOneStillRuns) {
    Switch()->SetValue(true);
    ReconnectHandler handler(device, [] { return false; });
    handler.RegisterCallbackConnectionStatusChanged([](bool) { throw std::runtime_error("the camera failed"); });
    handler.RegisterCallbackConnectionStatusChanged([this](bool connected) { connection.Add(connected); });
    utilx::log::LoggingJournal::Instance().FetchEntries();
    Fire(kLost);
    ASSERT_TRUE(WaitFor([&] { return connection.Size() == 1; }));
    bool logged = false;
    for (const auto& entry : utilx::log::LoggingJournal::Instance().FetchEntries()) {
        logged = logged || (entry.module == "torv_common_TrDev" && entry.message == "the camera failed");
    }
    EXPECT_TRUE(logged);
}

// The switch's callback is gone with the handler: changing it afterwards touches nothing freed.
TEST_F(Reconnect, DestructionEndsListeningAndTheSwitchCallback) {
    Switch()->SetValue(true);
    for (int i = 0; i < 10; ++i) {
        ReconnectHandler handler(device);
    }
    {
        ReconnectHandler handler(device);
        Switch()->SetValue(false);
        Switch()->SetValue(true);
    }
    Switch()->SetValue(false);
    Switch()->SetValue(true);
    SettleNodeChanges();
}

// An acquiring engine: lost, then back on the same link; the handler restarts the camera and
// the frames come again through the handles opened before the loss.
TEST_F(Reconnect, AnAcquiringEngineResumesAfterTheCameraIsBack) {
    Switch()->SetValue(true);
    AcquisitionEngine engine(stream, 10);
    engine.SetAcquisitionStrategy(AcquisitionEngine::AcquisitionStrategy::KeepNewest);
    engine.GetReconnectHandler().RegisterCallbackConnectionStatusChanged(
        [this](bool connected) { connection.Add(connected); });
    engine.StartAcquisition(std::numeric_limits<uint64_t>::max());
    ASSERT_NE(TakeBuffer(engine), nullptr);
    SettleNodeChanges();
    const int startsBefore = starts;

    ASSERT_EQ(setLost(serial_.c_str(), 1), 0);
    ASSERT_TRUE(WaitFor([&] { return connection.Size() == 1; }));
    while (engine.NextBuffer(0)) {
    }
    ASSERT_EQ(setLost(serial_.c_str(), 0), 0);
    ASSERT_TRUE(WaitFor([&] { return connection.Size() == 2; }));
    EXPECT_EQ(connection.Values(), (std::vector<bool>{false, true}));
    EXPECT_NE(TakeBuffer(engine), nullptr) << "frames come again";
    SettleNodeChanges();
    EXPECT_EQ(starts, startsBefore + 1);
    engine.StopAcquisition();
}

// An engine that was not acquiring: the camera is back and reported so, but not started.
TEST_F(Reconnect, AnIdleEngineIsNotStartedByAReturn) {
    Switch()->SetValue(true);
    AcquisitionEngine engine(stream, 10);
    engine.GetReconnectHandler().RegisterCallbackConnectionStatusChanged(
        [this](bool connected) { connection.Add(connected); });
    engine.StartAcquisition(std::numeric_limits<uint64_t>::max());
    engine.StopAcquisition();
    SettleNodeChanges();
    const int startsBefore = starts;

    ASSERT_EQ(setLost(serial_.c_str(), 1), 0);
    ASSERT_EQ(setLost(serial_.c_str(), 0), 0);
    ASSERT_TRUE(WaitFor([&] { return connection.Size() == 2; }));
    EXPECT_EQ(connection.Values(), (std::vector<bool>{false, true}));
    SettleNodeChanges();
    EXPECT_EQ(starts, startsBefore);
    EXPECT_FALSE(engine.IsRunning());
}

}  // namespace
}  // namespace camera_services_test
