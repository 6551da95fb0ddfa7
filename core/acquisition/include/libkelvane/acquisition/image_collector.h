#pragma once
// The display stage of one camera's acquisition pipeline. A display timer in the GUI thread
// paces it: each tick asks the collector's worker thread for the newest delivered buffer
// (waiting at most 10 ms); the GUI thread turns it into an image, shows it to the host
// automatic features and queues its conversion on the collector's own pool; the pool converts,
// gives the camera buffer back at once, mirrors, rotates and gamma-corrects; the results leave
// as nextImage in acquisition order.

#include "libkelvane/acquisition/pipeline_types.h"
#include "libkelvane/acquisition/process_task_list.h"

#include <torv/core/nodes/node.h>
#include <torv/ipl/gamma_corrector.h>
#include <torv/ipl/image.h>
#include <torv/ipl/image_converter.h>
#include <torv/ipl/image_transformer.h>
#include <torv_common/requeuing_buffer.h>
#include <utilx/hand_over.h>

#include <QJsonObject>
#include <QObject>
#include <QRunnable>
#include <QString>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

class AutoFeaturesManager;

namespace torv::core {
class Buffer;
class NodeMap;
}  // namespace torv::core

namespace torv_common {
class AcquisitionEngine;
}

Q_DECLARE_METATYPE(std::shared_ptr<torv_common::ReQueuingBuffer>)

namespace libkelvane {

// Carries the collector's hand-overs between the GUI thread, the worker thread and the pool.
class BufferHandlingSignalProvider : public QObject {
    Q_OBJECT
public:
    BufferHandlingSignalProvider();

signals:
    void bufferAcquireRequested(std::function<void(void)> acquireFunc);
    void bufferAcquired(std::shared_ptr<torv_common::ReQueuingBuffer> buffer);
    void bufferProcessed(std::shared_ptr<libkelvane::TaskID> taskId, std::shared_ptr<torv::ipl::Image> image);
};

// Runs the functions it is handed in the thread it lives in.
class Worker : public QObject {
public:
    void doWork(const std::function<void()>& fn) const { fn(); }
};

// Hands its function to a pool thread: QThreadPool's queue is not seen by ThreadSanitizer, so
// the hand-over is marked (see utilx/hand_over.h).
class SimpleRunnable : public QRunnable {
public:
    explicit SimpleRunnable(std::function<void()> function) : function_(std::move(function)) {
        setAutoDelete(true);
        utilx::MarkHandedOver(this);
    }
    void run() override {
        utilx::MarkTakenOver(this);
        function_();
    }

private:
    std::function<void()> function_;
};

class ImageCollector : public QObject {
    Q_OBJECT
public:
    // Reads "Width" and "Height" (a missing or non-integer node throws the binding's exception)
    // and starts the worker thread; the display timer stays stopped until setActive(true).
    ImageCollector(const std::string& sourceTag, const std::shared_ptr<torv_common::AcquisitionEngine>& engine,
                   const std::shared_ptr<torv::core::NodeMap>& remoteNodeMap,
                   const std::shared_ptr<AutoFeaturesManager>& autoFeaturesManager,
                   const std::shared_ptr<torv::ipl::GammaCorrector>& gammaCorrector, QObject* parent = nullptr);
    // Unregisters the size callbacks (waiting for one that runs), ends the worker thread and
    // waits for every conversion.
    ~ImageCollector() override;

    // Display rate; the timer interval is the nearest whole millisecond to 1000 / fps.
    void setFps(int fps);
    int getFps() const;
    int timerInterval() const;

    // true: forgets pending conversions, accepts buffers again and starts the timer; false:
    // stops the timer and gives back the buffers on their way to the GUI thread.
    void setActive(bool active);
    // Gives back every fetched buffer not yet taken in the GUI thread, and every buffer fetched
    // from now on, until setActive(true). Any thread; called before the engine is stopped so
    // that the stop never waits for a buffer that sits in an event queue.
    void releaseBuffersInTransit();

