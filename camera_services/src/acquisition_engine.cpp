#include "torv_common/acquisition_engine.h"

#include <chrono>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "torv/core/buffer.h"
#include "torv/core/device.h"
#include "torv/core/lock_or_throw.h"
#include "torv/core/nodes/command_node.h"
#include "torv/core/nodes/enumeration_node.h"
#include "torv/core/nodes/integer_node.h"
#include "torv/core/remote_device.h"
#include "torv/core/timeout.h"
#include "torv_call_wrappers/exceptions.h"
#include "utilx/exception_module.h"

#include "call_each.h"

namespace torv_common {
namespace {

using Module = utilx::ExceptionModule<Modules::ImageAcquisition>;
using torv::core::nodes::CommandNode;
using torv::core::nodes::EnumerationNode;
using torv::core::nodes::IntegerNode;

constexpr const char* kStartLocation = "void torv_common::AcquisitionEngine::StartAcquisition(uint64_t)";
constexpr const char* kStopLocation = "void torv_common::AcquisitionEngine::StopAcquisition()";
// About 35 years; longer waits are as good as unlimited.
constexpr uint64_t kLongestTimedWaitMs = uint64_t{1} << 40;
// The version register every GigE Vision and USB3 Vision camera has at the start of its
// bootstrap registers: a read any camera that still answers can serve.
constexpr uint64_t kVersionRegister = 0x0000;
constexpr uint32_t kVersionRegisterSize = 4;

void ExecuteAndWait(const std::shared_ptr<torv::core::NodeMap>& map, const char* command) {
    const auto node = map->FindNode<CommandNode>(command);
    node->Execute();
    node->WaitUntilDone(AcquisitionEngine::kCommandTimeoutMs);
}

void SetParamsLocked(const std::shared_ptr<torv::core::NodeMap>& map, int64_t value) {
    map->FindNode<IntegerNode>("TLParamsLocked")->SetValue(value);
}

}  // namespace

void AcquisitionEngine::Outstanding::Add() {
    std::lock_guard<std::mutex> lock(mutex);
    ++count;
}

void AcquisitionEngine::Outstanding::Remove() {
    std::lock_guard<std::mutex> lock(mutex);
    // A count below zero would make every later stop wait for buffers that do not exist.
    if (count > 0) {
        --count;
    }
    returned.notify_all();
}

AcquisitionEngine::AcquisitionEngine(std::shared_ptr<torv::core::DataStream> dataStream, uint32_t numBuffers)
    : dataStream(std::move(dataStream)),
      numBuffers(numBuffers),
      outstandingBuffers(std::make_shared<Outstanding>()) {
    dataStreamNodeMap = this->dataStream->NodeMaps().at(0);
    const std::shared_ptr<torv::core::Device> device = this->dataStream->ParentDevice();
    remoteDeviceNodeMap = device->RemoteDevice()->NodeMaps().at(0);
    remotePort = device->RemoteDevice()->Port();
    reconnectHandler = std::make_unique<ReconnectHandler>(this->dataStream->ParentDevice(),
                                                          [this] { return acquiring.load(); });
}

AcquisitionEngine::~AcquisitionEngine() {
    try {
        StopAcquisition();
    } catch (...) {
        Module::HandleException("torv_common::AcquisitionEngine::~AcquisitionEngine()");
    }
    if (acquisitionThread.joinable()) {
        acquisitionThread.join();
    }
    // The reconnect handler's task asks whether acquisition runs: end it while the engine is whole.
    reconnectHandler.reset();
}

void AcquisitionEngine::StartAcquisition(uint64_t frameCount) {
    if (dataStream->IsGrabbing()) {
        throw Module::MakeException(utilx::StatusCode::AccessDenied, kStartLocation,
                                    "Acquisition thread still running!");
    }
    if (acquisitionThread.joinable()) {
        acquisitionThread.join();
    }
    acquisitionThread = std::thread();

    ConfigureAcquisitionMode(frameCount);
    {
        std::lock_guard<std::mutex> lock(outputMutex);
        framesSinceStart = 0;
    }
    // Buffers that consumers still hold from an earlier run must be back before the stream
    // may fill (or free) them again.
    WaitForDeliveredBuffers();
    if (CheckBufferReconfiguringNeeded()) {
        ReconfigureBuffers();
    } else {
        dataStream->Flush(torv::core::DataStreamFlushMode::AllToInput);
    }

    stopFlag = false;
    teardown = false;
    acquiredTracker.Reset();
    deliveredTracker.Reset();

    dataStream->StartAcquisition(torv::core::AcquisitionStartMode::Default, frameCount);
    try {
        acquiring = true;
        acquisitionThread = std::thread(&AcquisitionEngine::acquisitionThreadFunc, this);
        ExecuteAndWait(remoteDeviceNodeMap, "AcquisitionStart");
        SetParamsLocked(remoteDeviceNodeMap, 1);
    } catch (...) {
        // Leave nothing running behind the failure: camera, stream and thread are stopped.
        try {
            StopAcquisition();
        } catch (...) {
            Module::HandleException(kStartLocation);
        }
        throw;
    }
    triggerStartStopCallbacks(true);
}

void AcquisitionEngine::StopCameraAndStream(bool threadExists) {
    // A thread that ended by itself (single or multi frame) leaves the stream grabbing and the
    // camera locked: those are stopped all the same.
    bool grabbing = threadExists;
    try {
        grabbing = dataStream->IsGrabbing();
    } catch (...) {
        Module::HandleException(kStopLocation);
    }
    if (!threadExists && !grabbing) {
        return;
    }
    // Each step on its own: a camera that cannot take the unlock or the stop (lost, or without
    // the feature) must not keep the host's stream grabbing.
    try {
        SetParamsLocked(remoteDeviceNodeMap, 0);
    } catch (...) {
        Module::HandleException(kStopLocation);
    }
    try {
        ExecuteAndWait(remoteDeviceNodeMap, "AcquisitionStop");
    } catch (...) {
        Module::HandleException(kStopLocation);
    }
    try {
        dataStream->StopAcquisition(torv::core::AcquisitionStopMode::Default);
    } catch (...) {
        Module::HandleException(kStopLocation);
    }
}

void AcquisitionEngine::StopAcquisition() {
    acquiring = false;
    teardown = true;
    const bool threadExists = acquisitionThread.joinable();
    stopFlag = true;
    StopCameraAndStream(threadExists);
    if (threadExists) {
        // The thread re-tests the stop flag after raising its waiting flag, so either it sees
        // the stop or the kill reaches its wait (a kill before the wait is kept for it).
        if (waiting) {
            try {
                dataStream->KillWait();
            } catch (...) {
                Module::HandleException(kStopLocation);
            }
        }
        acquisitionThread.join();
        acquisitionThread = std::thread();
    }

    std::deque<std::unique_ptr<ReQueuingBuffer>> dropped;
    {
        std::lock_guard<std::mutex> lock(outputMutex);
        dropped.swap(outputQueue);
        queueLength = 0;
    }
    dropped.clear();  // each goes back to the stream

    triggerStartStopCallbacks(false);

    try {
        WaitForDeliveredBuffers();
        dataStream->Flush(torv::core::DataStreamFlushMode::DiscardAll);
    } catch (const torv::core::Exception&) {
        // The stream is stopped; a refused flush is repeated by the next start's flush.
    }
}

bool AcquisitionEngine::IsRunning() const { return dataStream->IsGrabbing(); }

void AcquisitionEngine::WaitForStop() {
    if (acquisitionThread.joinable()) {
        acquisitionThread.join();
    }
    acquisitionThread = std::thread();
}

std::unique_ptr<ReQueuingBuffer> AcquisitionEngine::TakeOldestLocked() {
    std::unique_ptr<ReQueuingBuffer> buffer = std::move(outputQueue.front());
    outputQueue.pop_front();
    queueLength = static_cast<int32_t>(outputQueue.size());
    ++statistics.deliveredFrames;
    deliveredTracker.TrackFrame();
    statistics.deliveredFps = deliveredTracker.GetFps();
    return buffer;
}

std::unique_ptr<ReQueuingBuffer> AcquisitionEngine::NextBuffer(uint64_t timeoutMs) {
    std::unique_lock<std::mutex> lock(outputMutex);
    if (!outputQueue.empty()) {
        return TakeOldestLocked();
    }
    if (timeoutMs == 0) {
        return nullptr;
    }
    // One wait: a wake-up before the deadline is not waited out again. A time-out too long
    // for the clock's range waits without a deadline.
    if (timeoutMs > kLongestTimedWaitMs) {
        outputCondition.wait(lock);
    } else {
        outputCondition.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs));
    }
    if (!outputQueue.empty()) {
        return TakeOldestLocked();
    }
    if (statistics.acquisitionErrors != 0) {
        statistics.acquisitionErrors = 0;
        throw AcquisitionException();
    }
    return nullptr;
}

