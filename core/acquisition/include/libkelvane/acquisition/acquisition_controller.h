#pragma once
// A camera's acquisition control and the owner of its image pipeline: the acquisition engine,
// the statistics, histogram and line collectors, the image collector and the image processing
// thread, built on the device's first data stream. Views reach the pipeline through it: start
// and stop, input and output pixel formats, display rate, mirrors and rotation, the last
// displayed image and the pipeline's JSON messages in both directions.

#include <torv/ipl/gamma_corrector.h>
#include <torv/ipl/pixel_format.h>

#include <QFutureWatcher>
#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libkelvane/concurrent/run_in_pool.h"

class AutoFeaturesManager;

namespace torv_common {
class AcquisitionEngine;
}

namespace torv::ipl {
class Image;
}

namespace torv::core {
class NodeMap;
}

namespace libkelvane {

class Device;
class HistogramDataCollector;
class ImageCollector;
class ImageProcessingThread;
class LineDataCollector;
class StatisticsCollector;

class AcquisitionController : public QObject {
    Q_OBJECT
public:
    // The output formats the display may use; every other conversion target stays hidden.
    static const QStringList& displayOutputPixelFormats();

    AcquisitionController(std::shared_ptr<Device> device, std::shared_ptr<AutoFeaturesManager> autoFeaturesManager,
                          std::shared_ptr<torv::ipl::GammaCorrector> gammaCorrector, QObject* parent = nullptr);
    // Stops a running acquisition and deletes the pipeline in reverse order.
    ~AcquisitionController() override;

    // These may be called from any thread; starting and stopping are serialised.
    bool isAcquisitionRunning() const;
    void startAcquisition();
    void stopAcquisition();
    // The engine's stop without any check; its exceptions (a time-out) reach the caller.
    void waitForStop();
    // For a write the camera refuses while it acquires: stops a running acquisition and returns
    // a ticket for resumeAcquisition(), 0 when nothing ran. A stop asked for anywhere after the
    // pause voids the ticket, so the restart after the write never undoes someone else's stop.
    std::uint64_t pauseAcquisition();
    // Starts acquisition again after a pause, unless the ticket is 0 or void, acquisition runs
    // already, or the controller is being deleted.
    void resumeAcquisition(std::uint64_t ticket);

    bool hasStream() const;
    std::shared_ptr<Device> getDevice() const;
    std::shared_ptr<torv_common::AcquisitionEngine> getCaptureEngine() const;

    // Two-phase deletion: stops, waits for the running work and ends with readyForDeletion.
    void getReadyForDeletion();
    void startGetReadyForDeletionChain() { getReadyForDeletion(); }
    void setupGetReadyForDeletionChain();
    bool isReadyForDeletion() const;

    void setDisplayFrames(bool display);
    bool getDisplayFrames() const;
    void setFps(int fps);
    int getFps() const;
    // 0, 90, 180 or 270; another angle throws std::runtime_error "Invalid rotation angle %1".
    void setRotation(int degrees);
    int getRotation() const;
    void setMirrorLeftRight(bool mirror);
    bool getMirrorLeftRight() const;
    void setMirrorUpDown(bool mirror);
    bool getMirrorUpDown() const;
    QImage getCurrentImage();

