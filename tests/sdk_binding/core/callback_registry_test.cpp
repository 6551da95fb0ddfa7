// The two callback registries: C registrations with their containers, and the registry the
// binding fires itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "torv/core/callback_manager.h"
#include "torv/core/trigger_callback_manager.h"
#include "torv_call_wrappers/exceptions.h"

namespace {

using namespace torv::core;
using Callback = void (*)(void*);
using Handle = Callback*;

// A C side that records what it was told and can refuse.
struct ScriptedSide {
    std::vector<void*> registeredContexts;
    std::vector<Handle> unregistered;
    bool refuseRegister = false;
    int refuseUnregisterAt = -1;  // index of the unregistration to refuse
    Callback slots[8] = {};
    int nextSlot = 0;

    TCallbackManager<Handle, std::string> MakeRegistry() {
        return TCallbackManager<Handle, std::string>(
            [this](void* context) -> Handle {
                if (refuseRegister) {
                    throw NotAvailableException("refused");
                }
                registeredContexts.push_back(context);
                return &slots[nextSlot++];
            },
            [this](Handle handle) {
                if (static_cast<int>(unregistered.size()) == refuseUnregisterAt) {
                    refuseUnregisterAt = -1;
                    throw InvalidArgumentException("refused");
                }
                unregistered.push_back(handle);
            });
    }
};

TEST(CallbackManager, RegistrationHandsOutAContextThatHoldsACopyOfTheContainer) {
    ScriptedSide side;
    auto registry = side.MakeRegistry();
    std::string container = "payload";
    const Handle handle = registry.RegisterCallback(container);
    container = "changed";
    ASSERT_EQ(side.registeredContexts.size(), 1u);
    EXPECT_EQ(*static_cast<std::string*>(side.registeredContexts[0]), "payload");
    EXPECT_EQ(handle, &side.slots[0]);
}

TEST(CallbackManager, RefusedRegistrationStoresNothing) {
    ScriptedSide side;
    auto registry = side.MakeRegistry();
    side.refuseRegister = true;
    EXPECT_THROW(registry.RegisterCallback("x"), NotAvailableException);
    // Nothing is left to unregister.
    registry.UnregisterAllCallbacks();
    EXPECT_TRUE(side.unregistered.empty());
}

TEST(CallbackManager, RefusedUnregistrationKeepsTheEntryForALaterAttempt) {
    ScriptedSide side;
    auto registry = side.MakeRegistry();
    const Handle handle = registry.RegisterCallback("x");
    side.refuseUnregisterAt = 0;
    EXPECT_THROW(registry.UnregisterCallback(handle), InvalidArgumentException);
    registry.UnregisterCallback(handle);
    EXPECT_THAT(side.unregistered, ::testing::ElementsAre(handle));
    // Gone now: unregistering all tells the C side nothing more.
    registry.UnregisterAllCallbacks();
    EXPECT_EQ(side.unregistered.size(), 1u);
}

TEST(CallbackManager, UnknownHandleIsToldToTheCSideButIsNoError) {
    ScriptedSide side;
    auto registry = side.MakeRegistry();
    Callback stray = nullptr;
    EXPECT_NO_THROW(registry.UnregisterCallback(&stray));
}

TEST(CallbackManager, UnregisterAllStopsAtTheFirstRefusalAndKeepsEveryEntry) {
    ScriptedSide side;
    auto registry = side.MakeRegistry();
    registry.RegisterCallback("a");
    registry.RegisterCallback("b");
    registry.RegisterCallback("c");
    side.refuseUnregisterAt = 1;
    EXPECT_THROW(registry.UnregisterAllCallbacks(), InvalidArgumentException);
    ASSERT_EQ(side.unregistered.size(), 1u);
    // All three are still there: the retry tells the C side about each of them.
    registry.UnregisterAllCallbacks();
    EXPECT_EQ(side.unregistered.size(), 4u);
}

TEST(CallbackManager, DestroyingWithEntriesMakesNoCall) {
    ScriptedSide side;
    {
        auto registry = side.MakeRegistry();
        registry.RegisterCallback("a");
    }
    EXPECT_TRUE(side.unregistered.empty());
}

using Trigger = std::function<void(const std::string&)>;
using TriggerRegistry = TTriggerCallbackManager<Trigger*, Trigger>;

TEST(TriggerCallbackManager, EveryRegistrationIsCalledAndHasItsOwnHandle) {
    TriggerRegistry registry;
    registry.TriggerCallbacks(std::string("nobody listens"));
    std::vector<std::string> seen;
    const Trigger record = [&seen](const std::string& text) { seen.push_back(text); };
    Trigger* first = registry.RegisterCallback(record);
    Trigger* second = registry.RegisterCallback(record);
    EXPECT_NE(first, second);
    registry.TriggerCallbacks(std::string("x"));
    EXPECT_THAT(seen, ::testing::ElementsAre("x", "x"));
    registry.UnregisterCallback(first);
    Trigger* stray = nullptr;
    registry.UnregisterCallback(stray);
    registry.TriggerCallbacks(std::string("y"));
    EXPECT_THAT(seen, ::testing::ElementsAre("x", "x", "y"));
}

TEST(TriggerCallbackManager, ThrowingCallbackEndsTheDispatchAndTheRegistryStaysUsable) {
    TriggerRegistry registry;
    int calls = 0;
    registry.RegisterCallback([&calls](const std::string&) {
        ++calls;
        throw std::runtime_error("callback failed");
    });
    registry.RegisterCallback([&calls](const std::string&) {
        ++calls;
        throw std::runtime_error("callback failed");
    });
    EXPECT_THROW(registry.TriggerCallbacks(std::string("x")), std::runtime_error);
    EXPECT_EQ(calls, 1);
    EXPECT_THROW(registry.TriggerCallbacks(std::string("x")), std::runtime_error);
    EXPECT_EQ(calls, 2);
}

TEST(TriggerCallbackManager, UnregisterWaitsForARunningDispatch) {
    TriggerRegistry registry;
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
    Trigger* handle = registry.RegisterCallback([&](const std::string&) {
        inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished = true;
    });
    std::thread dispatcher([&] { registry.TriggerCallbacks(std::string("x")); });
    while (!inside) {
        std::this_thread::yield();
    }
    registry.UnregisterCallback(handle);
    EXPECT_TRUE(finished);
    dispatcher.join();
}

}  // namespace
