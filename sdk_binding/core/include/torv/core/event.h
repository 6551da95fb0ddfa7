#pragma once
// One received event.

#include <cstdint>
#include <vector>

#include "torv/core/event_type.h"
#include "torv/torv_types.h"

namespace torv::core {

class Event {
public:
    explicit Event(TORV_EVENT* handle);
    // Gives the handle back.
    ~Event();

    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    EventType Type() const;
    std::uint64_t ID() const;
    std::vector<unsigned char> Data() const;
    std::vector<unsigned char> RawData() const;

    // The SDK's handle, for the node map's event-node update.
    TORV_EVENT* Handle() const;

private:
    TORV_EVENT* handle_;
};

}  // namespace torv::core
