#include "libkelvane/acquisition/image_collector.h"

#include <QThread>

#include "libkelvane/acquisition/pixel_format_helpers.h"
#include "libkelvane/concurrent/thread_end.h"

#include <host_auto/auto_features_manager.h>
#include <torv/buffer_to.h>
#include <torv/core/buffer.h>
#include <torv/core/node_map.h>
#include <torv/core/nodes/integer_node.h>
#include <torv_call_wrappers/exceptions.h>
#include <torv_common/acquisition_engine.h>
#include <torv_common/acquisition_statistics.h>
#include <utilx/log/logging_journal.h>

#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace libkelvane {

using torv::ipl::PixelFormatName;

namespace {

constexpr std::uint64_t kNextBufferTimeoutMs = 10;
// Frames taken and not yet delivered (on their way, converting or waiting for an older one).
// When conversions fall behind the display rate, ticks take nothing: the engine keeps the
// newest buffer meanwhile, and neither camera buffers nor converted images pile up. Each
// holds a full display image, besides the one being shown and the one on its way to the
// window; two still convert side by side.
constexpr int kMaxFramesInFlight = 2;
constexpr std::int32_t kLeaderStatusInfo = 1000;
constexpr std::int32_t kTrailerStatusInfo = 1001;
constexpr std::int32_t kUInt16InfoType = 4;

std::uint32_t ReadInteger(const std::shared_ptr<torv::core::NodeMap>& nodeMap, const char* name) {
    return static_cast<std::uint32_t>(
        nodeMap->FindNode<torv::core::nodes::IntegerNode>(name)->Value(torv::core::nodes::NodeCacheUsePolicy::UseCache));
}

void RegisterCollectorMetaTypes() {
    registerPipelineMetaTypes();
    if (!QMetaType::isRegistered(QMetaType::type("std::shared_ptr<torv_common::ReQueuingBuffer>"))) {
        qRegisterMetaType<std::shared_ptr<torv_common::ReQueuingBuffer>>(
            "std::shared_ptr<torv_common::ReQueuingBuffer>");
    }
}

}  // namespace

BufferHandlingSignalProvider::BufferHandlingSignalProvider() { RegisterCollectorMetaTypes(); }

ImageCollector::ImageCollector(const std::string& sourceTag,
                               const std::shared_ptr<torv_common::AcquisitionEngine>& engine,
                               const std::shared_ptr<torv::core::NodeMap>& remoteNodeMap,
                               const std::shared_ptr<AutoFeaturesManager>& autoFeaturesManager,
                               const std::shared_ptr<torv::ipl::GammaCorrector>& gammaCorrector, QObject* parent)
    : QObject(parent),
      sourceTag_(sourceTag),
      engine_(engine),
      remoteNodeMap_(remoteNodeMap),
      autoFeaturesManager_(autoFeaturesManager),
      gammaCorrector_(gammaCorrector),
      converter_(std::make_unique<torv::ipl::ImageConverter>()),
      transformer_(std::make_unique<torv::ipl::ImageTransformer>()),
      displayTimer_(new QTimer(this)),
      callbackGuard_(std::make_shared<CallbackGuard>()) {
    displayTimer_->setTimerType(Qt::PreciseTimer);
    displayTimer_->setInterval(qRound(1000.0 / fps_));
    inTransit_.reserve(16);

    width_ = ReadInteger(remoteNodeMap_, "Width");
    widthChanged_ = true;
    height_ = ReadInteger(remoteNodeMap_, "Height");
    heightChanged_ = true;
    checkTransformationsChangeImageInfo();

    // The SDK calls back on threads of its own and the node map may outlive the collector: the
    // callbacks reach it only through the guard, which the destructor clears under its mutex.
    callbackGuard_->collector = this;
    const std::weak_ptr<CallbackGuard> guard = callbackGuard_;
    auto sizeCallback = [guard](bool width) {
        return [guard, width](const std::shared_ptr<torv::core::nodes::Node>& node) {
            const auto held = guard.lock();
            if (!held) return;
            std::lock_guard<std::mutex> lock(held->mutex);
            ImageCollector* collector = held->collector;
            if (!collector) return;
            if (width) {
                collector->onSizeChanged(node, collector->width_, collector->widthChanged_);
            } else {
                collector->onSizeChanged(node, collector->height_, collector->heightChanged_);
            }
        };
    };
    widthNode_ = remoteNodeMap_->FindNode("Width");
    heightNode_ = remoteNodeMap_->FindNode("Height");
    widthCallback_ = widthNode_->RegisterChangedCallback(sizeCallback(true));
    heightCallback_ = heightNode_->RegisterChangedCallback(sizeCallback(false));

    auto* worker = new Worker;
    worker->moveToThread(&workerThread_);
    connect(&workerThread_, &QThread::started, worker, [this] { MarkHandOverAtThreadEnd(&workerThread_); },
            Qt::DirectConnection);
    connect(&workerThread_, &QThread::finished, worker, &QObject::deleteLater);
    connect(&signalProvider_, &BufferHandlingSignalProvider::bufferAcquireRequested, worker,
            [this, worker](const std::function<void()>& acquire) {
                acquireGate_.receive();
                worker->doWork(acquire);
            });
    workerThread_.start(QThread::InheritPriority);

    connect(displayTimer_, &QTimer::timeout, this, &ImageCollector::requestBufferOnTimer);
    connect(&signalProvider_, &BufferHandlingSignalProvider::bufferAcquired, this, &ImageCollector::onBufferAcquired);
    connect(&signalProvider_, &BufferHandlingSignalProvider::bufferProcessed, this,
            &ImageCollector::onBufferProcessed);
    RegisterCollectorMetaTypes();
}

