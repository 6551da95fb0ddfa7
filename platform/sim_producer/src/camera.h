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
        bool chunkMode = false;         // the payload is chunks, the image the first of them
        std::vector<uint32_t> chunkIds;  // after the image, in payload order
        double frameRate = 30.0;
        uint32_t imageOffset = 0;
        size_t payloadSize = 0;  // image offset + image bytes
    };
    FrameSetup CurrentSetup() const;
    // The most any payload of this camera can take: the full sensor in its widest pixel
    // format, the image offset and every chunk.
    size_t LargestPayload() const;

    // True while AcquisitionStart is in force; takes one frame of a single- or multi-frame
    // acquisition, which ends by itself after its last frame.
    bool TakeFrame();
    bool IsAcquiring() const { return acquiring_; }
    // The connection to the host broke: the camera stops acquiring and unlocks its transport
    // parameters, as after losing its controlling host.
    void ConnectionDropped();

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

    // Where the camera's events go: the open device module's queues (null: nobody listens).
    using EventSink = std::function<void(int32_t eventType, std::vector<uint8_t> data)>;
    void SetEventSink(EventSink sink);
    // The frame of this ID was exposed: its ExposureEnd event, when enabled.
    void FrameExposed(uint64_t frameId, uint64_t timestampNs);

    // Writes a frame's chunk payload after its image (image at the buffer's start); returns the
    // bytes written in total. Buffers of chunk mode only.
    size_t WriteChunks(const FrameSetup& setup, uint8_t* payload, size_t imageBytes, uint64_t frameId,
                       uint64_t timestampNs);
    // Injection for the next buffer: its chunk data is corrupted, its status words set.
    void CorruptNextChunkData(int32_t mode) { corruption_ = mode; }
    void SetNextBufferStatus(uint16_t leader, uint16_t trailer);
    void SetNextBufferStatusType(int32_t leaderType, int32_t trailerType);
    struct BufferStatus {
        uint16_t leader = 0;
        uint16_t trailer = 0;
        int32_t leaderType = INFO_DATATYPE_UINT16;
        int32_t trailerType = INFO_DATATYPE_UINT16;
    };
    BufferStatus TakeBufferStatus();
    // The next count frames lose their image's lower half; TakeIncomplete tells for each frame.
    void SetIncompleteFrames(uint32_t count) { incompleteFrames_ = count; }
    bool TakeIncomplete();
    // The next frame stays in transfer until AcquisitionStop, which then reads back as not done
    // until a consumer has taken that frame's buffer (see KelvaneSim_HoldFrameUntilStop).
    void HoldNextFrame() { holdNextFrame_ = true; }
    bool HoldsNextFrame() const { return holdNextFrame_; }
    void FrameHeld() {
        holdNextFrame_ = false;
        frameInTransfer_ = true;
    }
    void HeldFrameTaken() { frameInTransfer_ = false; }

    // How often the command feature of this name was executed since power-on (a non-zero
    // write that the camera took), whatever the command did.
    uint64_t CommandExecutions(const std::string& name) const;

    // The next file operation fails (status Failure, nothing done); for tests of error paths.
    void FailNextFileOperation() { failNextFileOperation_ = true; }
    // The next file operation of this kind (a FileOperationSelector value) fails the same way;
    // the operations before it run normally.
    void FailFileOperation(int64_t operation) { failFileOperation_ = operation; }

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
    void AddChunkAndEventFeatures(std::vector<FeatureSpec>& f);
    // Descriptions, visibility levels and display precisions, and the category of test features.
    void AddDocumentation(std::vector<FeatureSpec>& f);
    void SetTestFeatureValues();
    void FireEvent(uint16_t id, uint64_t timestampNs, uint64_t blockId, const std::vector<uint8_t>& data);
    void FireInvalidate(const std::string& feature);
    // Gives f one stored value per entry of the selector at selectorAddress.
    FeatureSpec PerEntry(FeatureSpec f, const std::string& selectorName, uint64_t selectorAddress,
                         std::vector<uint8_t> initial);
    void StoreSelected(uint64_t address, int64_t entry, std::vector<uint8_t> bytes);
    bool Locked() const;
    // The decimation factor in one direction; 1 on a camera without decimation.
    int64_t Decimation(bool horizontal) const;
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
    mutable std::mutex commandMutex_;
    std::map<std::string, uint64_t> commandExecutions_;
    std::deque<Clock::time_point> frameTriggers_;  // when each pending trigger takes effect
    std::atomic<bool> acquisitionTriggered_{false};

    std::map<int64_t, OpenFile> openFiles_;
    std::mutex sinkMutex_;
    EventSink sink_;
    std::atomic<int32_t> corruption_{0};
    std::mutex statusMutex_;
    BufferStatus nextStatus_;
    std::atomic<uint32_t> incompleteFrames_{0};
    std::atomic<bool> holdNextFrame_{false};
    std::atomic<bool> frameInTransfer_{false};
    std::atomic<bool> failNextFileOperation_{false};
    std::atomic<int64_t> failFileOperation_{-1};

    CameraConfig config_;
    TransportKind kind_;
    mutable RegisterSpace registers_;
    std::string url_;
    std::atomic<bool> acquiring_{false};
    std::atomic<int64_t> framesLeft_{-1};
    std::function<void()> resetHandler_;
};

}  // namespace ksim
