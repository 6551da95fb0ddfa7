#pragma once
// The simulated camera behind a device: its register map with the GenICam description, and
// the acquisition state its commands drive. It lives as long as the device is plugged in,
// whether or not anyone has it open.

#include "feature_table.h"
#include "frame_renderer.h"
#include "register_space.h"
#include "sim_config.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace ksim {

class Camera {
public:
    Camera(const CameraConfig& config, TransportKind kind);

    const CameraConfig& Config() const { return config_; }
    RegisterSpace& Registers() { return registers_; }
    const std::string& Url() const { return url_; }

    struct FrameSetup {
        FrameParams params;
        double frameRate = 30.0;
        uint32_t imageOffset = 0;
        size_t payloadSize = 0;  // image offset + image bytes
    };
    FrameSetup CurrentSetup() const;

    // True while AcquisitionStart is in force; takes one frame of a single- or multi-frame
    // acquisition, which ends by itself after its last frame.
    bool TakeFrame();
    bool IsAcquiring() const { return acquiring_; }

    // Called when DeviceReset is executed: the owner restarts the camera.
    void SetResetHandler(std::function<void()> handler) { resetHandler_ = std::move(handler); }

private:
    std::vector<FeatureSpec> Features();
    bool Locked() const;

    CameraConfig config_;
    mutable RegisterSpace registers_;
    std::string url_;
    std::atomic<bool> acquiring_{false};
    std::atomic<int64_t> framesLeft_{-1};
    std::function<void()> resetHandler_;
};

}  // namespace ksim
