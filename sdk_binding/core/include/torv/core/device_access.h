#pragma once
// How a device is opened and whether it can be reached (the GenTL access values).

#include <cstdint>
#include <string>

namespace torv::core {

// Passed to the SDK unchanged; the system uses ReadOnly, Control and Exclusive.
enum class DeviceAccessType : std::int32_t {
    ReadOnly = 2,
    Control = 3,
    Exclusive = 4
};

enum class DeviceAccessStatus : std::int32_t {
    ReadWrite = 1,
    ReadOnly = 2,
    NoAccess = 3,
    Busy = 4,
    OpenReadWrite = 5,
    OpenReadOnly = 6,
    // This and every larger value is a custom status.
    Custom = 1000
};

// "ReadWrite", "ReadOnly", "NoAccess", "Busy", "OpenReadWrite", "OpenReadOnly", "Custom" for
// 1000 and above, the empty text for every other value.
std::string ToString(DeviceAccessStatus status);

// Which facts of a device changed; the SDK's values, passed through unchanged.
enum class DeviceInformationRole : std::int32_t {
    AccessStatus = 0,
    UserDefinedName = 1,
    DisplayName = 2
};

}  // namespace torv::core
