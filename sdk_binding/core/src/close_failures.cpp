/*
 * Keeps one handler for the whole process and feeds it the reasons the SDK recorded for refused
 * device closes. The handler sits behind a shared pointer: a report copies that pointer under the
 * mutex and then runs without the lock, so the handler can be replaced, even from within itself,
 * while a report is using the old one.
 */
#include "torv/core/close_failures.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "torv/torv_library.h"

namespace torv::core {
namespace {

std::mutex& HandlerMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<DeviceCloseFailureHandler>& Handler() {
    static std::shared_ptr<DeviceCloseFailureHandler> handler;
    return handler;
}

std::shared_ptr<DeviceCloseFailureHandler> CurrentHandler() {
    std::lock_guard<std::mutex> lock(HandlerMutex());
    return Handler();
}

}  // namespace

void SetDeviceCloseFailureHandler(DeviceCloseFailureHandler handler) {
    // An empty function is stored as a null pointer, which is what makes
    // HasDeviceCloseFailureHandler answer false.
    auto next = handler ? std::make_shared<DeviceCloseFailureHandler>(std::move(handler)) : nullptr;
    std::lock_guard<std::mutex> lock(HandlerMutex());
    Handler() = std::move(next);
}

namespace detail {

bool HasDeviceCloseFailureHandler() {
    return CurrentHandler() != nullptr;
}

void ReportDeviceCloseFailures(const std::string& deviceId, const std::string& serialNumber) noexcept {
    try {
        const std::shared_ptr<DeviceCloseFailureHandler> handler = CurrentHandler();
        if (!handler) {
            return;
        }
        // Bounded: a close refused again while this runs is taken by the next report.
        for (int taken = 0; taken < 16; ++taken) {
            size_t size = 0;
            // Called with no buffer to learn the size, then again to fetch the text. The length
            // counts the terminating zero: a 5-character ID passes 6.
            if (TORV_Library_TakeCloseFailure(deviceId.c_str(), deviceId.size() + 1, nullptr, &size) != 0 || size == 0) {
                return;
            }
            std::vector<char> reason(size);
            if (TORV_Library_TakeCloseFailure(deviceId.c_str(), deviceId.size() + 1, reason.data(), &size) != 0) {
                return;
            }
            // A throwing handler loses only this reason; the loop goes on with the next one.
            try {
                (*handler)(serialNumber, std::string(reason.data()));
            } catch (...) {
            }
        }
    } catch (...) {
    }
}

}  // namespace detail
}  // namespace torv::core
