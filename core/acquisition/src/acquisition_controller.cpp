#include "libkelvane/acquisition/acquisition_controller.h"

#include "libkelvane/acquisition/data_collectors.h"
#include "libkelvane/acquisition/image_collector.h"
#include "libkelvane/acquisition/image_processing_thread.h"
#include "libkelvane/acquisition/statistics_collector.h"

#include <libkelvane/concurrent/emit_in_own_thread.h>
#include <libkelvane/concurrent/run_in_pool.h>
#include <libkelvane/devices/device.h>
#include <libkelvane/devices/device_node_maps.h>
#include <libkelvane/devices/node_map.h>
#include <torv/core/node_map.h>
#include <torv/core/nodes/command_node.h>
#include <torv/core/nodes/enumeration_node.h>
#include <torv/core/nodes/integer_node.h>
#include <torv_call_wrappers/exceptions.h>
#include <torv_common/acquisition_engine.h>
#include <torv_common/device_queries.h>
#include <utilx/log/logging_journal.h>

#include <QJsonValue>
#include <QPoint>
#include <QThreadPool>

#include <algorithm>
#include <limits>

namespace libkelvane {

using torv::ipl::PixelFormatName;

namespace {

constexpr std::uint32_t kNumBuffers = 10;
constexpr std::uint64_t kAllFrames = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kCommandWaitMs = 500;
constexpr int kWarning = 2;
constexpr int kError = 3;

bool MatchesBySuffix(PixelFormatName format, const QString& name) {
    return QString::fromStdString(torv::ipl::ToString(format)).endsWith(name, Qt::CaseSensitive);
}

}  // namespace

const QStringList& AcquisitionController::displayOutputPixelFormats() {
    static const QStringList formats = {"Mono8",     "Mono10",    "Mono12",    "BayerGR8",  "BayerRG8",  "BayerGB8",
                                        "BayerBG8",  "BayerGR10", "BayerRG10", "BayerGB10", "BayerBG10", "BayerGR12",
                                        "BayerRG12", "BayerGB12", "BayerBG12", "RGB8",      "RGB10",     "RGB12"};
    return formats;
}

AcquisitionController::AcquisitionController(std::shared_ptr<Device> device,
                                             std::shared_ptr<AutoFeaturesManager> autoFeaturesManager,
                                             std::shared_ptr<torv::ipl::GammaCorrector> gammaCorrector, QObject* parent)
    : QObject(parent), device_(std::move(device)) {
    sourceTag_ = "[" + torv_common::getSerialNumber(device_->getModule()) + "]";
    setupGetReadyForDeletionChain();
    try {
        buildPipeline(autoFeaturesManager, gammaCorrector);
    } catch (...) {
        // No destructor runs: the engine must not keep reporting into the half-built controller.
        deletePipeline();
        throw;
    }
}

void AcquisitionController::buildPipeline(const std::shared_ptr<AutoFeaturesManager>& autoFeaturesManager,
                                          const std::shared_ptr<torv::ipl::GammaCorrector>& gammaCorrector) {
    const auto streams = device_->getDataStreamModules();
    if (streams.empty()) return;
    hasStream_ = true;
    remoteNodeMap_ = device_->getNodeMaps()->getRemoteDeviceNodeMap()->getSource();

    // A camera left acquiring by an earlier program is stopped before buffers are announced;
    // one that comes back after its link dropped (a heartbeat time-out) may also still have its
    // transport parameters locked from the lost session, so that nothing locked by them
    // (PixelFormat, the image size) could be written.
    try {
        const auto stop = remoteNodeMap_->FindNode<torv::core::nodes::CommandNode>("AcquisitionStop");
        stop->Execute();
        stop->WaitUntilDone(kCommandWaitMs);
    } catch (const torv::core::Exception&) {
    }
    try {
        const auto locked = remoteNodeMap_->FindNode<torv::core::nodes::IntegerNode>("TLParamsLocked");
        if (locked->Value(torv::core::nodes::NodeCacheUsePolicy::BypassCache) != 0) locked->SetValue(0);
    } catch (const torv::core::Exception&) {
    }

    engine_ = std::make_shared<torv_common::AcquisitionEngine>(streams.front(), kNumBuffers);
    engine_->SetAcquisitionStrategy(static_cast<torv_common::AcquisitionEngine::AcquisitionStrategy>(1));
    // Whoever else holds the engine may stop it after the controller is gone: the callback
    // reaches the controller only through the guard, which the destructor clears.
    engineReports_ = std::make_shared<EngineReports>();
    engineReports_->controller = this;
    engine_->RegisterCallbackAcquisitionStartStop([reports = engineReports_](bool started) {
        std::lock_guard<std::mutex> lock(reports->mutex);
        if (reports->controller) reports->controller->onEngineStartStop(started);
    });

    statisticsCollector_ = new StatisticsCollector(engine_, this);
    histogramCollector_ = new HistogramDataCollector(this);
    lineCollector_ = new LineDataCollector(this);
    imageCollector_ =
        new ImageCollector(sourceTag_, engine_, remoteNodeMap_, autoFeaturesManager, gammaCorrector, this);

    connect(this, &AcquisitionController::acquisitionChanged, imageCollector_, &ImageCollector::setActive);
    connect(imageCollector_, &ImageCollector::nextImage, this, &AcquisitionController::onNextImage);
    connect(imageCollector_, &ImageCollector::outputBayerPixelFormatAfterTransformationsChanged, this,
            utilx::ReceiveThrough(imageCollector_->infoGate(), this,
                                  &AcquisitionController::outputBayerPixelFormatAfterTransformationsChanged));
    connect(imageCollector_, &ImageCollector::dataChanged, this,
            utilx::ReceiveThrough(imageCollector_->infoGate(), this, &AcquisitionController::dataChanged));

    imageProcessingThread_ = new ImageProcessingThread(sourceTag_, histogramCollector_, lineCollector_, this);
    connect(imageProcessingThread_, &ImageProcessingThread::dataChanged, this, &AcquisitionController::dataChanged);
    connect(imageProcessingThread_, &ImageProcessingThread::imageReady, this, [this](QImage image) {
        currentImage_ = image;
        emit imageReady(image);
    });
    connect(lineCollector_, &LineDataCollector::dataChanged, this, &AcquisitionController::dataChanged);
    connect(statisticsCollector_, &StatisticsCollector::dataChanged, this, &AcquisitionController::dataChanged);

    connect(imageProcessingThread_, &ImageProcessingThread::readyForDeletion, this, [this] {
        stopWatcher_.setFuture(RunInPool(QThreadPool::globalInstance(), [this] {
            stopAcquisition();
            try {
                waitForStop();
            } catch (const std::exception& error) {
                logStopFailure(error.what());
            } catch (...) {
            }
        }));
    });
}

void AcquisitionController::setupGetReadyForDeletionChain() {
    connect(&stopWatcher_, &QFutureWatcher<void>::finished, this,
            [this] {
                readyForDeletion_ = true;
                emit readyForDeletion();
            },
            Qt::UniqueConnection);
}

AcquisitionController::~AcquisitionController() {
    stopWatcher_.waitForFinished();
    try {
        stopAcquisition();
    } catch (...) {
        // A destructor does not fail; the stop's own errors are already in the journal.
    }
    deletePipeline();
}

void AcquisitionController::deletePipeline() {
    delete imageProcessingThread_;
    imageProcessingThread_ = nullptr;
    delete imageCollector_;
    imageCollector_ = nullptr;
    delete lineCollector_;
    lineCollector_ = nullptr;
    delete histogramCollector_;
    histogramCollector_ = nullptr;
    delete statisticsCollector_;
    statisticsCollector_ = nullptr;
    if (engineReports_) {
        std::lock_guard<std::mutex> lock(engineReports_->mutex);
        engineReports_->controller = nullptr;
    }
    engine_.reset();
}

bool AcquisitionController::queryRunning(bool& running, std::string& error) const {
    try {
        running = engine_->IsRunning();
        return true;
    } catch (const std::exception& failure) {
        error = failure.what();
    } catch (...) {
        error = "unknown error";
    }
    return false;
}

bool AcquisitionController::runningForStart() const {
    bool running = false;
    std::string error;
    if (queryRunning(running, error)) return running;
    logStartFailure(error);
    return true;  // nothing is started on a stream whose state is unknown
}

bool AcquisitionController::runningForStop() const {
    bool running = false;
    std::string error;
    if (queryRunning(running, error)) return running;
    logStopFailure(error);
    return true;  // the engine stops what it can and guards its own steps
}

void AcquisitionController::logStartFailure(const std::string& what) const {
    log(sourceTag_ + " AcquisitionStart", "Couldn't start acquisition: " + what, kError);
}

void AcquisitionController::logStopFailure(const std::string& what) const {
    log(sourceTag_ + " AcquisitionStop", "Couldn't stop acquisition: " + what, kError);
}

void AcquisitionController::log(const std::string& category, const std::string& message, int level) const {
    utilx::log::LoggingJournal::Instance().Log(message, category, "", "", static_cast<utilx::log::Level>(level),
                                               utilx::StatusCode::Success);
}

void AcquisitionController::onEngineStartStop(bool started) {
    {
        std::lock_guard<std::mutex> lock(reportMutex_);
        if (mutexOwner_ == std::this_thread::get_id()) {
            pendingReports_.push_back(started);
            return;
        }
    }
    reportAcquisition(started);
}

void AcquisitionController::reportAcquisition(bool started) {
    EmitInOwnThread(this, [this, started] { emit acquisitionChanged(started); });
}

void AcquisitionController::underMutex(const std::function<void()>& fn) {
    std::vector<bool> reports;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        {
            std::lock_guard<std::mutex> owner(reportMutex_);
            mutexOwner_ = std::this_thread::get_id();
        }
        struct ReleaseOwner {
            AcquisitionController* controller;
            std::vector<bool>& reports;
            ~ReleaseOwner() {
                std::lock_guard<std::mutex> owner(controller->reportMutex_);
                controller->mutexOwner_ = std::thread::id();
                reports.swap(controller->pendingReports_);
            }
        } releaseOwner{this, reports};
        fn();
    }
    for (const bool started : reports) reportAcquisition(started);
}

