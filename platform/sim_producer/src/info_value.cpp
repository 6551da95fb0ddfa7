/*
 * Serves both size queries and copies through one routine, which text answers also use after
 * conversion to bytes.
 */
#include "info_value.h"

#include <c_boundary/last_error.h>

namespace ksim {

void Answer(const InfoValue& value, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    if (piSize == nullptr) {
        throw c_boundary::Error(GC_ERR_INVALID_PARAMETER, "the size pointer is null");
    }
    // Written before the buffer checks, so a size query or a too-small failure still reports the
    // type.
    if (piType != nullptr) {
        *piType = value.type;
    }
    const size_t needed = value.bytes.size();
    if (pBuffer == nullptr) {
        *piSize = needed;
        return;
    }
    // With 4 bytes needed and *piSize at 2, *piSize becomes 4 before the throw, so the caller can
    // retry.
    if (*piSize < needed) {
        *piSize = needed;
        throw c_boundary::Error(GC_ERR_BUFFER_TOO_SMALL, "the buffer is too small for the value");
    }
    std::memcpy(pBuffer, value.bytes.data(), needed);
    *piSize = needed;
}

void AnswerText(const std::string& text, char* pBuffer, size_t* piSize) {
    // The terminator counts: "abc" needs 4 bytes.
    Answer(InfoValue::String(text), nullptr, pBuffer, piSize);
}

}  // namespace ksim
