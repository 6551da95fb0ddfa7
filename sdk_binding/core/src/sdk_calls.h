#pragma once
// Short forms of the call wrappers for the shapes of SDK call the module classes make.

#include <functional>
#include <memory>
#include <string>

#include "torv/core/callback_manager.h"
#include "torv_call_wrappers/call_wrappers.h"

namespace torv::core::detail {

// A text of the SDK (two calls, size first).
template <typename Handle>
std::string ReadText(int (*function)(Handle*, char*, size_t*), Handle* handle) {
    return QueryStringFromCInterfaceFunction(
        [function, handle](char* text, size_t* size) { return function(handle, text, size); });
}

// One value written through an out-parameter.
template <typename Value, typename Handle>
Value ReadValue(int (*function)(Handle*, Value*), Handle* handle) {
    return QueryNumericFromCInterfaceFunction<Value>([function, handle](Value* value) { return function(handle, value); });
}

// An SDK boolean: true only when greater than zero.
template <typename Handle>
bool ReadBool(int (*function)(Handle*, TORV_BOOL8*), Handle* handle) {
    return ReadValue<TORV_BOOL8>(function, handle) > 0;
}

// The key of a handle just handed to a new object. No destructor runs for a half-built object, so
// a failure closes the handle before it leaves (a device opened for control would stay locked).
template <typename Handle>
std::string ReadKeyOrClose(int (*getKey)(Handle*, char*, size_t*), int (*close)(Handle*), Handle* handle) {
    try {
        return ReadText(getKey, handle);
    } catch (...) {
        close(handle);
        throw;
    }
}

// A handle the SDK creates for us. A failure the SDK reports with a last error of 0 would give a
// null handle that fails far from its cause; it is refused here.
template <typename Created>
Created* ReadNewHandle(const std::function<int(Created**)>& query, const char* what) {
    Created* created = QueryNumericFromCInterfaceFunction<Created*>(query);
    if (created == nullptr) {
        throw InternalErrorException(std::string("The SDK gave no handle for ") + what + "!");
    }
    return created;
}

// The registry of one kind of SDK callback on handle: each registration hands cWrapper to the SDK,
// with the registration's container as its context.
template <typename Container, typename Handle, typename CCallback>
std::unique_ptr<TCallbackManager<CCallback*, Container>> MakeCallbackRegistry(
    Handle* handle, int (*registerFunction)(Handle*, CCallback, void*, CCallback**),
    int (*unregisterFunction)(Handle*, CCallback*), CCallback cWrapper) {
    return std::make_unique<TCallbackManager<CCallback*, Container>>(
        [handle, registerFunction, cWrapper](void* context) {
            return QueryNumericFromCInterfaceFunction<CCallback*>(
                [handle, registerFunction, cWrapper, context](CCallback** callbackHandle) {
                    return registerFunction(handle, cWrapper, context, callbackHandle);
                });
        },
        [handle, unregisterFunction](CCallback* callbackHandle) {
            ExecuteCInterfaceFunction(
                [handle, unregisterFunction, callbackHandle] { return unregisterFunction(handle, callbackHandle); });
        });
}

}  // namespace torv::core::detail
