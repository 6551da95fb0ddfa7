/*
 * Keeps the scripts, call counts and call log behind the fake SDK functions, keyed by function
 * address. A faked call enters through detail::Enter, which records it and picks a pending
 * failure, a script or the default. One mutex guards this shared state, while the last error
 * belongs to each thread. Reset has to run before a test installs its scripts, since it drops them
 * all.
 */
#include "fake_torv/fake_torv.h"

#include <cstring>
#include <map>

#include "torv/torv.h"

namespace fake_torv {

namespace {

struct State {
    std::mutex mutex;
    std::map<detail::Key, detail::Behaviour> behaviours;
    std::map<detail::Key, int> calls;
    std::vector<std::string> log;
};

State& GlobalState() {
    static State state;
    return state;
}

// Steps by 0x10, giving 0x10000, then 0x10010. Reset does not rewind it, so handles stay unique
// across tests.
std::atomic<std::uintptr_t> nextAddress{0x10000};

struct LastError {
    int code = 0;
    std::string text;
};
thread_local LastError lastError;

}  // namespace

void Reset() {
    {
        // The inner scope frees the mutex before On is called, which locks it again through
        // SetBehaviour; holding it would deadlock.
        State& state = GlobalState();
        std::lock_guard<std::mutex> lock(state.mutex);
        state.behaviours.clear();
        state.calls.clear();
        state.log.clear();
    }
    On(TORV_Library_IsInitialized, [](TORV_BOOL8* value) {
        *value = 1;
        return 0;
    });
}

int Fail(int code, const std::string& text) {
    lastError.code = code;
    lastError.text = text;
    return 1;
}

int WriteText(const std::string& text, char* buffer, size_t* size) {
    if (size == nullptr) {
        return Fail(8, "null size");
    }
    if (buffer == nullptr) {
        *size = text.size() + 1;
        return 0;
    }
    // The size includes the terminating null: "abc" needs 4, so a size of 3 fails with code 6.
    if (*size < text.size() + 1) {
        return Fail(6, "buffer too small");
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    *size = text.size() + 1;
    return 0;
}

int Calls(const void* function) {
    State& state = GlobalState();
    std::lock_guard<std::mutex> lock(state.mutex);
    const auto entry = state.calls.find(function);
    return entry == state.calls.end() ? 0 : entry->second;
}

std::vector<std::string> CallLog(const std::string& prefix) {
    State& state = GlobalState();
    std::lock_guard<std::mutex> lock(state.mutex);
    std::vector<std::string> selected;
    for (const std::string& name : state.log) {
        if (name.compare(0, prefix.size(), prefix) == 0) {
            selected.push_back(name);
        }
    }
    return selected;
}

namespace detail {

void SetBehaviour(Key key, std::shared_ptr<void> function) {
    State& state = GlobalState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.behaviours[key].function = std::move(function);
}

// Leaves a scripted function in place, so it takes effect again once the failures are used up.
void SetFailures(Key key, int count, int code) {
    State& state = GlobalState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.behaviours[key].failures = count;
    state.behaviours[key].failureCode = code;
}

// Failing calls are counted and logged too. The returned pointer shares ownership, so the script
// runs outside the lock: it may block without stopping other calls, and it survives being replaced
// meanwhile. failureCode is written only for a pending failure.
std::shared_ptr<void> Enter(Key key, const char* name, int* failureCode) {
    State& state = GlobalState();
    std::lock_guard<std::mutex> lock(state.mutex);
    ++state.calls[key];
    state.log.emplace_back(name);
    const auto entry = state.behaviours.find(key);
    if (entry == state.behaviours.end()) {
        return nullptr;
    }
    if (entry->second.failures > 0) {
        --entry->second.failures;
        *failureCode = entry->second.failureCode;
        return nullptr;
    }
    return entry->second.function;
}

std::uintptr_t NextAddress() {
    return nextAddress.fetch_add(0x10);
}

}  // namespace detail

}  // namespace fake_torv

// Defined directly instead of going through Enter, so it is not counted. Its own failures return 1
// without calling Fail, which would overwrite the error being read.
extern "C" int TORV_Library_GetLastError(int* errorCode, char* text, size_t* size) {
    if (errorCode == nullptr || size == nullptr) {
        return 1;
    }
    *errorCode = fake_torv::lastError.code;
    const std::string& description = fake_torv::lastError.text;
    if (text == nullptr) {
        *size = description.size() + 1;
        return 0;
    }
    if (*size < description.size() + 1) {
        return 1;
    }
    std::memcpy(text, description.c_str(), description.size() + 1);
    return 0;
}
