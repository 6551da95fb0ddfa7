// The registrations behind every found, lost and information callback of the SDK.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "callback_list.h"

namespace {

using torv_impl::CallbackList;
using Callback = void (*)(int value, void* context);

struct Gate {
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<bool> left{false};
};

void BlockUntilReleased(int, void* context) {
    auto* gate = static_cast<Gate*>(context);
    gate->entered = true;
    while (!gate->release) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    gate->left = true;
}

TEST(CallbackList, UnregisterWaitsForTheCallRunningOnAnotherThread) {
    CallbackList<Callback> list;
    Gate gate;
    Callback* handle = list.Register(&BlockUntilReleased, &gate);
    std::thread invoker([&] { list.Invoke(1); });
    while (!gate.entered) {
        std::this_thread::yield();
    }
    auto unregistered = std::async(std::launch::async, [&] { list.Unregister(handle); });
    EXPECT_EQ(unregistered.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    gate.release = true;
    unregistered.get();
    EXPECT_TRUE(gate.left);
    invoker.join();
}

struct SelfRemoval {
    CallbackList<Callback>* list = nullptr;
    Callback* handle = nullptr;
    int calls = 0;
};

void RemoveItself(int, void* context) {
    auto* self = static_cast<SelfRemoval*>(context);
    ++self->calls;
    self->list->Unregister(self->handle);
}

TEST(CallbackList, CallbackMayUnregisterItselfAndIsNotCalledAgain) {
    CallbackList<Callback> list;
    SelfRemoval self{&list};
    self.handle = list.Register(&RemoveItself, &self);
    list.Invoke(1);
    list.Invoke(2);
    EXPECT_EQ(self.calls, 1);
    EXPECT_TRUE(list.Empty());
}

void Throw(int, void*) { throw std::runtime_error("thrown through a C callback"); }
void Record(int value, void* context) { static_cast<std::vector<int>*>(context)->push_back(value); }

TEST(CallbackList, EveryRegistrationIsCalledEvenAfterOneThrows) {
    CallbackList<Callback> list;
    std::vector<int> seen;
    Callback* first = list.Register(&Record, &seen);
    list.Register(&Throw, nullptr);
    Callback* second = list.Register(&Record, &seen);
    EXPECT_NE(first, second);
    list.Invoke(7);
    EXPECT_EQ(seen, (std::vector<int>{7, 7}));
}

TEST(CallbackList, UnknownHandleAndNullFunctionAreInvalidArguments) {
    CallbackList<Callback> list;
    Callback other = &Record;
    try {
        list.Unregister(&other);
        FAIL() << "an unknown handle was accepted";
    } catch (const c_boundary::Error& e) {
        EXPECT_EQ(e.Code(), TORV_RETURN_CODE_INVALID_ARGUMENT);
    }
    EXPECT_THROW(list.Register(nullptr, nullptr), c_boundary::Error);
}

}  // namespace
