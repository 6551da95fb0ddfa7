#include "event.h"

#include <algorithm>
#include <cstring>

#include "c_call.h"
#include "feature_invalidation.h"
#include "left_running.h"

namespace torv_impl {
namespace {

// Events larger than this are refused rather than allocated for.
constexpr size_t kMaxEventBytes = 1u << 20;

}  // namespace

EventController::EventController(EventSource source, int type)
    : HandleObject(nullptr), source_(std::move(source)), type_(type) {
    Producer& producer = *source_.producer;
    const GenTlFunctions& api = producer.Api();
    // Code 15 says the transport layer has no events at all; code 14 that this module has
    // none of this type (callers tell a device without remote-device events by it).
    if (api.GCRegisterEvent == nullptr || api.EventGetData == nullptr) {
        throw Error(TORV_RETURN_CODE_NOT_IMPLEMENTED, "the producer's transport layer delivers no events");
    }
    const GC_ERROR result = api.GCRegisterEvent(source_.handle, type, &event_);
    switch (result) {
        case GC_ERR_NOT_IMPLEMENTED:
        case GC_ERR_NOT_AVAILABLE:
        case GC_ERR_INVALID_PARAMETER:
        case GC_ERR_INVALID_VALUE:
        case GC_ERR_INVALID_ID:
            try {
                producer.Check(result, "GCRegisterEvent");
            } catch (const Error& refused) {
                throw Error(TORV_RETURN_CODE_NOT_AVAILABLE,
                            "the module delivers no events of type " + std::to_string(type) + ": " + refused.what());
            }
            break;
        default:
            producer.Check(result, "GCRegisterEvent");
    }
    wait_ = std::make_unique<EventWait>(producer, event_);
}

EventController::EventController(std::shared_ptr<EventFeed> feed)
    : HandleObject(nullptr), type_(EVENT_FEATURE_INVALIDATE), feed_(std::move(feed)) {}

void EventController::Kill() {
    if (feed_) {
        feed_->Kill();
    } else {
        wait_->Kill();
    }
}

void EventController::Close() {
    closed_ = true;
    if (feed_) {
        feed_->Close();
    } else {
        wait_->Kill();
    }
}

EventController::~EventController() {
    if (feed_) {
        feed_->Close();
        return;
    }
    RunWithin(kLongestCloseWait, [source = source_, type = type_] {
        const GenTlFunctions& api = source.producer->Api();
        if (api.GCUnregisterEvent != nullptr) {
            api.GCUnregisterEvent(source.handle, type);
        }
    });
}

std::shared_ptr<Event> EventController::Wait(std::uint64_t timeout) {
    if (feed_) return feed_->Wait(timeout);
    Producer& producer = *source_.producer;
    const GenTlFunctions& api = producer.Api();
    size_t maxSize = 1024;
    if (api.EventGetInfo != nullptr) {
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        size_t reported = 0;
        size_t size = sizeof reported;
        if (api.EventGetInfo(event_, EVENT_SIZE_MAX, &type, &reported, &size) == GC_ERR_SUCCESS && reported > 0) {
            maxSize = std::min(reported, kMaxEventBytes);
        }
    }
    std::vector<std::uint8_t> raw;
    try {
        raw = wait_->Wait(timeout, maxSize, nullptr);
    } catch (const Error& error) {
        // A kill is used up by the wait it ends.
        if (error.Code() == TORV_RETURN_CODE_ABORTED && !closed_) {
            wait_->ClearKill();
        }
        throw;
    }

    // The payload and the identifier come from the producer's own reading of the raw bytes.
    std::vector<std::uint8_t> data = raw;
    std::uint64_t id = 0;
    if (api.EventGetDataInfo != nullptr) {
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        size_t size = 0;
        if (api.EventGetDataInfo(event_, raw.data(), raw.size(), EVENT_DATA_VALUE, &type, nullptr, &size) ==
                GC_ERR_SUCCESS &&
            size <= kMaxEventBytes) {
            std::vector<std::uint8_t> value(size);
            if (api.EventGetDataInfo(event_, raw.data(), raw.size(), EVENT_DATA_VALUE, &type, value.data(), &size) ==
                GC_ERR_SUCCESS) {
                value.resize(std::min(size, value.size()));
                data = std::move(value);
            }
        }
        std::uint64_t number = 0;
        size = sizeof number;
        if (api.EventGetDataInfo(event_, raw.data(), raw.size(), EVENT_DATA_NUMID, &type, &number, &size) ==
            GC_ERR_SUCCESS) {
            id = number;
        }
    }
    auto event = std::make_shared<Event>(type_, id, std::move(data), std::move(raw));
    if (type_ == EVENT_FEATURE_INVALIDATE && api.EventGetDataInfo != nullptr) {
        // The feature's name is the event's text identifier.
        const std::vector<std::uint8_t>& bytes = event->RawData();
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        size_t size = 0;
        if (api.EventGetDataInfo(event_, bytes.data(), bytes.size(), EVENT_DATA_ID, &type, nullptr, &size) ==
                GC_ERR_SUCCESS &&
            size > 0 && size <= kMaxEventBytes) {
            std::string text(size, '\0');
            if (api.EventGetDataInfo(event_, bytes.data(), bytes.size(), EVENT_DATA_ID, &type, text.data(), &size) ==
                GC_ERR_SUCCESS) {
                text.resize(strnlen(text.c_str(), std::min(size, text.size())));
                event->SetIdText(std::move(text));
            }
        }
    }
    return event;
}

}  // namespace torv_impl