ImageCollector::~ImageCollector() {
    // First the size callbacks: a running one finishes before the guard is cleared.
    {
        std::lock_guard<std::mutex> lock(callbackGuard_->mutex);
        callbackGuard_->collector = nullptr;
    }
    try {
        widthNode_->UnregisterChangedCallback(widthCallback_);
    } catch (...) {
    }
    try {
        heightNode_->UnregisterChangedCallback(heightCallback_);
    } catch (...) {
    }
    displayTimer_->stop();
    workerThread_.quit();
    workerThread_.wait();
    utilx::MarkTakenOver(&workerThread_);
    threadPool_.waitForDone();
    endFailureRun();
    // Buffers still on their way go back with the list.
    std::lock_guard<std::mutex> lock(transitMutex_);
    inTransit_.clear();
}

void ImageCollector::log(const std::string& message, int level) const {
    utilx::log::LoggingJournal::Instance().Log(message, sourceTag_, "", "", static_cast<utilx::log::Level>(level),
                                               utilx::StatusCode::Success);
}

void ImageCollector::logFrameFailure(const std::string& message) {
    std::string ended;
    std::uint64_t repeats = 0;
    {
        std::lock_guard<std::mutex> lock(failureMutex_);
        if (message == lastFailure_) {
            ++failureRepeats_;
            return;
        }
        ended = std::exchange(lastFailure_, message);
        repeats = std::exchange(failureRepeats_, 0);
    }
    logRepeats(ended, repeats);
    log(message, 3);
}

void ImageCollector::endFailureRun() {
    std::string ended;
    std::uint64_t repeats = 0;
    {
        std::lock_guard<std::mutex> lock(failureMutex_);
        ended.swap(lastFailure_);
        repeats = std::exchange(failureRepeats_, 0);
    }
    logRepeats(ended, repeats);
}

void ImageCollector::logRepeats(const std::string& failure, std::uint64_t repeats) const {
    if (repeats == 0) return;
    log(failure + " (" + std::to_string(repeats) + (repeats == 1 ? " more time)" : " more times)"), 3);
}

void ImageCollector::setFps(int fps) {
    fps_ = std::max(1, fps);
    displayTimer_->setInterval(qRound(1000.0 / fps_));
}

int ImageCollector::getFps() const { return fps_; }

int ImageCollector::timerInterval() const { return displayTimer_->interval(); }

