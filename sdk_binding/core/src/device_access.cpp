/*
 * Turns an access status into its enumerator's name. Values without a case of their own are split
 * at Custom.
 */
#include "torv/core/device_access.h"

namespace torv::core {

std::string ToString(DeviceAccessStatus status) {
    switch (status) {
        case DeviceAccessStatus::ReadWrite:
            return "ReadWrite";
        case DeviceAccessStatus::ReadOnly:
            return "ReadOnly";
        case DeviceAccessStatus::NoAccess:
            return "NoAccess";
        case DeviceAccessStatus::Busy:
            return "Busy";
        case DeviceAccessStatus::OpenReadWrite:
            return "OpenReadWrite";
        case DeviceAccessStatus::OpenReadOnly:
            return "OpenReadOnly";
        default:
            // With Custom at n, both n and n + 5 give "Custom", while an unnamed value below n
            // gives an empty string, so callers must expect one.
            return static_cast<std::int32_t>(status) >= static_cast<std::int32_t>(DeviceAccessStatus::Custom) ? "Custom"
                                                                                                               : "";
    }
}

}  // namespace torv::core
