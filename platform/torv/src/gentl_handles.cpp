#include "gentl_handles.h"

#include <cstdio>
#include <vector>

#include "c_call.h"
#include "close_failures.h"

namespace torv_impl {
namespace {

// The producer's account of a failed call: the call, the GenTL error and the producer's reason.
std::string FailureText(const Producer& producer, GC_ERROR result, const char* call) {
    try {
        producer.Check(result, call);
    } catch (const Error& error) {
        return error.what();
    }
    return std::string();
}

// The SDK has no log of its own: its notices go to standard error.
void ReportUnclosed(const std::string& deviceId, const std::string& reason, bool again) noexcept {
    std::fprintf(stderr, "torv: closing the device '%s' failed%s: %s; it is closed again before it is next opened\n",
                 deviceId.c_str(), again ? " again" : "", reason.c_str());
    std::fflush(stderr);
}

}  // namespace

InterfaceHandle::~InterfaceHandle() {
    // No lock: nobody else holds the interface any more.
    for (const auto& [deviceId, handle] : unclosed_) {
        const GC_ERROR result = Owner().Api().DevClose(handle);
        if (result != GC_ERR_SUCCESS) {
            std::fprintf(stderr, "torv: closing the device '%s' failed again before its interface closed: %s\n",
                         deviceId.c_str(), FailureText(Owner(), result, "DevClose").c_str());
        }
    }
    parent_->Owner().Api().IFClose(handle_);
}

void InterfaceHandle::KeepUnclosed(const std::string& deviceId, DEV_HANDLE handle) {
    std::lock_guard<std::mutex> lock(unclosedMutex_);
    unclosed_.emplace(deviceId, handle);
}

std::string InterfaceHandle::CloseUnclosed(const std::string& deviceId, bool report) {
    std::lock_guard<std::mutex> lock(unclosedMutex_);
    std::string reason;
    const auto [first, last] = unclosed_.equal_range(deviceId);
    for (auto it = first; it != last;) {
        const GC_ERROR result = Owner().Api().DevClose(it->second);
        if (result == GC_ERR_SUCCESS) {
            it = unclosed_.erase(it);
            continue;
        }
        reason = FailureText(Owner(), result, "DevClose");
        if (report) {
            ReportUnclosed(deviceId, reason, true);
        }
        ++it;
    }
    return reason;
}

DeviceHandle::~DeviceHandle() {
    const GC_ERROR result = Owner().Api().DevClose(handle_);
    if (result == GC_ERR_SUCCESS) {
        return;
    }
    try {
        // Kept for the program that let the device go to collect and show; a refusal of the
        // close again before the next open is that open's failure instead.
        const std::string reason = FailureText(Owner(), result, "DevClose");
        ReportUnclosed(id_, reason, false);
        KeepCloseFailure(id_, reason);
        parent_->KeepUnclosed(id_, handle_);
    } catch (...) {
        // Out of memory: the handle cannot be kept; the next open reports the producer's refusal.
    }
}

}  // namespace torv_impl
