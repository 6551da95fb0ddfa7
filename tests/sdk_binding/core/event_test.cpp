// Events: enabling on a module, waiting, ending a wait from another thread, reading an event.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "fake_tree.h"
#include "torv/core/event.h"
#include "torv/core/event_controller.h"

namespace {

using namespace torv::core;

class EventTest : public ::testing::Test {
protected:
    // Must be declared before opened: its constructor resets the fake and installs the routes that
    // OpenSystem relies on. Members are destroyed in reverse order, so the system goes while the
    // registrations its routes refer to still exist.
    fake_tree::Sdk sdk;
    fake_tree::Sdk::OpenedSystem opened = sdk.OpenSystem();
};

TEST_F(EventTest, EnablingPassesTheModulesEventHandleAndTheType) {
    TORV_EVENT_SUPPORTING_MODULE* expected = opened.system->EventSupportingModuleHandle();
    int passedType = -1;
    fake_torv::On(TORV_EventSupportingModule_EnableEvents,
                  [&](TORV_EVENT_SUPPORTING_MODULE* module, int type, TORV_EVENT_CONTROLLER** controller) {
                      EXPECT_EQ(module, expected);
                      passedType = type;
                      *controller = fake_torv::NewHandle<TORV_EVENT_CONTROLLER>();
                      return 0;
                  });
    auto controller = opened.system->EnableEvents(EventType::Custom);
    // EventType::Custom has to arrive at the C function as 1000; the initial -1 would show that
    // the script never ran.
    EXPECT_EQ(passedType, 1000);
    ASSERT_NE(controller, nullptr);

    // A pending failure takes precedence over the script above, so the lambda is not entered
    // again. Code 14 surfaces as NotAvailableException.
    fake_torv::FailNext(TORV_EventSupportingModule_EnableEvents, 14);
    EXPECT_THROW(opened.system->EnableEvents(EventType::Error), NotAvailableException);
}

TEST_F(EventTest, KillWaitEndsAWaitWithoutLimit) {
    std::mutex mutex;
    std::condition_variable changed;
    bool killed = false;
    fake_torv::On(TORV_EventController_WaitForEvent, [&](TORV_EVENT_CONTROLLER*, TORV_TIMEOUT timeout, TORV_EVENT**) {
        EXPECT_EQ(timeout, kInfiniteTimeout);
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate is tested before sleeping, so a KillWait that arrives before the other
        // thread has begun to wait is not lost. The test needs no fixed order between the threads.
        changed.wait(lock, [&] { return killed; });
        // Called on the waiting thread on purpose: the last error is kept per thread, and code 3
        // must be found there to become AbortedException.
        return fake_torv::Fail(3, "killed");
    });
    fake_torv::On(TORV_EventController_KillWait, [&](TORV_EVENT_CONTROLLER*) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            killed = true;
        }
        changed.notify_all();
        return 0;
    });
    auto controller = opened.system->EnableEvents(EventType::RemoteDevice);
    // The async policy forces a separate thread; a deferred task would start only inside get().
    auto waiting = std::async(std::launch::async, [&controller] { controller->WaitForEvent(kInfiniteTimeout); });
    controller->KillWait();
    // get() rethrows in the test thread what WaitForEvent threw in the other one.
    EXPECT_THROW(waiting.get(), AbortedException);
}

TEST_F(EventTest, AnEventIsReadAndGivenBackOnce) {
    TORV_EVENT* delivered = fake_torv::NewHandle<TORV_EVENT>();
    fake_torv::On(TORV_EventController_WaitForEvent, [delivered](TORV_EVENT_CONTROLLER*, TORV_TIMEOUT, TORV_EVENT** event) {
        *event = delivered;
        return 0;
    });
    fake_torv::On(TORV_Event_GetType, [](TORV_EVENT*, int* type) {
        *type = 4;
        return 0;
    });
    fake_torv::On(TORV_Event_GetID, [](TORV_EVENT*, unsigned long long* id) {
        *id = 0x9001;
        return 0;
    });
    // Serves both steps of a read: with null data it reports only the size, 2, and with a buffer
    // it also fills in the two bytes.
    fake_torv::On(TORV_Event_GetRawData, [](TORV_EVENT*, unsigned char* data, size_t* size) {
        if (data != nullptr) {
            data[0] = 0x12;
            data[1] = 0x34;
        }
        *size = 2;
        return 0;
    });
    std::vector<TORV_EVENT*> destructed;
    // Handles are collected rather than counted, to show that the delivered event itself was given
    // back, and only once.
    fake_torv::On(TORV_Event_Destruct, [&destructed](TORV_EVENT* event) {
        destructed.push_back(event);
        return 0;
    });
    auto controller = opened.system->EnableEvents(EventType::RemoteDevice);
    std::unique_ptr<Event> event = controller->WaitForEvent(500);
    EXPECT_EQ(event->Type(), EventType::RemoteDevice);
    EXPECT_EQ(event->ID(), 0x9001u);
    EXPECT_THAT(event->RawData(), ::testing::ElementsAre(0x12, 0x34));
    // An event without data: an empty list after the two calls.
    EXPECT_TRUE(event->Data().empty());
    // TORV_Event_GetData is unscripted and leaves the size at 0, yet the second call is still
    // made.
    EXPECT_EQ(fake_torv::Calls(TORV_Event_GetData), 2);

    // Moving the pointer must not destruct the event; only the reset of the new owner does, which
    // leaves one entry in destructed.
    std::unique_ptr<Event> moved = std::move(event);
    moved.reset();
    EXPECT_THAT(destructed, ::testing::ElementsAre(delivered));
    controller.reset();
    EXPECT_EQ(fake_torv::Calls(TORV_EventController_Destruct), 1);
}

}  // namespace
