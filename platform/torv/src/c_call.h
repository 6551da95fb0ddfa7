#pragma once
// The one way every TORV_ function runs its body: the library state and the handles are
// checked, failures of our own, of the producers and of the GenICam engine become the
// thread's last error, and nothing is thrown across the C boundary.

#include <cstring>
#include <string>
#include <utility>

#include "c_boundary/last_error.h"
#include "genicam/error.h"
#include "handle_registry.h"
#include "library_state.h"
#include "torv/torv_types.h"

namespace torv_impl {

using c_boundary::Error;

// The SDK code of an engine failure.
int CodeOfEngineError(genicam::ErrorKind kind) noexcept;

// Runs body for the exported function named function; returns its status. Works at any
// time (use it for the library's own functions).
template <typename Body>
int CCall(const char* function, Body&& body) noexcept {
    static constexpr c_boundary::GuardCodes kCodes{TORV_RETURN_CODE_BAD_ALLOC, TORV_RETURN_CODE_ERROR};
    return c_boundary::Guard(function, kCodes, [&] {
        try {
            body();
        } catch (const genicam::Error& e) {
            throw Error(CodeOfEngineError(e.Kind()), e.what());
        }
    });
}

// Runs body inside a call scope once the library is started. A close that begins after the
// check takes every handle away at once, so a handle found unknown then is reported as the
// closed library it is (code 2), not as a bad handle.
template <typename Body>
void RunStarted(Body&& body) {
    const LibraryState::CallScope scope;
    LibraryState::Instance().RequireInitialized();
    try {
        body();
    } catch (const Error& error) {
        if (error.Code() == TORV_RETURN_CODE_INVALID_HANDLE) {
            LibraryState::Instance().RequireInitialized();
        }
        throw;
    }
}

// Runs body once the library is started; the library's last close waits for it to end.
template <typename Body>
int CCallStarted(const char* function, Body&& body) noexcept {
    return CCall(function, [&] { RunStarted(body); });
}

// Runs body with the object behind handle, once the library is started and the handle is
// known to be a T; the object stays alive for the call even if another thread gives it back.
// The scope is made first so that it ends last, after the call has let go of the object.
template <typename T, typename Handle, typename Body>
int CCallOn(const char* function, Handle* handle, const char* handleName, Body&& body) noexcept {
    return CCall(function, [&] {
        RunStarted([&] {
            const std::shared_ptr<T> object = HandleRegistry::Instance().Find<T>(handle, handleName);
            body(*object);
        });
    });
}

// Throws code 8 naming the argument when pointer is null.
inline void RequireArgument(const void* pointer, const char* name) {
    if (pointer == nullptr) {
        throw Error(TORV_RETURN_CODE_INVALID_ARGUMENT, std::string("argument '") + name + "' is null");
    }
}

// Stores value through out, which must not be null.
template <typename T, typename V>
void WriteOut(T* out, const char* name, V&& value) {
    RequireArgument(out, name);
    *out = static_cast<T>(std::forward<V>(value));
}

// The text protocol: with buffer null, *size receives the size counting the zero; with a
// buffer of *size bytes, the text (code 6 and the needed size when the buffer is too small).
void WriteText(const std::string& text, char* buffer, size_t* size);

// The same protocol for a block of bytes (whose size may be 0).
void WriteBytes(const void* data, size_t length, void* buffer, size_t* size);

// A text passed in as pointer and size counting the terminating zero; code 8 when it holds a
// zero byte before that end.
std::string ReadText(const char* text, size_t size, const char* name);

}  // namespace torv_impl
