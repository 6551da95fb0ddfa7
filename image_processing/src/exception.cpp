/*
 * Turns the image library's last error into a typed C++ exception. detail::ThrowLastError fetches
 * the code and text from the library, builds one message from them and hands it to ThrowForCode,
 * which picks the exception type. There is no normal return: a success code and a failed query end
 * in a throw as well.
 */
#include <torv/ipl/exception.h>

#include <cstddef>
#include <cstring>
#include <sstream>
#include <vector>

namespace torv {
namespace ipl {

Exception::~Exception() = default;
InvalidHandleException::~InvalidHandleException() = default;
IOException::~IOException() = default;
BufferTooSmallException::~BufferTooSmallException() = default;
InvalidArgumentException::~InvalidArgumentException() = default;
OutOfRangeException::~OutOfRangeException() = default;
ImageFormatNotSupportedException::~ImageFormatNotSupportedException() = default;
ImageFormatInterpretationException::~ImageFormatInterpretationException() = default;
NotPermittedException::~NotPermittedException() = default;
BusyException::~BusyException() = default;
TimeoutException::~TimeoutException() = default;

// A code outside 0 to 12 gives an empty string, so the message then shows empty parentheses after
// the number.
std::string StringFromTORV_IPL_RETURN_CODE(TORV_IPL_RETURN_CODE_t code) {
    switch (static_cast<int>(code)) {
    case 0: return "TORV_IPL_RETURN_CODE_SUCCESS";
    case 1: return "TORV_IPL_RETURN_CODE_ERROR";
    case 2: return "TORV_IPL_RETURN_CODE_INVALID_HANDLE";
    case 3: return "TORV_IPL_RETURN_CODE_IO_ERROR";
    case 4: return "TORV_IPL_RETURN_CODE_BUFFER_TOO_SMALL";
    case 5: return "TORV_IPL_RETURN_CODE_INVALID_ARGUMENT";
    case 6: return "TORV_IPL_RETURN_CODE_OUT_OF_RANGE";
    case 7: return "TORV_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED";
    case 8: return "TORV_IPL_RETURN_CODE_FORMAT_INTERPRETATION_ERROR";
    // The library names its last four codes with this older prefix.
    case 9: return "zarnTypeRETURN_CODE_NOT_SUPPORTED";
    case 10: return "zarnTypeRETURN_CODE_NOT_PERMITTED";
    case 11: return "zarnTypeRETURN_CODE_BUSY";
    case 12: return "zarnTypeRETURN_CODE_TIMEOUT";
    default: return std::string();
    }
}

namespace {

// Code 9 has a text above but no exception type of its own here, so callers can tell it from the
// general error 1 only by the message.
[[noreturn]] void ThrowForCode(int code, const std::string& message) {
    switch (code) {
    case 2: throw InvalidHandleException(message);
    case 3: throw IOException(message);
    case 4: throw BufferTooSmallException(message);
    case 5: throw InvalidArgumentException(message);
    case 6: throw OutOfRangeException(message);
    case 7: throw ImageFormatNotSupportedException(message);
    case 8: throw ImageFormatInterpretationException(message);
    case 10: throw NotPermittedException(message);
    case 11: throw BusyException(message);
    case 12: throw TimeoutException(message);
    default: throw Exception(message); // 0, 1, 9 and every unknown code
    }
}

} // namespace

namespace detail {

void ThrowLastError() {
    static const char* const kQueryFailed = "Could not query the last error!";

    TORV_IPL_RETURN_CODE_t code{};
    std::size_t size = 0;
    // First of two calls: the null text pointer asks only for the size that the buffer below
    // needs.
    if (TORV_IPL_Library_GetLastError(&code, nullptr, &size) != 0) {
        throw Exception(kQueryFailed);
    }
    std::vector<char> text(size, '\0');
    // Writes code a second time, and this later value is the one reported. A size of 0 leaves the
    // vector empty, in which case null is passed.
    if (TORV_IPL_Library_GetLastError(&code, text.empty() ? nullptr : text.data(), &size) != 0) {
        throw Exception(kQueryFailed);
    }

    // The library ends the text with a zero inside the buffer; never read past the buffer
    // even if it did not.
    const std::size_t length = text.empty() ? 0 : strnlen(text.data(), text.size());

    // Code 5 with the text "bad width" gives "[Error-Code: 5
    // (TORV_IPL_RETURN_CODE_INVALID_ARGUMENT) | Error-Description: bad width]".
    std::ostringstream message;
    message << "[Error-Code: " << static_cast<int>(code) << " (" << StringFromTORV_IPL_RETURN_CODE(code)
            << ") | Error-Description: " << std::string(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length)) << "]";
    ThrowForCode(static_cast<int>(code), message.str());
}

} // namespace detail

} // namespace ipl
} // namespace torv
