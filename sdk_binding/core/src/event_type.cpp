/*
 * Maps event types to fixed names, treating Custom as the start of an open-ended range rather than
 * a single value.
 */
#include "torv/core/event_type.h"

namespace torv::core {

std::string ToString(EventType type) {
    switch (type) {
        case EventType::Error:
            return "Error";
        case EventType::FeatureInvalidate:
            return "FeatureInvalidate";
        case EventType::FeatureChange:
            return "FeatureChange";
        case EventType::RemoteDevice:
            return "RemoteDevice";
        case EventType::Module:
            return "Module";
        default:
            // A value of Custom + 5 yields "Custom", while an unnamed value below Custom yields an
            // empty string.
            return static_cast<std::int32_t>(type) >= static_cast<std::int32_t>(EventType::Custom) ? "Custom" : "";
    }
}

}  // namespace torv::core
