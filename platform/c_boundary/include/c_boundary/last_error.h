#pragma once
// The per-thread last error shared by our C libraries, and the one guard every exported
// function runs its body through, so that no exception ever crosses the C boundary.

#include <cstddef>
#include <exception>
#include <new>
#include <string>

namespace c_boundary {

// The error a library function raises inside its body; the guard turns it into the
// thread's last error and returns its code.
class Error : public std::exception {
public:
    Error(int code, std::string text) : code_(code), text_(std::move(text)) {}
    int Code() const noexcept { return code_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    int code_;
    std::string text_;
};

// Stores code and text (truncated to a fixed capacity) as the calling thread's last error.
// Safe on any thread at any time, static destruction at exit included.
void SetLastError(int code, const char* text) noexcept;
void SetLastError(int code, const std::string& text) noexcept;

// Reads the calling thread's last error with the two-call size protocol: with text null,
// *size receives the text size including its terminating zero; with a buffer, at most
// *size bytes are written, always zero-terminated, and *size receives the full size.
// Returns false only when code or size is null.
bool GetLastError(int* code, char* text, std::size_t* size) noexcept;

// Codes the guard uses for failures that are not library errors.
struct GuardCodes {
    int outOfMemory;
    int internal;
};

// Runs body (returning void) for the C function named function; returns 0 on success or
// the failure's code after storing the last error as "<function>: <reason>".
template <typename Body>
int Guard(const char* function, const GuardCodes& codes, Body&& body) noexcept {
    try {
        body();
        return 0;
    } catch (const Error& e) {
        SetLastError(e.Code(), std::string(function) + ": " + e.what());
        return e.Code();
    } catch (const std::bad_alloc&) {
        SetLastError(codes.outOfMemory, std::string(function) + ": out of memory");
        return codes.outOfMemory;
    } catch (const std::exception& e) {
        SetLastError(codes.internal, std::string(function) + ": " + e.what());
        return codes.internal;
    } catch (...) {
        SetLastError(codes.internal, std::string(function) + ": unknown failure");
        return codes.internal;
    }
}

}  // namespace c_boundary
