/*
 * Wraps a C event handle that the object owns from construction until its destructor destroys it.
 * Type, ID and both forms of data are read from the C library on every call, as nothing but the
 * handle is kept here.
 */
#include "torv/core/event.h"

#include "sdk_calls.h"
#include "torv/torv_event.h"

namespace torv::core {

namespace {

// Binds the event into a lambda, leaving the buffer and size parameters for the array query to
// supply.
std::vector<unsigned char> ReadBytes(int (*function)(TORV_EVENT*, unsigned char*, size_t*), TORV_EVENT* event) {
    return QueryNumericArrayFromCInterfaceFunction<unsigned char>(
        [function, event](unsigned char* data, size_t* size) { return function(event, data, size); });
}

}  // namespace

Event::Event(TORV_EVENT* handle) : handle_(handle) {}

Event::~Event() {
    TORV_Event_Destruct(handle_);
}

EventType Event::Type() const {
    // The cast checks no range, so a number without a named enumerator is passed on unchanged.
    return static_cast<EventType>(detail::ReadValue<int>(TORV_Event_GetType, handle_));
}

std::uint64_t Event::ID() const {
    return detail::ReadValue<unsigned long long>(TORV_Event_GetID, handle_);
}

std::vector<unsigned char> Event::Data() const {
    return ReadBytes(TORV_Event_GetData, handle_);
}

std::vector<unsigned char> Event::RawData() const {
    return ReadBytes(TORV_Event_GetRawData, handle_);
}

TORV_EVENT* Event::Handle() const {
    return handle_;
}

}  // namespace torv::core