    void setInputPixelFormat(torv::ipl::PixelFormatName format);
    torv::ipl::PixelFormatName getInputPixelFormat() const;
    std::vector<torv::ipl::PixelFormatName> getSupportedOutputPixelFormats(torv::ipl::PixelFormatName input) const;
    void setOutputPixelFormat(torv::ipl::PixelFormatName format);
    torv::ipl::PixelFormatName getOutputPixelFormat() const;
    // The format of the delivered images after mirroring and rotation (a Bayer order may change).
    torv::ipl::PixelFormatName getOutputPixelFormatAfterTransformations() const;
    void setMirrorLeftRight(bool mirror);
    bool getMirrorLeftRight() const;
    void setMirrorUpDown(bool mirror);
    bool getMirrorUpDown() const;
    // 0, 90, 180 or 270; any other angle throws std::runtime_error "Invalid rotation angle %1".
    void setRotation(int degrees);
    int getRotation() const;

    // Any thread.
    void applyTransformations(torv::ipl::Image& image);
    void updateImageInfo(torv::ipl::PixelFormatName format, unsigned width, unsigned height);
    void sendImageInfoNotification(torv::ipl::PixelFormatName format, unsigned width, unsigned height);
    void checkTransformationsChangeImageInfo();

    // The stages, public for the pipeline's tests.
    // Worker thread: the next buffer of the engine, or nothing within 10 ms.
    std::shared_ptr<torv_common::ReQueuingBuffer> acquireBuffer();
    void logExtendedBufferInformation(const std::shared_ptr<torv::core::Buffer>& buffer);
    // GUI thread: an image over the buffer's memory; empty (pixel format 0) when there is none.
    std::shared_ptr<torv::ipl::Image> bufferToImage(const std::shared_ptr<torv_common::ReQueuingBuffer>& buffer) const;
    // Pool thread: the converted, transformed and gamma-corrected image; empty when the
    // conversion failed. Gives the buffer back as soon as the converted copy exists.
    std::shared_ptr<torv::ipl::Image> processImage(const std::shared_ptr<torv_common::ReQueuingBuffer>& buffer,
                                                   const std::shared_ptr<torv::ipl::Image>& image,
                                                   torv::ipl::PixelFormatName outputFormat);

    // dataChanged and outputBayerPixelFormatAfterTransformationsChanged are emitted through this
    // gate from other threads; a receiver passes it before it reads the arguments.
    utilx::HandOverGate& infoGate() { return infoGate_; }

signals:
    void nextImage(std::shared_ptr<torv::ipl::Image> image);
    void dataChanged(QJsonObject json);
    void outputBayerPixelFormatAfterTransformationsChanged(QString newFormat);

private slots:
    void requestBufferOnTimer();
    // Queued slots take their arguments by reference and pass their gate first (see
    // utilx/hand_over.h).
    void onBufferAcquired(const std::shared_ptr<torv_common::ReQueuingBuffer>& buffer);
    void onBufferProcessed(const std::shared_ptr<libkelvane::TaskID>& taskId,
                           const std::shared_ptr<torv::ipl::Image>& image);

private:
    // What the SDK's size callbacks reach: cleared, under its mutex, before the collector dies.
    struct CallbackGuard {
        std::mutex mutex;
        ImageCollector* collector = nullptr;
    };

    void acquireInWorkerThread();
    void runProcessTask(const std::shared_ptr<TaskID>& taskId,
                        const std::shared_ptr<torv_common::ReQueuingBuffer>& buffer,
                        const std::shared_ptr<torv::ipl::Image>& image);
    void onSizeChanged(const std::shared_ptr<torv::core::nodes::Node>& node, std::atomic<std::uint32_t>& value,
                       std::atomic<bool>& changed);
    void recreateIfRequested();
    void log(const std::string& message, int level) const;
    // A frame's failure: logged when it differs from the frame before's; a repeat is only counted.
    void logFrameFailure(const std::string& message);
    // Ends a run of equal failures: how often the last one came again is logged once.
    void endFailureRun();
    void logRepeats(const std::string& failure, std::uint64_t repeats) const;
    // Hands a fetched buffer on to the GUI thread unless buffers are being given back.
    void handOver(std::shared_ptr<torv_common::ReQueuingBuffer> buffer);
    // Takes buffer out of the list of buffers on their way; false when it was given back meanwhile.
    bool takeFromTransit(const std::shared_ptr<torv_common::ReQueuingBuffer>& buffer);

