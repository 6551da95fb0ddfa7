#pragma once
// Device closes the producer refused, handed to the program that shows them.

#include <functional>
#include <string>

namespace torv::core {

// Called with the camera's serial number (empty when it could not be read) and the producer's
// reason, on the thread that let the device go, each time the SDK reports that closing an opened
// device was refused. One handler for the process; an empty one stops the reports. What the
// handler throws goes no further.
using DeviceCloseFailureHandler = std::function<void(const std::string& serialNumber, const std::string& reason)>;
void SetDeviceCloseFailureHandler(DeviceCloseFailureHandler handler);

namespace detail {

// Whether a handler is set, so a device reads what the report needs before it closes.
bool HasDeviceCloseFailureHandler();
// Hands every refusal kept for the device with that ID to the handler.
void ReportDeviceCloseFailures(const std::string& deviceId, const std::string& serialNumber) noexcept;

}  // namespace detail
}  // namespace torv::core
