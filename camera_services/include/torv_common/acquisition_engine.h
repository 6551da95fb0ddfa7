#pragma once
// Acquires images from one data stream of one opened camera. The engine owns the stream's
// buffer pool, starts and stops acquisition on the stream and on the camera, and runs one
// thread that waits for finished buffers, counts them and puts them into an output queue.
// Consumers take them with NextBuffer; each comes wrapped in a ReQueuingBuffer that gives it
// back to the stream when the consumer is done. The engine never copies image data. When the
// stream stays quiet, the thread asks the camera whether it still answers, and tells when not.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "torv/core/data_stream.h"
#include "torv/core/node_map.h"
#include "torv/core/port.h"
#include "torv_common/acquisition_statistics.h"
#include "torv_common/reconnect_handler.h"
#include "torv_common/requeuing_buffer.h"

namespace torv_common {

class AcquisitionEngine {
public:
    // How delivered buffers wait for the consumer.
    enum class AcquisitionStrategy : int32_t {
        // Every buffer waits in the output queue until it is taken.
        KeepAll = 0,
        // Only the newest waits: older ones go back to the stream when a newer one arrives, so
        // a slow consumer never holds up the camera. Any other value behaves as KeepAll.
        KeepNewest = 1
    };
    using cb_AcquisitionStartStop = std::function<void(bool started)>;
    using cb_DeviceLost = std::function<void(bool lost)>;

    // Time the camera gets to report "AcquisitionStart" and "AcquisitionStop" done, and the
    // period in which handed-out buffers must keep coming back during a stop.
    static constexpr uint64_t kCommandTimeoutMs = 500;
    static constexpr uint64_t kDeliveredBuffersPeriodMs = 500;
    static constexpr uint64_t kTrackerWindow = 50;
    // A stream this long without a frame has its camera asked whether it still answers.
    static constexpr uint64_t kQuietPeriodMs = 1000;

    // Takes the stream's first node map and the first node map of its device's remote device
    // (std::out_of_range when either has none) and builds the reconnect handler on the device.
    AcquisitionEngine(std::shared_ptr<torv::core::DataStream> dataStream, uint32_t numBuffers);
    // Stops (failures go to the module's handler) and joins the thread; never throws.
    ~AcquisitionEngine();

    AcquisitionEngine(const AcquisitionEngine&) = delete;
    AcquisitionEngine& operator=(const AcquisitionEngine&) = delete;

    // Starts acquiring frameCount frames on the stream (the camera's "AcquisitionMode" decides
    // when the thread ends). AccessDenied "Acquisition thread still running!" while the stream
    // grabs; the Timeout of WaitForDeliveredBuffers while consumers keep buffers of an earlier
    // run; any other failure once the stream runs stops everything again before it leaves.
    void StartAcquisition(uint64_t frameCount);
    // Stops the camera, the stream and the thread, drops undelivered buffers and waits for the
    // handed-out ones. Each step is tried on its own, its failure logged. Throws only the
    // Timeout of WaitForDeliveredBuffers, after the callbacks were told.
    void StopAcquisition();
    // Whether the stream grabs; stays true after the thread ended by itself until the stop.
    bool IsRunning() const;
    // Joins a thread that ended (or is ending) by itself.
    void WaitForStop();

    // The oldest delivered buffer; waits at most timeoutMs for one (0: not at all). Empty when
    // none came; AcquisitionException, once, when none came and the thread recorded errors.
    std::unique_ptr<ReQueuingBuffer> NextBuffer(uint64_t timeoutMs);
    // Whether a buffer waits; no lock taken.
    bool NextBufferReady() const;
    // Counts one handed-out buffer back, as a ReQueuingBuffer does when it lets go of its buffer.
    void BufferWasRequeued();

    // Set before the first start.
    void SetAcquisitionStrategy(AcquisitionStrategy strategy);
    AcquisitionStrategy GetAcquisitionStrategy() const;

    // Called with true after each start and false after each stop, on the starting or stopping
    // thread. AccessDenied "Acquisition thread still running!" while the stream grabs.
    void RegisterCallbackAcquisitionStartStop(const cb_AcquisitionStartStop& callback);

    // Called on the acquisition thread with true when, after a quiet period without a frame,
    // the camera's port fails as a lost device's does (the producer's I/O or invalid-handle
    // error), and with false at the first frame or answer after that (the link came back):
    // once each.
    // A quiet stream alone is never reported: a triggered camera may wait for ever. A callback
    // that throws is logged; the others still run.
    void RegisterCallbackDeviceLost(const cb_DeviceLost& callback);

