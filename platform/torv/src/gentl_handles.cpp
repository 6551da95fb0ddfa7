#include "gentl_handles.h"

#include <cstdio>
#include <string>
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
    std::vector<DEV_HANDLE> handles;
    {
        std::lock_guard<std::mutex> lock(unclosedMutex_);
        const auto [first, last] = unclosed_.equal_range(deviceId);
        for (auto it = first; it != last; ++it) handles.push_back(it->second);
        if (handles.empty()) return std::string();
        unclosed_.erase(first, last);
        closing_.insert(deviceId);
    }
    // Read only once the work has ended.
    const auto reason = std::make_shared<std::string>();
    const bool ended = RunWithin(kLongestCloseWait, [self = shared_from_this(), deviceId, handles, report, reason] {
        for (DEV_HANDLE handle : handles) {
            const GC_ERROR result = self->Owner().Api().DevClose(handle);
            if (result == GC_ERR_SUCCESS) continue;
            try {
                *reason = FailureText(self->Owner(), result, "DevClose");
                if (report) ReportUnclosed(deviceId, *reason, true);
                self->KeepUnclosed(deviceId, handle);
            } catch (...) {
                // Out of memory: the handle cannot be kept.
            }
        }
        self->EndClose(deviceId);
    });
    if (!ended) {
        return "the producer has not returned from DevClose within " +
               std::to_string(std::chrono::milliseconds(kLongestCloseWait).count()) + " ms";
    }
    return *reason;
}

void InterfaceHandle::BeginClose(const std::string& deviceId) {
    std::lock_guard<std::mutex> lock(unclosedMutex_);
    closing_.insert(deviceId);
}

void InterfaceHandle::EndClose(const std::string& deviceId) {
    std::lock_guard<std::mutex> lock(unclosedMutex_);
    const auto it = closing_.find(deviceId);
    if (it != closing_.end()) closing_.erase(it);
    closeEnded_.notify_all();
}

bool InterfaceHandle::WaitForCloses(const std::string& deviceId, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(unclosedMutex_);
    return closeEnded_.wait_for(lock, limit, [&] { return closing_.count(deviceId) == 0; });
}

DeviceHandle::~DeviceHandle() {
    // Whether whoever closes the device still waits for the outcome.
    struct Closer {
        std::mutex mutex;
        bool waiting = true;
    };
    const auto closer = std::make_shared<Closer>();
    CloseBegun();
    const bool ended = RunWithin(kLongestCloseWait, [parent = parent_, handle = handle_, id = id_, closer] {
        const Producer& producer = parent->Owner();
        const GC_ERROR result = producer.Api().DevClose(handle);
        if (result != GC_ERR_SUCCESS) {
            try {
                const std::string reason = FailureText(producer, result, "DevClose");
                ReportUnclosed(id, reason, false);
                {
                    // Kept for the program that let the device go to collect and show; a refusal
                    // of the close again before the next open is that open's failure instead.
                    std::lock_guard<std::mutex> lock(closer->mutex);
                    if (closer->waiting) KeepCloseFailure(id, reason);
                }
                parent->KeepUnclosed(id, handle);
            } catch (...) {
                // Out of memory: the handle cannot be kept; the next open reports the producer's refusal.
            }
        }
        parent->EndClose(id);
    });
    if (!ended) {
        std::lock_guard<std::mutex> lock(closer->mutex);
        closer->waiting = false;
    }
}

void DeviceHandle::CloseBegun() {
    if (!closeBegun_.exchange(true)) parent_->BeginClose(id_);
}

StreamHandle::~StreamHandle() {
    RunWithin(kLongestCloseWait, [parent = parent_, handle = handle_] {
        if (parent->Owner().Api().DSClose != nullptr) {
            parent->Owner().Api().DSClose(handle);
        }
    });
}

}  // namespace torv_impl
