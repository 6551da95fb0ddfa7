#pragma once
// The kinds of events a module reports.

#include <cstdint>
#include <string>

namespace torv::core {

enum class EventType : std::int32_t {
    Error = 0,
    FeatureInvalidate = 2,
    FeatureChange = 3,
    RemoteDevice = 4,
    Module = 5,
    // This and every larger value is a custom type.
    Custom = 1000
};

// "Error", "FeatureInvalidate", "FeatureChange", "RemoteDevice", "Module", "Custom" for 1000 and
// above, the empty text for every other value.
std::string ToString(EventType type);

}  // namespace torv::core