    // Names match formats by suffix: the first format whose name ends with the given name.
    QString getInputPixelFormat() const;
    QStringList getOutputPixelFormats() const;
    QStringList getOutputPixelFormats(const QString& inputName) const;
    std::vector<torv::ipl::PixelFormatName> supportedInputPixelFormats() const;
    std::vector<torv::ipl::PixelFormatName> supportedOutputPixelFormats(const QString& inputName) const;
    void updateOutputPixelFormat();
    void setOutputPixelFormat(const QString& name);
    QString getCurrentOutputPixelFormat() const;
    QString getCurrentOutputPixelFormatAfterTransformations() const;
    QString getLastOutputPixelFormat() const;

public slots:
    // Commands of the views, by their first known key: "collectHistogramData",
    // "collectHorizontalLineData", "collectVerticalLineData", "mousePos", "clearStatistics".
    void onDataChanged(QJsonObject json);
    // Refused while acquisition runs; the camera's "PixelFormat" follows.
    void setInputPixelFormat(QString newPixelFormat);

signals:
    void imageReady(QImage image);
    void acquisitionChanged(bool started);
    void dataChanged(QJsonObject json);
    void readyForDeletion();
    void outputPixelFormatsChanged(QStringList newFormats);
    void outputPixelFormatChanged(QString newFormat);
    void outputBayerPixelFormatAfterTransformationsChanged(QString newFormat);

private slots:
    void onNextImage(std::shared_ptr<torv::ipl::Image> image);

private:
    // Runs fn under the start/stop mutex and announces the engine's start and stop reports only
    // after the mutex is released, so that no receiver runs while it is held.
    void underMutex(const std::function<void()>& fn);
    void onEngineStartStop(bool started);
    // Emits acquisitionChanged in this object's thread, whichever thread reports.
    void reportAcquisition(bool started);
    void startEngine();
    void stopEngine();
    void stopEngineLogged();
    // Builds the pipeline on the first data stream; the constructor's part after the source tag.
    void buildPipeline(const std::shared_ptr<AutoFeaturesManager>& autoFeaturesManager,
                       const std::shared_ptr<torv::ipl::GammaCorrector>& gammaCorrector);
    // Deletes whatever of the pipeline exists, in reverse order of building, and cuts the
    // engine's reports off from this controller before the engine goes.
    void deletePipeline();
    // The stream's "is grabbing" query fails on a lost device: false then, with the reason.
    bool queryRunning(bool& running, std::string& error) const;
    // After a refused PixelFormat write: takes the format the camera reports as the input
    // format, unless it is that already; format receives it. Under the mutex.
    bool followCameraPixelFormat(torv::ipl::PixelFormatName& format);
    // The engine's state for a start (a failed query is logged and counts as running) and for a
    // stop (logged, and counts as running so that the stop goes ahead).
    bool runningForStart() const;
    bool runningForStop() const;
    void logStartFailure(const std::string& what) const;
    void logStopFailure(const std::string& what) const;
    void log(const std::string& category, const std::string& message, int level) const;

    struct EngineReports {
        std::mutex mutex;
        AcquisitionController* controller = nullptr;
    };

    std::shared_ptr<Device> device_;
    std::string sourceTag_;
    std::shared_ptr<torv_common::AcquisitionEngine> engine_;
    std::shared_ptr<EngineReports> engineReports_;
    StatisticsCollector* statisticsCollector_ = nullptr;
    HistogramDataCollector* histogramCollector_ = nullptr;
    LineDataCollector* lineCollector_ = nullptr;
    ImageCollector* imageCollector_ = nullptr;
    ImageProcessingThread* imageProcessingThread_ = nullptr;
    std::shared_ptr<torv::core::NodeMap> remoteNodeMap_;
    // The format names are also used by pool threads (the write queue).
    mutable std::mutex formatMutex_;
    QString lastOutputPixelFormat_;
    QString inputPixelFormat_;
    QImage currentImage_;
    std::atomic<bool> deletionRequested_{false};
    bool readyForDeletion_ = false;
    TaskWatcher<void> stopWatcher_;
    bool hasStream_ = false;

    std::mutex mutex_;
    // The thread holding mutex_, and the engine reports made meanwhile (guarded by reportMutex_).
    std::mutex reportMutex_;
    std::thread::id mutexOwner_;
    std::vector<bool> pendingReports_;
    // Counts the stops asked for; a pause's ticket is the count its own stop reached. Taken
    // after mutex_ where both are held.
    std::mutex stopCountMutex_;
    std::uint64_t stopRequests_ = 0;
};

}  // namespace libkelvane