bool AcquisitionEngine::NextBufferReady() const { return queueLength != 0; }

void AcquisitionEngine::BufferWasRequeued() { outstandingBuffers->Remove(); }

void AcquisitionEngine::SetAcquisitionStrategy(AcquisitionStrategy strategy) { this->strategy = strategy; }

AcquisitionEngine::AcquisitionStrategy AcquisitionEngine::GetAcquisitionStrategy() const { return strategy; }

void AcquisitionEngine::RegisterCallbackAcquisitionStartStop(const cb_AcquisitionStartStop& callback) {
    if (dataStream->IsGrabbing()) {
        throw Module::MakeException(utilx::StatusCode::AccessDenied,
                                    "void torv_common::AcquisitionEngine::RegisterCallbackAcquisitionStartStop(const "
                                    "torv_common::AcquisitionEngine::cb_AcquisitionStartStop &)",
                                    "Acquisition thread still running!");
    }
    std::lock_guard<std::mutex> lock(callbacksMutex);
    startStopCallbacks.push_back(callback);
}

void AcquisitionEngine::RegisterCallbackDeviceLost(const cb_DeviceLost& callback) {
    std::lock_guard<std::mutex> lock(callbacksMutex);
    deviceLostCallbacks.push_back(callback);
}

AcquisitionStatistics AcquisitionEngine::GetStatistics() const {
    std::lock_guard<std::mutex> lock(outputMutex);
    AcquisitionStatistics now = statistics;
    // The rates as they are now, not as they were at the last frame.
    now.acquiredFps = acquiredTracker.GetFps();
    now.deliveredFps = deliveredTracker.GetFps();
    return now;
}