bool AcquisitionController::isAcquisitionRunning() const { return engine_ && engine_->IsRunning(); }

void AcquisitionController::startAcquisition() {
    if (deletionRequested_ || !engine_ || runningForStart()) return;
    underMutex([this] {
        if (runningForStart()) return;
        startEngine();
    });
}

void AcquisitionController::startEngine() {
    try {
        engine_->StartAcquisition(kAllFrames);
    } catch (const std::exception& error) {
        logStartFailure(error.what());
    }
}

void AcquisitionController::stopEngine() {
    // Buffers queued towards the GUI thread cannot come back while the stop waits for them there.
    if (imageCollector_) imageCollector_->releaseBuffersInTransit();
    engine_->StopAcquisition();
}

void AcquisitionController::stopAcquisition() {
    if (!engine_) return;
    {
        // Nothing may run because a write has paused acquisition: the stop is counted all the
        // same, so that the write does not start it again. Seeing the engine stopped and counting
        // happen under one lock, so a restart cannot slip in between.
        std::lock_guard<std::mutex> lock(stopCountMutex_);
        if (!runningForStop()) {
            ++stopRequests_;
            return;
        }
    }
    underMutex([this] {
        {
            std::lock_guard<std::mutex> lock(stopCountMutex_);
            ++stopRequests_;
        }
        if (!runningForStop()) return;
        stopEngineLogged();
    });
}

