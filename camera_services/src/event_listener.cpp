#include "torv_common/event_listener.h"

#include <stdexcept>
#include <utility>

#include "torv/core/timeout.h"
#include "torv_call_wrappers/exceptions.h"

namespace torv_common {

EventListener::EventListener(std::unique_ptr<torv::core::EventController> eventController, Callback callback)
    : eventController(std::move(eventController)), callback(std::move(callback)) {
    if (!this->eventController) {
        throw std::runtime_error("Invalid eventController (nullptr)");
    }
    listenThread = std::thread(&EventListener::listenThreadFunc, this);
}

EventListener::~EventListener() {
    try {
        Shutdown();
    } catch (...) {
        // Only a failed join can get here; nothing is left to stop.
    }
}

bool EventListener::IsListening() const { return !stopRequested; }

void EventListener::Shutdown() {
    stopRequested = true;
    if (!listenThread.joinable()) {
        return;
    }
    try {
        eventController->KillWait();
    } catch (const torv::core::Exception&) {
        // The join still returns once the wait ends by itself.
    }
    listenThread.join();
}

void EventListener::listenThreadFunc() {
    try {
        while (!stopRequested) {
            std::unique_ptr<torv::core::Event> event = eventController->WaitForEvent(torv::core::kInfiniteTimeout);
            if (callback) {
                callback(std::move(event));
            }
        }
    } catch (...) {
        // Listening ends silently at the first failure, the aborted wait of a stop included.
        stopRequested = true;
    }
}

}  // namespace torv_common