void ImageCollector::setActive(bool active) {
    if (active) {
        tasks_.clear();
        framesWaiting_ = 0;
        {
            std::lock_guard<std::mutex> lock(transitMutex_);
            acceptingBuffers_ = true;
        }
        displayTimer_->start();
    } else {
        displayTimer_->stop();
        releaseBuffersInTransit();
        endFailureRun();
    }
}

void ImageCollector::releaseBuffersInTransit() {
    std::vector<std::shared_ptr<torv_common::ReQueuingBuffer>> released;
    {
        std::lock_guard<std::mutex> lock(transitMutex_);
        acceptingBuffers_ = false;
        released.swap(inTransit_);
        inTransit_.reserve(16);
        framesInFlight_ -= static_cast<int>(released.size());
    }
    for (const auto& buffer : released) {
        try {
            buffer->Requeue();
        } catch (const std::exception& error) {
            log("Couldn't acquire next image: " + std::string(error.what()), 3);
        }
    }
}

void ImageCollector::handOver(std::shared_ptr<torv_common::ReQueuingBuffer> buffer) {
    std::lock_guard<std::mutex> lock(transitMutex_);
    if (!acceptingBuffers_) return;  // goes back to the stream with the last reference
    inTransit_.push_back(buffer);
    ++framesInFlight_;
    emit signalProvider_.bufferAcquired(std::move(buffer));
}

bool ImageCollector::takeFromTransit(const std::shared_ptr<torv_common::ReQueuingBuffer>& buffer) {
    std::lock_guard<std::mutex> lock(transitMutex_);
    const auto found = std::find(inTransit_.begin(), inTransit_.end(), buffer);
    if (found == inTransit_.end()) return false;
    inTransit_.erase(found);
    return true;
}

void ImageCollector::setInputPixelFormat(PixelFormatName format) {
    if (inputPixelFormat_.exchange(format) == format) return;
    inputPixelFormatChanged_ = true;
    checkTransformationsChangeImageInfo();
}

PixelFormatName ImageCollector::getInputPixelFormat() const { return inputPixelFormat_; }

std::vector<PixelFormatName> ImageCollector::getSupportedOutputPixelFormats(PixelFormatName input) const {
    std::shared_lock<std::shared_mutex> lock(transformLock_);
    return converter_->SupportedOutputPixelFormatNames(input);
}

void ImageCollector::setOutputPixelFormat(PixelFormatName format) {
    const PixelFormatName previous = outputPixelFormat_.load();
    if (previous != format) {
        log("Output Pixelformat changed from " + torv::ipl::ToString(previous) + " to " + torv::ipl::ToString(format),
            1);
        outputPixelFormat_ = format;
        outputPixelFormatChanged_ = true;
        recreate_ = true;
    }
    checkTransformationsChangeImageInfo();
}

PixelFormatName ImageCollector::getOutputPixelFormat() const { return outputPixelFormat_; }

PixelFormatName ImageCollector::getOutputPixelFormatAfterTransformations() const { return imageInfoPixelFormat_; }

void ImageCollector::setMirrorLeftRight(bool mirror) {
    if (mirrorLeftRight_.exchange(mirror) != mirror) {
        mirrorLeftRightChanged_ = true;
        recreate_ = true;
    }
    checkTransformationsChangeImageInfo();
}

bool ImageCollector::getMirrorLeftRight() const { return mirrorLeftRight_; }

void ImageCollector::setMirrorUpDown(bool mirror) {
    if (mirrorUpDown_.exchange(mirror) != mirror) {
        mirrorUpDownChanged_ = true;
        recreate_ = true;
    }
    checkTransformationsChangeImageInfo();
}

bool ImageCollector::getMirrorUpDown() const { return mirrorUpDown_; }

void ImageCollector::setRotation(int degrees) {
    if (degrees != 0 && degrees != 90 && degrees != 180 && degrees != 270) {
        throw std::runtime_error("Invalid rotation angle " + std::to_string(degrees));
    }
    if (rotation_.exchange(degrees) != degrees) {
        rotationChanged_ = true;
        recreate_ = true;
    }
    checkTransformationsChangeImageInfo();
}

