#pragma once
// Waits on a thread of its own for the events of one event controller and hands each event,
// with its ownership, to a callback. Listening ends at the first failure and is not restarted.

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "torv/core/event.h"
#include "torv/core/event_controller.h"

namespace torv_common {

class EventListener {
public:
    using Callback = std::function<void(std::unique_ptr<torv::core::Event>&&)>;

    // Takes both over and starts listening. An empty controller fails with std::runtime_error
    // "Invalid eventController (nullptr)". The callback may be empty: events are then fetched
    // and dropped.
    EventListener(std::unique_ptr<torv::core::EventController> eventController, Callback callback);
    // Shutdown, then releases the callback and the controller; never throws.
    ~EventListener();

    EventListener(const EventListener&) = delete;
    EventListener& operator=(const EventListener&) = delete;

    // True until a stop was requested or the loop ended on a failure.
    bool IsListening() const;
    // Ends the loop and joins the thread. Call it from the owner's thread, never from the
    // callback.
    void Shutdown();

private:
    void listenThreadFunc();

    std::unique_ptr<torv::core::EventController> eventController;
    std::atomic<bool> stopRequested{false};
    Callback callback;
    std::thread listenThread;
};

}  // namespace torv_common
