#pragma once
// The simulated camera behind a device: its register map with the GenICam description, and
// the acquisition state its commands drive. It lives as long as the device is plugged in,
// whether or not anyone has it open.

#include "feature_table.h"
#include "frame_renderer.h"
#include "register_space.h"
#include "sim_config.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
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

    // The GigE Vision bootstrap registers, over network settings kept by the owner (they
    // outlive a restart). read gives a register's value; write stores one already checked.
    struct NetworkAccess {
        std::function<uint32_t(uint64_t address)> read;
        std::function<void(uint64_t address, uint32_t value)> write;
    };
    void AddBootstrap(NetworkAccess access);

    // The value a per-selector feature (Gain, BlackLevel, Trigger*) holds for one entry.
    double SelectedFloat(uint64_t address, int64_t entry) const;
    int64_t SelectedInt(uint64_t address, int64_t entry) const;

    // The next file operation fails (status Failure, nothing done); for tests of error paths.
    void FailNextFileOperation() { failNextFileOperation_ = true; }

private:
    using Clock = std::chrono::steady_clock;
    struct OpenFile {
        bool open = false;
        int64_t mode = 0;
    };

    std::vector<FeatureSpec> Features();
    void AddImageFormatExtras(std::vector<FeatureSpec>& f);
    void AddAnalogFeatures(std::vector<FeatureSpec>& f);
    void AddTriggerFeatures(std::vector<FeatureSpec>& f);
    void AddFileAccessFeatures(std::vector<FeatureSpec>& f);
    // Gives f one stored value per entry of the selector at selectorAddress.
    FeatureSpec PerEntry(FeatureSpec f, const std::string& selectorName, uint64_t selectorAddress,
                         std::vector<uint8_t> initial);
    void StoreSelected(uint64_t address, int64_t entry, std::vector<uint8_t> bytes);
    bool Locked() const;
    bool TriggerOn(int64_t selector) const;
    void ApplyAutoFunctions(bool onceOnly);
    double AutoTarget() const;
    double BaseGain(int64_t entry) const;
    void SetBaseGain(int64_t entry, double value);
    GC_ERROR ExecuteFileOperation();

    mutable std::mutex storeMutex_;  // taken after the register lock, never before
    std::map<uint64_t, std::map<int64_t, std::vector<uint8_t>>> perEntry_;
    std::map<uint64_t, std::vector<uint8_t>> perEntryDefault_;

    mutable std::mutex triggerMutex_;
    std::deque<Clock::time_point> frameTriggers_;  // when each pending trigger takes effect
    std::atomic<bool> acquisitionTriggered_{false};

    std::map<int64_t, OpenFile> openFiles_;
    std::atomic<bool> failNextFileOperation_{false};

    CameraConfig config_;
    mutable RegisterSpace registers_;
    std::string url_;
    std::atomic<bool> acquiring_{false};
    std::atomic<int64_t> framesLeft_{-1};
    std::function<void()> resetHandler_;
};

}  // namespace ksim
