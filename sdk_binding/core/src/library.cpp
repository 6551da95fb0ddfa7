#include "torv/core/library.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "torv/core/device_manager.h"
#include "torv/torv_library.h"
#include "torv_call_wrappers/call_wrappers.h"

namespace torv {

namespace {

// How long the close waits for producer work of the device manager to return, and then for the
// SDK's own close, which waits for every call still inside a producer.
constexpr std::chrono::milliseconds kProducerWorkWait{100};
constexpr std::chrono::milliseconds kHeldCloseWait{200};

// Closes the SDK on a thread of its own while a producer call has not returned: the SDK's close
// waits for it, perhaps for ever. Returns once the close has ended or the wait is over; a close
// still waiting then ends when the call does, or with the process.
void CloseBesideHeldCall() {
    struct State {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        std::exception_ptr failure;
    };
    const auto state = std::make_shared<State>();
    const auto close = [state] {
        std::exception_ptr failure;
        try {
            core::ExecuteCInterfaceFunction(TORV_Library_Close);
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(state->mutex);
        state->failure = failure;
        state->done = true;
        state->ended.notify_all();
    };
    try {
        std::thread(close).detach();
    } catch (const std::system_error&) {
        close();
    }
    std::unique_lock<std::mutex> lock(state->mutex);
    if (state->ended.wait_for(lock, kHeldCloseWait, [&state] { return state->done; }) && state->failure) {
        std::rethrow_exception(state->failure);
    }
}

}  // namespace

void Library::Initialize() {
    core::ExecuteCInterfaceFunction(TORV_Library_Initialize);
}

void Library::Close() {
    DeviceManager& deviceManager = DeviceManager::Instance();
    if (deviceManager.WaitForProducerWork(kProducerWorkWait)) {
        core::ExecuteCInterfaceFunction(TORV_Library_Close);
    } else {
        CloseBesideHeldCall();
    }
    // Initialisations nest: the lists go only with the last close.
    if (core::QueryNumericFromCInterfaceFunction<TORV_BOOL8>(TORV_Library_IsInitialized) == 0) {
        deviceManager.Reset(DeviceManager::ResetPolicy::IgnoreOpenDevices);
    }
}

}  // namespace torv