void AcquisitionEngine::ClearStatistics() {
    std::lock_guard<std::mutex> lock(outputMutex);
    statistics = AcquisitionStatistics();
    acquiredTracker.Reset();
    deliveredTracker.Reset();
}

void AcquisitionEngine::ClearStatisticsExceptions() {
    std::lock_guard<std::mutex> lock(outputMutex);
    statistics.exceptions.clear();
}

ReconnectHandler& AcquisitionEngine::GetReconnectHandler() { return *reconnectHandler; }

void AcquisitionEngine::ConfigureAcquisitionMode(uint64_t frameCount) {
    const std::string mode =
        remoteDeviceNodeMap->FindNode<EnumerationNode>("AcquisitionMode")->CurrentEntry()->SymbolicValue();
    if (mode == "SingleFrame") {
        targetFrameCount = 1;
    } else if (mode == "MultiFrame") {
        targetFrameCount =
            static_cast<uint64_t>(remoteDeviceNodeMap->FindNode<IntegerNode>("AcquisitionFrameCount")->Value());
    } else {
        targetFrameCount = frameCount;
    }
}

bool AcquisitionEngine::CheckBufferReconfiguringNeeded() const {
    const auto announced = dataStream->AnnouncedBuffers();
    if (announced.size() != numBuffers) {
        return true;
    }
    const size_t payloadSize = queryPayloadSize();
    for (const auto& buffer : announced) {
        if (buffer->Size() != payloadSize) {
            return true;
        }
    }
    return false;
}

void AcquisitionEngine::ReconfigureBuffers() {
    if (dataStream->IsGrabbing()) {
        throw Module::MakeException(utilx::StatusCode::AccessDenied,
                                    "void torv_common::AcquisitionEngine::ReconfigureBuffers()",
                                    "Capturing still running!");
    }
    const size_t payloadSize = queryPayloadSize();
    RevokeBuffers();
    AllocateAndAnnounceBuffers(payloadSize);
}

