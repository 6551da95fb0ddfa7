#include "libkelvane/acquisition/image_processing_thread.h"

#include "libkelvane/acquisition/data_collectors.h"
#include "libkelvane/acquisition/pipeline_types.h"
#include "libkelvane/concurrent/thread_end.h"

#include <img/gui/qimage_conversion.h>
#include <torv/ipl/exception.h>
#include <utilx/exception.h>
#include <utilx/hand_over.h>
#include <utilx/log/logging_journal.h>

namespace libkelvane {

namespace {

void LogError(const std::string& sourceTag, const std::string& text) {
    utilx::log::LoggingJournal::Instance().Log("An error occured: " + text, sourceTag, "", "",
                                               utilx::log::Level::Error, utilx::StatusCode::Success);
}

}  // namespace

ImageProcessingThreadWorker::ImageProcessingThreadWorker(const std::string& sourceTag,
                                                         HistogramDataCollector* histogramCollector,
                                                         LineDataCollector* lineCollector,
                                                         utilx::HandOverGate* resultGate)
    : sourceTag_(sourceTag),
      histogramCollector_(histogramCollector),
      lineCollector_(lineCollector),
      resultGate_(resultGate) {}

void ImageProcessingThreadWorker::doWork(const std::shared_ptr<torv::ipl::Image>& image) {
    bool converted = false;
    try {
        QImage display = toDisplayImage(image);
        converted = true;
        resultGate_->send(true, [&] { emit imageReady(std::move(display)); });

        QJsonObject json;
        if (histogramCollector_) histogramCollector_->collectHistogramData(image, json);
        if (lineCollector_) lineCollector_->collectLineData(image, json);
        resultGate_->send(true, [&] { emit dataChanged(json); });
    } catch (const std::exception& error) {
        // Nothing may leave a slot into the event loop: every failure is logged here.
        LogError(sourceTag_, error.what());
    } catch (...) {
        LogError(sourceTag_, "Unknown error!");
    }
    if (!converted) resultGate_->send(true, [&] { emit imageFailed(); });
}

QImage ImageProcessingThreadWorker::toDisplayImage(const std::shared_ptr<torv::ipl::Image>& image) {
    // An 8-bit frame is shown from its own memory; it goes back to the image library once the
    // window shows a later frame.
    QImage shared = img::gui::ShareAsQImage(image);
    if (!shared.isNull()) return shared;
    return img::gui::ConvertToQImage(*image);
}

ImageProcessingThread::ImageProcessingThread(const std::string& sourceTag, HistogramDataCollector* histogramCollector,
                                             LineDataCollector* lineCollector, QObject* parent)
    : QObject(parent), processingThread_(new QThread(this)) {
    registerPipelineMetaTypes();
    auto* worker = new ImageProcessingThreadWorker(sourceTag, histogramCollector, lineCollector, &resultGate_);
    worker->moveToThread(processingThread_);
    connect(processingThread_, &QThread::started, worker, [this] { MarkHandOverAtThreadEnd(processingThread_); },
            Qt::DirectConnection);
    connect(processingThread_, &QThread::finished, worker, &QObject::deleteLater);
    connect(this, &ImageProcessingThread::doWork, worker, [this, worker](const std::shared_ptr<torv::ipl::Image>& image) {
        imageGate_.receive();
        worker->doWork(image);
    });
    connect(worker, &ImageProcessingThreadWorker::dataChanged, this,
            utilx::ReceiveThrough(resultGate_, this, &ImageProcessingThread::dataChanged));
    // The worker, and with it these connections, ends in its own thread.
    connect(worker, &ImageProcessingThreadWorker::imageReady, this,
            [this, calls = utilx::CallsHandOver()](const QImage& image) {
                resultGate_.receive();
                busy_ = false;
                emit imageReady(image);
                calls.callEnded();
            });
    connect(worker, &ImageProcessingThreadWorker::imageFailed, this, [this, calls = utilx::CallsHandOver()] {
        resultGate_.receive();
        busy_ = false;
        calls.callEnded();
    });
    processingThread_->start(QThread::InheritPriority);
    connect(processingThread_, &QThread::finished, this, [this] {
        if (!deletionRequested_) return;
        readyForDeletion_ = true;
        emit readyForDeletion();
    });
}

ImageProcessingThread::~ImageProcessingThread() {
    processingThread_->quit();
    processingThread_->wait();
    utilx::MarkTakenOver(processingThread_);
}

void ImageProcessingThread::process(const std::shared_ptr<torv::ipl::Image>& image) {
    if (busy_ || deletionRequested_) return;
    busy_ = true;
    imageGate_.send(true, [&] { emit doWork(image); });
}

void ImageProcessingThread::getReadyForDeletion() {
    deletionRequested_ = true;
    processingThread_->quit();
}

}  // namespace libkelvane
