// TORV_Library_TakeCloseFailure.
#include "c_call.h"
#include "close_failures.h"
#include "torv/torv_library.h"

extern "C" {

int TORV_Library_TakeCloseFailure(const char* deviceId, size_t deviceIdSize, char* reason, size_t* reasonSize) {
    return torv_impl::CCall(__func__, [&] {
        torv_impl::RequireArgument(deviceId, "deviceId");
        torv_impl::RequireArgument(reasonSize, "reasonSize");
        const std::string id = torv_impl::ReadText(deviceId, deviceIdSize, "deviceId");
        const size_t size = torv_impl::CloseFailureSize(id);
        if (size == 0 || reason == nullptr) {
            *reasonSize = size;
            return;
        }
        if (*reasonSize < size) {
            // Refused by the text protocol, the reason kept.
            torv_impl::WriteText(std::string(size - 1, ' '), reason, reasonSize);
        }
        std::string text;
        torv_impl::TakeCloseFailure(id, &text);
        torv_impl::WriteText(text, reason, reasonSize);
    });
}

}  // extern "C"