int ImageCollector::getRotation() const { return rotation_; }

void ImageCollector::applyTransformations(torv::ipl::Image& image) {
    const bool leftRight = mirrorLeftRight_;
    const bool upDown = mirrorUpDown_;
    const int rotation = rotation_;
    if (!leftRight && !upDown && rotation == 0) return;
    std::shared_lock<std::shared_mutex> lock(transformLock_);
    if (leftRight && upDown) {
        transformer_->MirrorUpDownLeftRightInPlace(image);
    } else if (leftRight) {
        transformer_->MirrorLeftRightInPlace(image);
    } else if (upDown) {
        transformer_->MirrorUpDownInPlace(image);
    }
    if (rotation != 0) {
        transformer_->RotateInPlace(image, static_cast<torv::ipl::ImageTransformer::RotationAngle>(rotation));
    }
}

void ImageCollector::updateImageInfo(PixelFormatName format, unsigned width, unsigned height) {
    if (imageInfoPixelFormat_ == format && imageInfoWidth_ == width && imageInfoHeight_ == height) return;
    imageInfoPixelFormat_ = format;
    imageInfoWidth_ = width;
    imageInfoHeight_ = height;
    sendImageInfoNotification(format, width, height);
}

void ImageCollector::sendImageInfoNotification(PixelFormatName format, unsigned width, unsigned height) {
    QJsonObject info;
    info.insert("pixelFormat", QString::fromStdString(torv::ipl::ToString(format)));
    info.insert("width", static_cast<qint64>(width));
    info.insert("height", static_cast<qint64>(height));
    QJsonObject message;
    message.insert("imageInfo", info);
    infoGate_.send(QThread::currentThread() != thread(), [&] { emit dataChanged(message); });
}

void ImageCollector::checkTransformationsChangeImageInfo() {
    // Every flag is consumed, so that each change is handled once even when two threads check.
    bool changed = false;
    for (std::atomic<bool>* flag : {&outputPixelFormatChanged_, &inputPixelFormatChanged_, &widthChanged_,
                                    &heightChanged_, &mirrorLeftRightChanged_, &mirrorUpDownChanged_,
                                    &rotationChanged_}) {
        changed = flag->exchange(false) || changed;
    }
    if (!changed) return;
    try {
        const PixelFormatName input = inputPixelFormat_;
        torv::ipl::Image sample(translateToUnpackedFormat(input), width_, height_);
        applyTransformations(sample);
        const std::string sampleName = torv::ipl::ToString(sample.PixelFormat());
        if (isBayerFormat(input)) {
            const QString name = QString::fromStdString(sampleName.substr(0, 7));
            infoGate_.send(QThread::currentThread() != thread(),
                           [&] { emit outputBayerPixelFormatAfterTransformationsChanged(name); });
        }
        const unsigned width = sample.Width();
        const unsigned height = sample.Height();
        const PixelFormatName output = outputPixelFormat_;
        PixelFormatName display = output;
        if (isBayerFormat(output)) {
            display = sample.PixelFormat();
            const PixelFormatName current = imageInfoPixelFormat_;
            if (isBayerFormat(current) && current != display) {
                log("Changing transformations changed display pixel format from " + torv::ipl::ToString(current) +
                        " to " + torv::ipl::ToString(display),
                    1);
            }
        }
        updateImageInfo(display, width, height);
    } catch (const std::exception& error) {
        log("Couldn't check whether enabled transformations change image information (Image information pixel "
            "format, width and height could be wrong): " +
                std::string(error.what()),
            3);
    }
}

