#pragma once
// A scripted link-time stand-in for the SDK's C functions, for unit tests of the object layer
// that need call counts, argument checks or failures the simulated producers cannot show.
//
// Unscripted functions succeed: a new handle goes out as a fresh unique address, a handle
// conversion (a name with "_To") returns its input, a text reads "<function>:<first argument>",
// and everything else writes nothing (counts stay 0). TORV_Library_IsInitialized answers 1.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace fake_torv {

// Forgets scripts, failures and calls; back to the defaults above.
void Reset();

// Sets the calling thread's last error and returns the failure status, for scripted behaviours:
//   fake_torv::On(TORV_X, [](...) { return fake_torv::Fail(11, "gone"); });
int Fail(int code, const std::string& text = "scripted failure");

// A new unique handle, as the defaults hand out.
template <typename T>
T* NewHandle();

// Writes text through the SDK's two-call text protocol.
int WriteText(const std::string& text, char* buffer, size_t* size);

namespace detail {

using Key = const void*;

struct Behaviour {
    std::shared_ptr<void> function;
    int failures = 0;
    int failureCode = 0;
};

void SetBehaviour(Key key, std::shared_ptr<void> function);
void SetFailures(Key key, int count, int code);
// Records the call; returns the scripted function (or null) and whether the call must fail.
std::shared_ptr<void> Enter(Key key, const char* name, int* failureCode);
std::uintptr_t NextAddress();

template <typename T>
struct IsPointerToPointer : std::false_type {};
template <typename T>
struct IsPointerToPointer<T**> : std::true_type {};

template <typename... Arguments>
int Default(const char* name, Arguments... arguments) {
    constexpr size_t count = sizeof...(Arguments);
    if constexpr (count == 0) {
        return 0;
    } else {
        auto tuple = std::make_tuple(arguments...);
        using Last = std::tuple_element_t<count - 1, std::tuple<Arguments...>>;
        if constexpr (count >= 2) {
            using BeforeLast = std::tuple_element_t<count - 2, std::tuple<Arguments...>>;
            if constexpr (std::is_same_v<BeforeLast, char*> && std::is_same_v<Last, size_t*>) {
                std::ostringstream text;
                text << name << ':' << std::get<0>(tuple);
                return WriteText(text.str(), std::get<count - 2>(tuple), std::get<count - 1>(tuple));
            }
        }
        if constexpr (IsPointerToPointer<Last>::value) {
            using Target = std::remove_pointer_t<std::remove_pointer_t<Last>>;
            Last out = std::get<count - 1>(tuple);
            if (out == nullptr) {
                return Fail(8, std::string(name) + ": null out-parameter");
            }
            using First = std::tuple_element_t<0, std::tuple<Arguments...>>;
            if constexpr (std::is_pointer_v<First> && count >= 2) {
                if (std::string(name).find("_To") != std::string::npos) {
                    *out = reinterpret_cast<Target*>(const_cast<void*>(static_cast<const void*>(std::get<0>(tuple))));
                    return 0;
                }
            }
            *out = reinterpret_cast<Target*>(NextAddress());
        }
        return 0;
    }
}

template <typename... Arguments, typename... Passed>
int Dispatch(int (*function)(Arguments...), const char* name, Passed... arguments) {
    int failureCode = 0;
    std::shared_ptr<void> scripted = Enter(reinterpret_cast<Key>(function), name, &failureCode);
    if (failureCode != 0) {
        return Fail(failureCode, std::string(name) + ": scripted failure");
    }
    if (scripted) {
        return (*static_cast<std::function<int(Arguments...)>*>(scripted.get()))(arguments...);
    }
    return Default<Arguments...>(name, arguments...);
}

}  // namespace detail

// Replaces what function does until Reset.
template <typename... Arguments, typename Behaviour>
void On(int (*function)(Arguments...), Behaviour behaviour) {
    detail::SetBehaviour(reinterpret_cast<detail::Key>(function),
                         std::make_shared<std::function<int(Arguments...)>>(std::move(behaviour)));
}

// The next count calls of function fail with code, doing nothing else.
template <typename... Arguments>
void FailNext(int (*function)(Arguments...), int code, int count = 1) {
    detail::SetFailures(reinterpret_cast<detail::Key>(function), count, code);
}

// Calls of function since Reset.
int Calls(const void* function);
template <typename... Arguments>
int Calls(int (*function)(Arguments...)) {
    return Calls(reinterpret_cast<const void*>(function));
}

// The names of every call since Reset, in order, optionally only those starting with prefix.
std::vector<std::string> CallLog(const std::string& prefix = "");

template <typename T>
T* NewHandle() {
    return reinterpret_cast<T*>(detail::NextAddress());
}

}  // namespace fake_torv
