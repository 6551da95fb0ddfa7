#include "gentl_handles.h"

#include <cstdio>
#include <vector>

#include "c_call.h"
#include "close_failures.h"
#include "left_running.h"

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

TransportLayer::~TransportLayer() {
    RunWithin(kLongestCloseWait, [producer = producer_, handle = handle_] { producer->Api().TLClose(handle); });
}

InterfaceHandle::~InterfaceHandle() {
    // No lock: nobody else holds the interface any more.
    RunWithin(kLongestCloseWait, [parent = parent_, handle = handle_, unclosed = std::move(unclosed_)] {
        const Producer& producer = parent->Owner();
        for (const auto& [deviceId, device] : unclosed) {
            const GC_ERROR result = producer.Api().DevClose(device);
            if (result != GC_ERR_SUCCESS) {
                std::fprintf(stderr, "torv: closing the device '%s' failed again before its interface closed: %s\n",
                             deviceId.c_str(), FailureText(producer, result, "DevClose").c_str());
            }
        }
        producer.Api().IFClose(handle);
    });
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
    RunWithin(kLongestCloseWait, [parent = parent_, handle = handle_, id = id_] {
        const Producer& producer = parent->Owner();
        const GC_ERROR result = producer.Api().DevClose(handle);
        if (result == GC_ERR_SUCCESS) {
            return;
        }
        try {
            // Kept for the program that let the device go to collect and show; a refusal of the
            // close again before the next open is that open's failure instead.
            const std::string reason = FailureText(producer, result, "DevClose");
            ReportUnclosed(id, reason, false);
            KeepCloseFailure(id, reason);
            parent->KeepUnclosed(id, handle);
        } catch (...) {
            // Out of memory: the handle cannot be kept; the next open reports the producer's refusal.
        }
    });
}

StreamHandle::~StreamHandle() {
    RunWithin(kLongestCloseWait, [parent = parent_, handle = handle_] {
        if (parent->Owner().Api().DSClose != nullptr) {
            parent->Owner().Api().DSClose(handle);
        }
    });
}

}  // namespace torv_impl