void ImageCollector::onSizeChanged(const std::shared_ptr<torv::core::nodes::Node>& node,
                                   std::atomic<std::uint32_t>& value, std::atomic<bool>& changed) {
    try {
        const auto integer = std::dynamic_pointer_cast<torv::core::nodes::IntegerNode>(node);
        if (!integer) return;
        const auto current = static_cast<std::uint32_t>(integer->Value(torv::core::nodes::NodeCacheUsePolicy::UseCache));
        if (value.exchange(current) != current) {
            changed = true;
            recreate_ = true;
        }
        checkTransformationsChangeImageInfo();
    } catch (const std::exception& error) {
        log("Couldn't check whether enabled transformations change image information (Image information pixel "
            "format, width and height could be wrong): " +
                std::string(error.what()),
            3);
    }
}

void ImageCollector::requestBufferOnTimer() {
    acquireGate_.send(true, [this] { emit signalProvider_.bufferAcquireRequested([this] { acquireInWorkerThread(); }); });
}

void ImageCollector::recreateIfRequested() {
    if (!recreate_.exchange(false)) return;
    auto converter = std::make_unique<torv::ipl::ImageConverter>();
    auto transformer = std::make_unique<torv::ipl::ImageTransformer>();
    std::unique_lock<std::shared_mutex> lock(transformLock_);
    converter_.swap(converter);
    transformer_.swap(transformer);
}

void ImageCollector::acquireInWorkerThread() {
    try {
        recreateIfRequested();
    } catch (const std::exception& error) {
        // Nothing leaves a slot into the event loop; the old converter stays in use.
        log("Couldn't acquire next image: " + std::string(error.what()), 3);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(transitMutex_);
        if (!acceptingBuffers_) return;
    }
    if (framesInFlight_ + framesWaiting_ >= kMaxFramesInFlight) return;
    if (auto buffer = acquireBuffer()) handOver(std::move(buffer));
}

std::shared_ptr<torv_common::ReQueuingBuffer> ImageCollector::acquireBuffer() {
    try {
        std::shared_ptr<torv_common::ReQueuingBuffer> buffer = engine_->NextBuffer(kNextBufferTimeoutMs);
        if (buffer && buffer->Buffer()) logExtendedBufferInformation(buffer->Buffer());
        return buffer;
    } catch (const torv_common::AcquisitionException&) {
        const torv_common::AcquisitionStatistics statistics = engine_->GetStatistics();
        for (const std::exception_ptr& recorded : statistics.exceptions) {
            try {
                std::rethrow_exception(recorded);
            } catch (const std::exception& error) {
                log("Couldn't acquire next image: " + std::string(error.what()), 3);
            } catch (...) {
                log("Couldn't acquire next image: Unknown error!", 3);
            }
        }
        engine_->ClearStatisticsExceptions();
    } catch (const std::exception& error) {
        log("Couldn't acquire next image: " + std::string(error.what()), 3);
    }
    return nullptr;
}

void ImageCollector::logExtendedBufferInformation(const std::shared_ptr<torv::core::Buffer>& buffer) {
    struct Check {
        std::int32_t command;
        const char* errorText;
        const char* itemName;
    };
    for (const Check& check : {Check{kLeaderStatusInfo, "Buffer Leader Error for Frame: ", "BUFFER_INFO_LEADER_STATUS"},
                               Check{kTrailerStatusInfo, "Buffer Trailer Error for Frame: ",
                                     "BUFFER_INFO_TRAILER_STATUS"}}) {
        try {
            const torv::core::BufferInformation info = buffer->Info(check.command);
            if (info.dataType != kUInt16InfoType) {
                log(std::string(check.itemName) + " has wrong datatype (" + std::to_string(info.dataType) +
                        ", expected: " + std::to_string(kUInt16InfoType) + ").",
                    2);
                continue;
            }
            std::uint16_t status = 0;
            std::memcpy(&status, info.data.data(), std::min<std::size_t>(sizeof status, info.data.size()));
            if (status != 0) {
                log(check.errorText + std::to_string(buffer->FrameID()) + " with error code: " + hexify(status), 3);
            }
        } catch (const torv::core::Exception&) {
            // The item cannot be read: this check ends silently.
        }
    }
}