void AcquisitionController::stopEngineLogged() {
    try {
        stopEngine();
    } catch (const std::exception& error) {
        logStopFailure(error.what());
    }
}

void AcquisitionController::waitForStop() {
    if (!engine_) return;
    underMutex([this] { stopEngine(); });
}

std::uint64_t AcquisitionController::pauseAcquisition() {
    if (!engine_) return 0;
    std::uint64_t ticket = 0;
    underMutex([this, &ticket] {
        {
            std::lock_guard<std::mutex> lock(stopCountMutex_);
            bool running = false;
            std::string error;
            if (!queryRunning(running, error)) {
                // Stopped all the same, but never restarted: whether it ran is unknown.
                logStopFailure(error);
                ++stopRequests_;
            } else if (!running) {
                return;
            } else {
                ticket = ++stopRequests_;
            }
        }
        stopEngineLogged();
    });
    return ticket;
}

void AcquisitionController::resumeAcquisition(std::uint64_t ticket) {
    if (ticket == 0 || deletionRequested_ || !engine_) return;
    underMutex([this, ticket] {
        // Held while starting: a stop that finds nothing running counts only before the check
        // here or after the start, never in between.
        std::lock_guard<std::mutex> lock(stopCountMutex_);
        if (stopRequests_ != ticket || runningForStart()) return;
        startEngine();
    });
}

