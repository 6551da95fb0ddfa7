/*
 * Keeps one error code and text per thread in a fixed buffer, so storing and reading need neither
 * a lock nor heap memory.
 */
#include "c_boundary/last_error.h"

#include <algorithm>
#include <cstring>

namespace c_boundary {
namespace {

// Trivially destructible on purpose: it must stay usable while the process exits, after
// other thread-local and static objects are gone.
struct LastError {
    static constexpr std::size_t kCapacity = 2048;
    int code;
    std::size_t length;
    char text[kCapacity];
};

thread_local LastError tlsLastError = {0, 0, {0}};

}  // namespace

void SetLastError(int code, const char* text) noexcept {
    LastError& last = tlsLastError;
    last.code = code;
    const std::size_t length = text ? std::strlen(text) : 0;
    // One byte is reserved for the terminating zero: a text of 3000 bytes is cut to 2047.
    last.length = std::min(length, LastError::kCapacity - 1);
    if (last.length > 0) {
        std::memcpy(last.text, text, last.length);
    }
    last.text[last.length] = '\0';
}

void SetLastError(int code, const std::string& text) noexcept {
    SetLastError(code, text.c_str());
}

bool GetLastError(int* code, char* text, std::size_t* size) noexcept {
    if (code == nullptr || size == nullptr) {
        return false;
    }
    const LastError& last = tlsLastError;
    *code = last.code;
    if (text != nullptr && *size > 0) {
        // With *size 10 and a stored length of 20, 9 bytes and a zero are written, and *size
        // becomes 21.
        const std::size_t copied = std::min(*size - 1, last.length);
        std::memcpy(text, last.text, copied);
        text[copied] = '\0';
    }
    *size = last.length + 1;
    return true;
}

}  // namespace c_boundary
