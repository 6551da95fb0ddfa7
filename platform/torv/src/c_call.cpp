#include "c_call.h"

namespace torv_impl {

int CodeOfEngineError(genicam::ErrorKind kind) noexcept {
    switch (kind) {
        case genicam::ErrorKind::AccessDenied: return TORV_RETURN_CODE_BAD_ACCESS;
        case genicam::ErrorKind::InvalidArgument: return TORV_RETURN_CODE_INVALID_ARGUMENT;
        case genicam::ErrorKind::WrongKind: return TORV_RETURN_CODE_INVALID_CAST;
        case genicam::ErrorKind::NotFound: return TORV_RETURN_CODE_NOT_FOUND;
        case genicam::ErrorKind::OutOfRange: return TORV_RETURN_CODE_OUT_OF_RANGE;
        case genicam::ErrorKind::Timeout: return TORV_RETURN_CODE_TIMEOUT;
        case genicam::ErrorKind::NotAvailable: return TORV_RETURN_CODE_NOT_AVAILABLE;
        case genicam::ErrorKind::NotImplemented: return TORV_RETURN_CODE_NOT_IMPLEMENTED;
        case genicam::ErrorKind::Generic:
        case genicam::ErrorKind::InvalidDescription: break;
    }
    return TORV_RETURN_CODE_ERROR;
}

void WriteText(const std::string& text, char* buffer, size_t* size) {
    RequireArgument(size, "size");
    const size_t needed = text.size() + 1;
    if (buffer == nullptr) {
        *size = needed;
        return;
    }
    if (*size < needed) {
        const size_t given = *size;
        *size = needed;
        throw Error(TORV_RETURN_CODE_BUFFER_TOO_SMALL, "the buffer holds " + std::to_string(given) +
                                                           " bytes, the text needs " + std::to_string(needed));
    }
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    *size = needed;
}

void WriteBytes(const void* data, size_t length, void* buffer, size_t* size) {
    RequireArgument(size, "size");
    if (buffer == nullptr) {
        *size = length;
        return;
    }
    if (*size < length) {
        const size_t given = *size;
        *size = length;
        throw Error(TORV_RETURN_CODE_BUFFER_TOO_SMALL, "the buffer holds " + std::to_string(given) +
                                                           " bytes, the data needs " + std::to_string(length));
    }
    if (length > 0) {
        std::memcpy(buffer, data, length);
    }
    *size = length;
}

std::string ReadText(const char* text, size_t size, const char* name) {
    RequireArgument(text, name);
    if (size == 0 || text[size - 1] != '\0') {
        throw Error(TORV_RETURN_CODE_INVALID_ARGUMENT,
                    std::string("text '") + name + "' must be passed with its length plus one");
    }
    // A zero byte before the end would silently cut the text, and the cut text would be acted on.
    if (std::memchr(text, '\0', size - 1) != nullptr) {
        throw Error(TORV_RETURN_CODE_INVALID_ARGUMENT,
                    std::string("text '") + name + "' holds a zero byte before its given end");
    }
    return std::string(text, size - 1);
}

}  // namespace torv_impl
