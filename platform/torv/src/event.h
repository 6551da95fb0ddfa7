#pragma once
// Event controllers (one registered event type of one module) and the events they deliver.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "event_wait.h"
#include "handle_registry.h"
#include "module.h"

namespace torv_impl {

class Event : public HandleObject {
public:
    Event(int type, std::uint64_t id, std::vector<std::uint8_t> payload, std::vector<std::uint8_t> raw)
        : HandleObject(nullptr), type_(type), id_(id), payload_(std::move(payload)), raw_(std::move(raw)) {}

    int Type() const { return type_; }
    std::uint64_t Id() const { return id_; }
    // What callers read as the event's data: a remote-device event keeps its transport header,
    // which listeners parse by the device's transport type; other events give their payload.
    const std::vector<std::uint8_t>& Data() const { return type_ == EVENT_REMOTE_DEVICE ? raw_ : payload_; }
    const std::vector<std::uint8_t>& RawData() const { return raw_; }
    // The event-specific bytes behind any header, as the producer reads them: what event ports see.
    const std::vector<std::uint8_t>& Payload() const { return payload_; }
    // The producer's text identifier of the event (a feature-invalidate event's feature name);
    // empty when it gives none.
    const std::string& IdText() const { return idText_; }
    void SetIdText(std::string text) { idText_ = std::move(text); }

private:
    int type_;
    std::uint64_t id_;
    std::vector<std::uint8_t> payload_;
    std::vector<std::uint8_t> raw_;
    std::string idText_;
};

class EventFeed;

class EventController : public HandleObject {
public:
    // Registers events of type on the module; code 14 when the module delivers none of that
    // type, 15 when the producer delivers no events at all.
    EventController(EventSource source, int type);
    // Fed with the events another registration of the same type reads.
    explicit EventController(std::shared_ptr<EventFeed> feed);
    ~EventController() override;

    // The next event, independent of this controller once returned.
    std::shared_ptr<Event> Wait(std::uint64_t timeout);
    // Ends the pending wait, or the next one; the controller takes waits again afterwards.
    void Kill();
    // Ends every wait for good: the controller is being given back or the library closes.
    void Close();
    void OnLibraryClosing() noexcept override { Close(); }

private:
    EventSource source_;
    int type_;
    EVENT_HANDLE event_ = nullptr;
    std::unique_ptr<EventWait> wait_;
    std::shared_ptr<EventFeed> feed_;
    std::atomic<bool> closed_{false};
};

}  // namespace torv_impl