void AcquisitionEngine::RevokeBuffers() {
    // Revoking frees the memory a consumer may still be converting from.
    WaitForDeliveredBuffers();
    dataStream->Flush(torv::core::DataStreamFlushMode::DiscardAll);
    for (const auto& buffer : dataStream->AnnouncedBuffers()) {
        dataStream->RevokeBuffer(buffer);
    }
}

void AcquisitionEngine::AllocateAndAnnounceBuffers(size_t size) {
    if (size > std::numeric_limits<uint32_t>::max()) {
        throw std::length_error("The payload size " + std::to_string(size) + " exceeds the largest buffer size.");
    }
    for (uint32_t i = 0; i < numBuffers; ++i) {
        const auto buffer = dataStream->AllocAndAnnounceBuffer(static_cast<uint32_t>(size), nullptr);
        dataStream->QueueBuffer(buffer);
    }
}

size_t AcquisitionEngine::queryPayloadSize() const {
    const int64_t payloadSize = remoteDeviceNodeMap->FindNode<IntegerNode>("PayloadSize")->Value();
    return payloadSize < 0 ? 0 : static_cast<size_t>(payloadSize);
}

void AcquisitionEngine::WaitForDeliveredBuffers() {
    Outstanding& outstanding = *outstandingBuffers;
    std::unique_lock<std::mutex> lock(outstanding.mutex);
    while (outstanding.count != 0) {
        // Each return starts a new period: the stop waits as long as buffers keep coming back.
        if (outstanding.returned.wait_for(lock, std::chrono::milliseconds(kDeliveredBuffersPeriodMs)) ==
                std::cv_status::timeout &&
            outstanding.count != 0) {
            throw Module::MakeException(utilx::StatusCode::Timeout,
                                        "void torv_common::AcquisitionEngine::WaitForDeliveredBuffers()",
                                        "Waiting for delivered buffers timed out!");
        }
    }
}

void AcquisitionEngine::triggerStartStopCallbacks(bool started) {
    CallEach<Module>(callbacksMutex, startStopCallbacks, started,
             "void torv_common::AcquisitionEngine::triggerStartStopCallbacks(bool)");
}

bool AcquisitionEngine::DeviceIsLost() const {
    if (!remotePort) {
        return false;
    }
    try {
        remotePort->Read(kVersionRegister, kVersionRegisterSize);
    } catch (const torv::core::InternalErrorException& e) {
        // The SDK's code puts the producer's I/O error with its generic ones; only the text
        // names it. A generic error says nothing sure about the link.
        return std::strstr(e.what(), "GC_ERR_IO (") != nullptr;
    } catch (const torv::core::InvalidInstanceException&) {
        return true;  // the producer has let go of the camera's handles
    } catch (...) {
        // Anything else (a refused address, a time-out) says nothing sure about the link.
    }
    return false;
}

void AcquisitionEngine::triggerDeviceLostCallbacks(bool lost) {
    CallEach<Module>(callbacksMutex, deviceLostCallbacks, lost,
             "void torv_common::AcquisitionEngine::triggerDeviceLostCallbacks(bool)");
}

void AcquisitionEngine::RecordThreadException(std::exception_ptr e) {
    std::lock_guard<std::mutex> lock(outputMutex);
    ++statistics.acquisitionErrors;
    statistics.addException(std::move(e));
}