bool AcquisitionController::hasStream() const { return hasStream_; }

std::shared_ptr<Device> AcquisitionController::getDevice() const { return device_; }

std::shared_ptr<torv_common::AcquisitionEngine> AcquisitionController::getCaptureEngine() const { return engine_; }

void AcquisitionController::getReadyForDeletion() {
    deletionRequested_ = true;
    if (hasStream_) {
        imageProcessingThread_->getReadyForDeletion();
    } else {
        readyForDeletion_ = true;
        emit readyForDeletion();
    }
}

bool AcquisitionController::isReadyForDeletion() const { return readyForDeletion_; }

void AcquisitionController::setDisplayFrames(bool display) {
    if (!statisticsCollector_) return;
    statisticsCollector_->setDisplayFrames(display);
    if (!display) emit imageReady(QImage());
}

bool AcquisitionController::getDisplayFrames() const {
    return statisticsCollector_ && statisticsCollector_->displayFrames();
}

void AcquisitionController::setFps(int fps) {
    if (imageCollector_) imageCollector_->setFps(fps);
}

int AcquisitionController::getFps() const { return imageCollector_ ? imageCollector_->getFps() : 0; }

void AcquisitionController::setRotation(int degrees) {
    if (imageCollector_) imageCollector_->setRotation(degrees);
}

int AcquisitionController::getRotation() const { return imageCollector_ ? imageCollector_->getRotation() : 0; }

void AcquisitionController::setMirrorLeftRight(bool mirror) {
    if (imageCollector_) imageCollector_->setMirrorLeftRight(mirror);
}

bool AcquisitionController::getMirrorLeftRight() const {
    return imageCollector_ && imageCollector_->getMirrorLeftRight();
}

void AcquisitionController::setMirrorUpDown(bool mirror) {
    if (imageCollector_) imageCollector_->setMirrorUpDown(mirror);
}

bool AcquisitionController::getMirrorUpDown() const { return imageCollector_ && imageCollector_->getMirrorUpDown(); }

QImage AcquisitionController::getCurrentImage() { return currentImage_; }

QString AcquisitionController::getInputPixelFormat() const {
    std::lock_guard<std::mutex> lock(formatMutex_);
    return inputPixelFormat_;
}

QStringList AcquisitionController::getOutputPixelFormats() const { return getOutputPixelFormats(getInputPixelFormat()); }

