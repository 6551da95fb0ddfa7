#pragma once
// The exceptions every failure of the camera SDK binding is raised as, and the names of the
// SDK's return codes.
//
// All fifteen kinds derive directly from torv::core::Exception, so a handler for one kind never
// catches another; catch the base for "any SDK failure". Each holds nothing but its text.

#include <stdexcept>
#include <string>

namespace torv::core {

// Common base of the family; never raised itself. what() is exactly the constructing text.
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    ~Exception() override;
};

// Codes 1 and 6, codes outside 0 to 16, an unreadable last error, and internal failures.
class InternalErrorException : public Exception {
public:
    using Exception::Exception;
    ~InternalErrorException() override;
};

// Code 2: the SDK is used before it was initialised.
class NotInitializedException : public Exception {
public:
    using Exception::Exception;
    ~NotInitializedException() override;
};

// Code 3: a wait ended by a kill-wait call.
class AbortedException : public Exception {
public:
    using Exception::Exception;
    ~AbortedException() override;
};

// Code 4: the module cannot be accessed, for example another host has it open.
class BadAccessException : public Exception {
public:
    using Exception::Exception;
    ~BadAccessException() override;
};

// Code 5.
class BadAllocException : public Exception {
public:
    using Exception::Exception;
    ~BadAllocException() override;
};

// Code 7.
class InvalidAddressException : public Exception {
public:
    using Exception::Exception;
    ~InvalidAddressException() override;
};

// Code 8.
class InvalidArgumentException : public Exception {
public:
    using Exception::Exception;
    ~InvalidArgumentException() override;
};

// Code 9, and nodes looked up as a type they do not have.
class InvalidCastException : public Exception {
public:
    using Exception::Exception;
    ~InvalidCastException() override;
};

// Code 10 (the SDK calls it an invalid handle).
class InvalidInstanceException : public Exception {
public:
    using Exception::Exception;
    ~InvalidInstanceException() override;
};

// Code 11.
class NotFoundException : public Exception {
public:
    using Exception::Exception;
    ~NotFoundException() override;
};

// Code 12.
class OutOfRangeException : public Exception {
public:
    using Exception::Exception;
    ~OutOfRangeException() override;
};

// Code 13.
class TimeoutException : public Exception {
public:
    using Exception::Exception;
    ~TimeoutException() override;
};

// Code 14.
class NotAvailableException : public Exception {
public:
    using Exception::Exception;
    ~NotAvailableException() override;
};

// Code 15.
class NotImplementedException : public Exception {
public:
    using Exception::Exception;
    ~NotImplementedException() override;
};

// Code 16: a producer library (.cti) could not be loaded.
class CTILoadingException : public Exception {
public:
    using Exception::Exception;
    ~CTILoadingException() override;
};

// The name of an SDK return code, "TORV_RETURN_CODE_SUCCESS" for 0 up to
// "TORV_RETURN_CODE_CTI_LOADING_ERROR" for 16; the empty text for any other value.
std::string ReturnCodeToString(int returnCode);

}  // namespace torv::core