void AcquisitionEngine::acquisitionThreadFunc() {
    // A camera restarted after a loss that answers again is back, even before its first frame.
    if (lossReported && !DeviceIsLost()) {
        lossReported = false;
        triggerDeviceLostCallbacks(false);
    }
    while (!stopFlag) {
        try {
            if (!dataStream->IsGrabbing()) {
                return;
            }
        } catch (...) {
            // A stream that cannot say whether it grabs will not deliver either.
            RecordThreadException(std::current_exception());
            return;
        }
        {
            std::lock_guard<std::mutex> lock(outputMutex);
            if (framesSinceStart >= targetFrameCount) {
                return;
            }
        }

        std::unique_ptr<ReQueuingBuffer> buffer;
        waiting = true;
        if (stopFlag) {
            // The stop came between the test above and the wait: it may not cancel a wait
            // that has not begun, so do not begin it.
            waiting = false;
            return;
        }
        try {
            std::shared_ptr<torv::core::Buffer> finished = dataStream->WaitForFinishedBuffer(kQuietPeriodMs);
            waiting = false;
            if (lossReported) {
                lossReported = false;
                triggerDeviceLostCallbacks(false);
            }
            const std::shared_ptr<Outstanding> outstanding = outstandingBuffers;
            auto wrapped =
                std::make_unique<ReQueuingBuffer>(std::move(finished), [outstanding] { outstanding->Remove(); });
            outstanding->Add();
            buffer = std::move(wrapped);
        } catch (const torv::core::TimeoutException&) {
            waiting = false;
            // No frame for a while is no failure; a camera that no longer answers is lost, and
            // back once it answers again (a camera waiting for triggers sends no frame to say so).
            if (!stopFlag && DeviceIsLost() != lossReported) {
                lossReported = !lossReported;
                triggerDeviceLostCallbacks(lossReported);
            }
            continue;
        } catch (const torv::core::AbortedException&) {
            waiting = false;
            if (!stopFlag) {
                RecordThreadException(std::current_exception());
            }
            continue;
        } catch (...) {
            waiting = false;
            RecordThreadException(std::current_exception());
            continue;
        }

        try {
            if (!AcquisitionStepIgnoreTeardownIncomplete(buffer)) {
                const AcquisitionStatistics frame = AcquisitionStepTrackFrame(buffer);
                AcquisitionStepDeliverInLockedScope(buffer, frame);
            }
        } catch (...) {
            RecordThreadException(std::current_exception());
        }
        // A buffer still held here was not delivered: it goes back to the stream.
        buffer.reset();
    }
}

bool AcquisitionEngine::AcquisitionStepIgnoreTeardownIncomplete(std::unique_ptr<ReQueuingBuffer>& buffer) {
    if (teardown && buffer->Buffer()->IsIncomplete()) {
        buffer.reset();
        return true;
    }
    return false;
}

AcquisitionStatistics AcquisitionEngine::AcquisitionStepTrackFrame(const std::unique_ptr<ReQueuingBuffer>& buffer) {
    const std::shared_ptr<torv::core::Buffer>& b = buffer->Buffer();
    AcquisitionStatistics frame;
    acquiredTracker.TrackFrame();
    frame.acquiredFrames = 1;
    frame.framesWithImage = b->HasImage() ? 1 : 0;
    frame.incompleteFrames = b->IsIncomplete() ? 1 : 0;
    const uint64_t frameId = b->FrameID();
    frame.frameIdGaps = frameId != lastFrameId + 1 ? 1 : 0;
    lastFrameId = frameId;
    frame.underrunFrames = dataStream->NumUnderruns();
    return frame;
}

void AcquisitionEngine::AcquisitionStepDeliverInLockedScope(std::unique_ptr<ReQueuingBuffer>& buffer,
                                                             const AcquisitionStatistics& frame) {
    std::deque<std::unique_ptr<ReQueuingBuffer>> replaced;
    {
        std::lock_guard<std::mutex> lock(outputMutex);
        framesSinceStart += frame.acquiredFrames;
        statistics.acquiredFrames += frame.acquiredFrames;
        statistics.framesWithImage += frame.framesWithImage;
        statistics.incompleteFrames += frame.incompleteFrames;
        statistics.frameIdGaps += frame.frameIdGaps;
        statistics.underrunFrames = frame.underrunFrames;
        statistics.acquiredFps = acquiredTracker.GetFps();
        if (strategy == AcquisitionStrategy::KeepNewest) {
            replaced.swap(outputQueue);
        }
        outputQueue.push_back(std::move(buffer));
        queueLength = static_cast<int32_t>(outputQueue.size());
    }
    outputCondition.notify_one();
    // Given back outside the lock: queuing is an SDK call the consumer need not wait for.
}

}  // namespace torv_common
