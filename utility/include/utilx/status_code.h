#pragma once
// Outcome codes of the in-house libraries: the GenTL error numbers, and their text form.

#include <cstdint>
#include <string>

namespace utilx {

// Any 32-bit value may be held; values outside the list are not errors.
enum class StatusCode : std::int32_t {
    Success = 0,
    Error = -1001,
    NotInitialized = -1002,
    NotImplemented = -1003,
    ResourceInUse = -1004,
    AccessDenied = -1005,
    InvalidHandle = -1006,
    InvalidId = -1007,
    NoData = -1008,
    InvalidParameter = -1009,
    Io = -1010,
    Timeout = -1011,
    Abort = -1012,
    InvalidBuffer = -1013,
    NotAvailable = -1014,
    InvalidAddress = -1015,
    BufferToSmall = -1016,
    InvalidIndex = -1017,
    ParsingChunkData = -1018,
    InvalidValue = -1019,
    ResourceExhausted = -1020,
    OutOfMemory = -1021,
    Busy = -1022,
    CustomId = -10000,
};

namespace conversion {

// Returns the code's name followed by its signed decimal value in brackets, e.g.
// "Timeout[-1011]"; an unlisted code is named "Unknown". Safe on any thread, also while
// the process exits.
std::string StatusToText(StatusCode code);

}  // namespace conversion
}  // namespace utilx