    AcquisitionStatistics GetStatistics() const;
    void ClearStatistics();
    void ClearStatisticsExceptions();

    ReconnectHandler& GetReconnectHandler();

    // The thread ends after 1 frame for "SingleFrame", "AcquisitionFrameCount" frames for
    // "MultiFrame", frameCount frames otherwise.
    void ConfigureAcquisitionMode(uint64_t frameCount);
    // Whether the announced buffers differ in number or size from what the camera needs now.
    bool CheckBufferReconfiguringNeeded() const;
    // Replaces the pool with buffers of the current payload size. AccessDenied "Capturing
    // still running!" while the stream grabs; waits for buffers consumers still hold first.
    void ReconfigureBuffers();
    // Discards the stream's queues and revokes every announced buffer; waits for buffers
    // consumers still hold first, since revoking frees their memory.
    void RevokeBuffers();
    // Announces and queues the configured number of buffers of size bytes each.
    void AllocateAndAnnounceBuffers(size_t size);
    // The camera's "PayloadSize".
    size_t queryPayloadSize() const;
    // Returns once no handed-out buffer is outstanding. Timeout "Waiting for delivered buffers
    // timed out!" when a 500 ms period passes without any coming back.
    void WaitForDeliveredBuffers();

private:
    // What handed-out buffers count down from any thread; shared with them, so a buffer that
    // outlives the engine still has something to report to.
    struct Outstanding {
        std::mutex mutex;
        std::condition_variable returned;
        int32_t count = 0;
        void Add();
        void Remove();
    };

    void triggerStartStopCallbacks(bool started);
    void acquisitionThreadFunc();
    // Drops (re-queues) an incomplete buffer that arrives while stopping; returns whether it did.
    bool AcquisitionStepIgnoreTeardownIncomplete(std::unique_ptr<ReQueuingBuffer>& buffer);
    AcquisitionStatistics AcquisitionStepTrackFrame(const std::unique_ptr<ReQueuingBuffer>& buffer);
    void AcquisitionStepDeliverInLockedScope(std::unique_ptr<ReQueuingBuffer>& buffer,
                                             const AcquisitionStatistics& frame);
    void RecordThreadException(std::exception_ptr e);
    // Whether the camera's port fails as a lost device's does; one register read.
    bool DeviceIsLost() const;
    void triggerDeviceLostCallbacks(bool lost);
    std::unique_ptr<ReQueuingBuffer> TakeOldestLocked();
    void StopCameraAndStream(bool threadExists);

    std::shared_ptr<torv::core::DataStream> dataStream;
    std::shared_ptr<torv::core::NodeMap> dataStreamNodeMap;
    std::shared_ptr<torv::core::NodeMap> remoteDeviceNodeMap;
    std::shared_ptr<torv::core::Port> remotePort;
    // Set between a successful start and the next stop; a camera that comes back after a loss
    // is restarted only while it is set.
    std::atomic<bool> acquiring{false};
    std::unique_ptr<ReconnectHandler> reconnectHandler;
    uint32_t numBuffers;
    std::atomic<uint64_t> targetFrameCount{0};
    uint64_t framesSinceStart = 0;
    mutable std::mutex outputMutex;
    std::condition_variable outputCondition;
    std::thread acquisitionThread;
    std::atomic<bool> teardown{false};
    std::atomic<bool> stopFlag{false};
    std::atomic<bool> waiting{false};
    std::deque<std::unique_ptr<ReQueuingBuffer>> outputQueue;
    std::mutex callbacksMutex;
    std::vector<cb_AcquisitionStartStop> startStopCallbacks;
    std::vector<cb_DeviceLost> deviceLostCallbacks;
    std::atomic<AcquisitionStrategy> strategy{AcquisitionStrategy::KeepAll};
    std::atomic<int32_t> queueLength{0};
    std::shared_ptr<Outstanding> outstandingBuffers;
    AcquisitionStatistics statistics;
    AcquisitionTracker acquiredTracker{kTrackerWindow};
    AcquisitionTracker deliveredTracker{kTrackerWindow};
    // Set from a reported loss until the next frame, across runs; only the thread uses it.
    bool lossReported = false;
    // The FrameID of the previous acquired buffer; only the thread uses it.
    uint64_t lastFrameId = 0;
};

}  // namespace torv_common