void ImageCollector::onBufferAcquired(const std::shared_ptr<torv_common::ReQueuingBuffer>& buffer) {
    // A buffer no longer listed was given back, and counted out, meanwhile (the list holds no
    // null). The list's mutex, which the worker thread held while it queued the buffer, is taken
    // before the buffer is read.
    if (!takeFromTransit(buffer)) return;
    bool queued = false;
    try {
        const std::shared_ptr<torv::ipl::Image> image = bufferToImage(buffer);
        if (!image->Handle() || image->PixelFormat() == PixelFormatName::Invalid) {
            --framesInFlight_;
            return;
        }
        if (autoFeaturesManager_) {
            try {
                autoFeaturesManager_->ProcessImage(*image);
            } catch (const std::exception& error) {
                log("Couldn't run the host automatic features: " + std::string(error.what()), 3);
            }
        }
        const std::shared_ptr<TaskID> taskId = tasks_.add();
        threadPool_.start(new SimpleRunnable([this, taskId, buffer, image] { runProcessTask(taskId, buffer, image); }),
                          0);
        queued = true;
    } catch (const std::exception& error) {
        log("Couldn't acquire next image: " + std::string(error.what()), 3);
    }
    if (!queued) --framesInFlight_;
}

std::shared_ptr<torv::ipl::Image> ImageCollector::bufferToImage(
    const std::shared_ptr<torv_common::ReQueuingBuffer>& buffer) const {
    try {
        const std::shared_ptr<torv::core::Buffer>& raw = buffer->Buffer();
        if (!raw) return std::make_shared<torv::ipl::Image>();
        if (raw->HasChunks()) {
            if (raw->IsIncomplete()) return std::make_shared<torv::ipl::Image>();
            // Chunk features show this image's values; a payload of chunks only carries the
            // image as its first chunk, which the conversion finds.
            remoteNodeMap_->UpdateChunkNodes(raw);
        }
        return std::make_shared<torv::ipl::Image>(torv::BufferTo<torv::ipl::Image>(raw));
    } catch (const std::exception& error) {
        log("Couldn't acquire next image: " + std::string(error.what()), 3);
        return std::make_shared<torv::ipl::Image>();
    }
}

void ImageCollector::runProcessTask(const std::shared_ptr<TaskID>& taskId,
                                    const std::shared_ptr<torv_common::ReQueuingBuffer>& buffer,
                                    const std::shared_ptr<torv::ipl::Image>& image) {
    std::shared_ptr<torv::ipl::Image> result = processImage(buffer, image, outputPixelFormat_);
    processedGate_.send(true, [&] { emit signalProvider_.bufferProcessed(taskId, std::move(result)); });
}

std::shared_ptr<torv::ipl::Image> ImageCollector::processImage(
    const std::shared_ptr<torv_common::ReQueuingBuffer>& buffer, const std::shared_ptr<torv::ipl::Image>& image,
    PixelFormatName outputFormat) {
    std::shared_ptr<torv::ipl::Image> converted;
    try {
        {
            std::shared_lock<std::shared_mutex> lock(transformLock_);
            converted = std::make_shared<torv::ipl::Image>(converter_->Convert(*image, outputFormat));
        }
        // The camera buffer goes back before the slower steps that only need the copy.
        buffer->Requeue();
        applyTransformations(*converted);
        if (gammaCorrector_) gammaCorrector_->ProcessInPlace(*converted);
        sendImageInfoNotification(converted->PixelFormat(), converted->Width(), converted->Height());
    } catch (const std::exception& error) {
        // A wrong format fails every frame alike: the journal gets the failure once and its count.
        logFrameFailure("Couldn't acquire next image: " + std::string(error.what()));
        return converted;
    }
    endFailureRun();
    return converted;
}

void ImageCollector::onBufferProcessed(const std::shared_ptr<TaskID>& taskId,
                                       const std::shared_ptr<torv::ipl::Image>& image) {
    processedGate_.receive();
    --framesInFlight_;
    tasks_.complete(taskId, image, [this](const std::shared_ptr<torv::ipl::Image>& finished) {
        emit nextImage(finished);
    });
    framesWaiting_ = tasks_.waiting();
}

}  // namespace libkelvane
