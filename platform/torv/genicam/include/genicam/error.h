#pragma once
// The one exception type of the GenICam engine. Its kind tells the SDK which code to report.

#include <stdexcept>
#include <string>

namespace genicam {

// What went wrong. The SDK maps these onto its return codes:
// Generic, InvalidDescription -> 1; AccessDenied -> 4; InvalidArgument -> 8; WrongKind -> 9;
// NotFound -> 11; OutOfRange -> 12; Timeout -> 13; NotAvailable -> 14; NotImplemented -> 15.
enum class ErrorKind {
    Generic,             // evaluation failure: formula, cycle, port failure without a kind of its own
    InvalidDescription,  // the description cannot be loaded (malformed, oversize, broken references)
    AccessDenied,        // the node's access status does not allow the operation
    InvalidArgument,     // a malformed argument (unknown entry name, wrong buffer size, ...)
    WrongKind,           // the operation does not belong to the node's kind
    NotFound,            // no node of that name
    OutOfRange,          // value below the minimum, above the maximum or off its increment
    Timeout,             // a command did not report done in time
    NotAvailable,        // the value exists but cannot be reached now (detached chunk port, ...)
    NotImplemented,
};

class Error : public std::runtime_error {
public:
    Error(ErrorKind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
    ErrorKind Kind() const noexcept { return kind_; }

private:
    ErrorKind kind_;
};

}  // namespace genicam
