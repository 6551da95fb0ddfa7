#pragma once
// The image library's failures as exceptions. Every call the binding makes into the C
// interface runs through ExecuteAndMapReturnCodes; no binding method returns a status.

#include <torv_ipl/torv_ipl.h>

#include <stdexcept>
#include <string>

namespace torv {
namespace ipl {

// Base of every failure of the image-processing binding, and the class of codes 0, 1, 9 and
// of codes the library does not define. Separate from the camera SDK binding's family: a
// handler for one never catches the other.
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    ~Exception() override;
};

// Code 2.
class InvalidHandleException : public Exception {
public:
    using Exception::Exception;
    ~InvalidHandleException() override;
};

// Code 3.
class IOException : public Exception {
public:
    using Exception::Exception;
    ~IOException() override;
};

// Code 4.
class BufferTooSmallException : public Exception {
public:
    using Exception::Exception;
    ~BufferTooSmallException() override;
};

// Code 5.
class InvalidArgumentException : public Exception {
public:
    using Exception::Exception;
    ~InvalidArgumentException() override;
};

// Code 6.
class OutOfRangeException : public Exception {
public:
    using Exception::Exception;
    ~OutOfRangeException() override;
};

// Code 7.
class ImageFormatNotSupportedException : public Exception {
public:
    using Exception::Exception;
    ~ImageFormatNotSupportedException() override;
};

// Code 8.
class ImageFormatInterpretationException : public Exception {
public:
    using Exception::Exception;
    ~ImageFormatInterpretationException() override;
};

// Code 10.
class NotPermittedException : public Exception {
public:
    using Exception::Exception;
    ~NotPermittedException() override;
};

// Code 11.
class BusyException : public Exception {
public:
    using Exception::Exception;
    ~BusyException() override;
};

// Code 12.
class TimeoutException : public Exception {
public:
    using Exception::Exception;
    ~TimeoutException() override;
};

// The name of a return code ("TORV_IPL_RETURN_CODE_INVALID_ARGUMENT"); empty for codes the
// library does not define.
std::string StringFromTORV_IPL_RETURN_CODE(TORV_IPL_RETURN_CODE_t code);

namespace detail {
// Reads the calling thread's last error of the library and throws the exception its code
// selects. Kept out of line: it is the cold path of every call.
[[noreturn]] void ThrowLastError();
} // namespace detail

// Runs call, which makes exactly one library call and returns its status. A non-zero status
// throws the exception chosen by the library's last-error code (never by the status itself);
// a failed call never returns normally, even when the last-error code reads 0.
template <typename Call>
void ExecuteAndMapReturnCodes(const Call& call) {
    if (call() != 0) {
        detail::ThrowLastError();
    }
}

} // namespace ipl
} // namespace torv
