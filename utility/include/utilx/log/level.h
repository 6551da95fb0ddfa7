#pragma once

#include <cstdint>

namespace utilx {
namespace log {

// Severity or kind of a journal entry. 5 is not used.
enum class Level : std::int32_t {
    Debug = 0,
    Info = 1,
    Warning = 2,
    Error = 3,
    Exception = 4,  // written by the exception handlers only
    RemoteDeviceEvent = 6,
};

}  // namespace log
}  // namespace utilx