QStringList AcquisitionController::getOutputPixelFormats(const QString& inputName) const {
    QStringList names;
    if (!engine_) return names;
    for (const PixelFormatName format : supportedOutputPixelFormats(inputName)) {
        names.append(QString::fromStdString(torv::ipl::ToString(format)));
    }
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

std::vector<PixelFormatName> AcquisitionController::supportedInputPixelFormats() const {
    std::vector<PixelFormatName> formats;
    if (!remoteNodeMap_) return formats;
    try {
        const auto pixelFormat = remoteNodeMap_->FindNode<torv::core::nodes::EnumerationNode>("PixelFormat");
        for (const auto& entry : pixelFormat->Entries()) {
            formats.push_back(static_cast<PixelFormatName>(entry->Value()));
        }
    } catch (const torv::core::Exception&) {
        // The list ends where reading failed.
    }
    return formats;
}

std::vector<PixelFormatName> AcquisitionController::supportedOutputPixelFormats(const QString& inputName) const {
    std::vector<PixelFormatName> outputs;
    if (!imageCollector_) return outputs;
    const auto inputs = supportedInputPixelFormats();
    const auto input = std::find_if(inputs.begin(), inputs.end(),
                                    [&](PixelFormatName format) { return MatchesBySuffix(format, inputName); });
    if (input == inputs.end()) return outputs;
    for (const PixelFormatName format : imageCollector_->getSupportedOutputPixelFormats(*input)) {
        if (displayOutputPixelFormats().contains(QString::fromStdString(torv::ipl::ToString(format)))) {
            outputs.push_back(format);
        }
    }
    return outputs;
}

void AcquisitionController::setInputPixelFormat(QString newPixelFormat) {
    if (!engine_) return;
    PixelFormatName chosen = PixelFormatName::Invalid;
    bool changed = false;
    underMutex([&] {
        if (newPixelFormat == getInputPixelFormat()) return;
        bool running = false;
        std::string error;
        if (!queryRunning(running, error)) {
            log(sourceTag_, "-> [PixelFormat] Couldn't set value '" + newPixelFormat.toStdString() + "': " + error,
                kWarning);
            return;
        }
        if (running) {
            log(sourceTag_, "Can't change PixelFormat while Acquisition is running.", kError);
            return;
        }
        try {
            const auto inputs = supportedInputPixelFormats();
            const auto input = std::find_if(inputs.begin(), inputs.end(), [&](PixelFormatName format) {
                return MatchesBySuffix(format, newPixelFormat);
            });
            if (input == inputs.end()) return;
            chosen = *input;
            remoteNodeMap_->FindNode<torv::core::nodes::EnumerationNode>("PixelFormat")
                ->SetCurrentEntry(static_cast<std::int64_t>(chosen));
            {
                std::lock_guard<std::mutex> lock(formatMutex_);
                inputPixelFormat_ = newPixelFormat;
            }
            changed = true;
        } catch (const std::exception& error) {
            log(sourceTag_,
                "-> [PixelFormat] Couldn't set value '" + torv::ipl::ToString(chosen) + "': " + error.what(), kWarning);
            // The images still come in the format the camera has: the pipeline follows it.
            changed = followCameraPixelFormat(chosen);
        }
    });
    if (!changed) return;
    // The views hear of the new formats only once the mutex is free again.
    try {
        updateOutputPixelFormat();
        imageCollector_->setInputPixelFormat(chosen);
    } catch (const std::exception& error) {
        log(sourceTag_, "-> [PixelFormat] Couldn't set value '" + torv::ipl::ToString(chosen) + "': " + error.what(),
            kWarning);
    }
}

bool AcquisitionController::followCameraPixelFormat(PixelFormatName& format) {
    try {
        const auto current = remoteNodeMap_->FindNode<torv::core::nodes::EnumerationNode>("PixelFormat")
                                 ->CurrentEntry(torv::core::nodes::NodeCacheUsePolicy::BypassCache);
        const auto reported = static_cast<PixelFormatName>(current->Value());
        const auto inputs = supportedInputPixelFormats();
        if (std::find(inputs.begin(), inputs.end(), reported) == inputs.end()) return false;
        const QString name = QString::fromStdString(torv::ipl::ToString(reported));
        {
            std::lock_guard<std::mutex> lock(formatMutex_);
            if (inputPixelFormat_ == name) return false;
            inputPixelFormat_ = name;
        }
        format = reported;
        return true;
    } catch (const std::exception&) {
        return false;  // the camera cannot say either: the formats stay as they were
    }
}

void AcquisitionController::updateOutputPixelFormat() {
    const QStringList names = getOutputPixelFormats(getInputPixelFormat());
    emit outputPixelFormatsChanged(names);
    if (names.isEmpty()) {
        log(sourceTag_, "No OutputPixelFormats found.", kError);
        return;
    }
    const QString current = getCurrentOutputPixelFormat();
    QString choice = names.first();
    if (current == "Invalid" && names.contains("RGB8")) {
        choice = "RGB8";
    } else if (names.contains(current)) {
        choice = current;
    }
    setOutputPixelFormat(choice);
}

void AcquisitionController::setOutputPixelFormat(const QString& name) {
    if (!engine_) return;
    const auto outputs = supportedOutputPixelFormats(getInputPixelFormat());
    const auto output =
        std::find_if(outputs.begin(), outputs.end(), [&](PixelFormatName format) { return MatchesBySuffix(format, name); });
    if (output == outputs.end()) return;
    {
        std::lock_guard<std::mutex> lock(formatMutex_);
        lastOutputPixelFormat_ = getCurrentOutputPixelFormat();
    }
    imageCollector_->setOutputPixelFormat(*output);
    emit outputPixelFormatChanged(name);
}

QString AcquisitionController::getCurrentOutputPixelFormat() const {
    if (!imageCollector_) return QString();
    return QString::fromStdString(torv::ipl::ToString(imageCollector_->getOutputPixelFormat()));
}

QString AcquisitionController::getCurrentOutputPixelFormatAfterTransformations() const {
    if (!imageCollector_) return QString();
    return QString::fromStdString(torv::ipl::ToString(imageCollector_->getOutputPixelFormatAfterTransformations()));
}

QString AcquisitionController::getLastOutputPixelFormat() const {
    std::lock_guard<std::mutex> lock(formatMutex_);
    return lastOutputPixelFormat_;
}

void AcquisitionController::onDataChanged(QJsonObject json) {
    if (!histogramCollector_ || !lineCollector_ || !statisticsCollector_) return;
    try {
        if (json.contains("collectHistogramData")) {
            histogramCollector_->setCollectHistogramData(json.value("collectHistogramData").toBool(false));
        } else if (json.contains("collectHorizontalLineData")) {
            lineCollector_->setCollectHorizontalLineData(json.value("collectHorizontalLineData").toBool(false));
        } else if (json.contains("collectVerticalLineData")) {
            lineCollector_->setCollectVerticalLineData(json.value("collectVerticalLineData").toBool(false));
        } else if (json.contains("mousePos")) {
            const QJsonObject position = json.value("mousePos").toObject();
            lineCollector_->setLineDataPoint(QPoint(position.value("x").toInt(0), position.value("y").toInt(0)));
        } else if (json.contains("clearStatistics")) {
            statisticsCollector_->clearStatistics();
        }
    } catch (const std::exception& error) {
        log(sourceTag_, "An error occured: " + std::string(error.what()), kError);
    }
}

void AcquisitionController::onNextImage(std::shared_ptr<torv::ipl::Image> image) {
    try {
        statisticsCollector_->updateStatistics();
        if (statisticsCollector_->displayFrames()) imageProcessingThread_->process(image);
    } catch (const std::exception& error) {
        log(sourceTag_, "An error occured: " + std::string(error.what()), kError);
    }
}

}  // namespace libkelvane
