#pragma once
// What a feature tree's write queue needs of its camera: the acquisition controller's start,
// stop, pause around a write and input pixel format, the device key, and a way to ask for the
// camera's removal. The camera hands both in when it builds its feature trees.

#include <cstdint>
#include <functional>
#include <string>

#include <QString>

namespace libkelvane {

class AcquisitionControl {
public:
    virtual ~AcquisitionControl() = default;

    virtual bool isAcquisitionRunning() const = 0;
    virtual void startAcquisition() = 0;
    virtual void stopAcquisition() = 0;
    // Returns when the acquisition thread has ended; may throw when it does not end in time.
    virtual void waitForStop() = 0;
    // Stops a running acquisition for a write it would refuse; the ticket (0: nothing ran) lets
    // resumeAcquisition() start it again unless a stop was asked for meanwhile by anyone else.
    virtual std::uint64_t pauseAcquisition() = 0;
    virtual void resumeAcquisition(std::uint64_t ticket) = 0;
    // Writes the remote "PixelFormat" entry and reconfigures the image pipeline.
    virtual void setInputPixelFormat(const QString& symbolicName) = 0;
    // The key of the camera's device (UTF-8).
    virtual std::string deviceKey() const = 0;
};

// Asks for the removal of the camera with this device key; safe from any thread.
using CameraRemovalRequest = std::function<void(const QString& key)>;

}  // namespace libkelvane