    const std::string sourceTag_;
    std::shared_ptr<torv_common::AcquisitionEngine> engine_;
    std::shared_ptr<torv::core::NodeMap> remoteNodeMap_;
    std::shared_ptr<AutoFeaturesManager> autoFeaturesManager_;
    std::shared_ptr<torv::ipl::GammaCorrector> gammaCorrector_;
    std::unique_ptr<torv::ipl::ImageConverter> converter_;
    std::unique_ptr<torv::ipl::ImageTransformer> transformer_;
    QTimer* displayTimer_;
    BufferHandlingSignalProvider signalProvider_;
    QThread workerThread_;
    utilx::HandOverGate acquireGate_;
    utilx::HandOverGate processedGate_;
    // dataChanged and the Bayer format's change, sent from pool threads and the SDK's callbacks.
    utilx::HandOverGate infoGate_;
    QThreadPool threadPool_;
    ProcessTaskList tasks_;
    int fps_ = 30;

    std::atomic<torv::ipl::PixelFormatName> outputPixelFormat_{torv::ipl::PixelFormatName::Invalid};
    std::atomic<bool> outputPixelFormatChanged_{false};
    std::atomic<torv::ipl::PixelFormatName> imageInfoPixelFormat_{torv::ipl::PixelFormatName::Invalid};
    std::atomic<std::uint32_t> width_{0};
    std::atomic<bool> widthChanged_{false};
    std::atomic<std::uint32_t> imageInfoWidth_{0};
    std::atomic<std::uint32_t> height_{0};
    std::atomic<bool> heightChanged_{false};
    std::atomic<std::uint32_t> imageInfoHeight_{0};
    std::atomic<bool> mirrorLeftRight_{false};
    std::atomic<bool> mirrorLeftRightChanged_{false};
    std::atomic<bool> mirrorUpDown_{false};
    std::atomic<bool> mirrorUpDownChanged_{false};
    std::atomic<int> rotation_{0};
    std::atomic<bool> rotationChanged_{false};
    mutable std::shared_mutex transformLock_;
    std::atomic<bool> recreate_{false};
    std::atomic<torv::ipl::PixelFormatName> inputPixelFormat_{torv::ipl::PixelFormatName::BayerRG8};
    std::atomic<bool> inputPixelFormatChanged_{false};

    // Buffers fetched by the worker and not yet taken in the GUI thread.
    std::mutex transitMutex_;
    std::vector<std::shared_ptr<torv_common::ReQueuingBuffer>> inTransit_;
    bool acceptingBuffers_ = true;  // guarded by transitMutex_
    // Frames fetched and not yet through their conversion.
    std::atomic<int> framesInFlight_{0};
    // Converted images held back in the task list for an older one; they count against the
    // same limit, since each holds a full display image.
    std::atomic<int> framesWaiting_{0};

    // The failure of the frames before and how often it came again since it was logged.
    std::mutex failureMutex_;
    std::string lastFailure_;
    std::uint64_t failureRepeats_ = 0;

    std::shared_ptr<CallbackGuard> callbackGuard_;
    std::shared_ptr<torv::core::nodes::Node> widthNode_;
    std::shared_ptr<torv::core::nodes::Node> heightNode_;
    torv::core::nodes::Node::ChangedCallbackHandle widthCallback_ = nullptr;
    torv::core::nodes::Node::ChangedCallbackHandle heightCallback_ = nullptr;
};

}  // namespace libkelvane
