#include "libkelvane/acquisition/image_processing_thread.h"

#include "libkelvane/acquisition/data_collectors.h"
#include "libkelvane/acquisition/pipeline_types.h"

#include <img/gui/qimage_conversion.h>
#include <torv/ipl/exception.h>
#include <utilx/exception.h>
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
                                                         LineDataCollector* lineCollector)
    : sourceTag_(sourceTag), histogramCollector_(histogramCollector), lineCollector_(lineCollector) {}

void ImageProcessingThreadWorker::doWork(std::shared_ptr<torv::ipl::Image> image) {
    bool converted = false;
    try {
        QImage display = toDisplayImage(*image);
        converted = true;
        emit imageReady(std::move(display));

        QJsonObject json;
        if (histogramCollector_) histogramCollector_->collectHistogramData(image, json);
        if (lineCollector_) lineCollector_->collectLineData(image, json);
        emit dataChanged(json);
    } catch (const std::exception& error) {
        // Nothing may leave a slot into the event loop: every failure is logged here.
        LogError(sourceTag_, error.what());
    } catch (...) {
        LogError(sourceTag_, "Unknown error!");
    }
    if (!converted) emit imageFailed();
}

QImage ImageProcessingThreadWorker::toDisplayImage(const torv::ipl::Image& image) {
    // The one displayed now, one on its way to the GUI thread and the one filled here.
    constexpr std::size_t kDisplayImages = 4;
    const torv::ipl::PixelFormatName format = image.PixelFormat();
    const bool direct = torv::ipl::PixelFormat(format).NumSignificantBitsPerChannel() == 8;
    const int width = static_cast<int>(image.Width());
    const int height = static_cast<int>(image.Height());
    if (direct && format == displayImagesFormat_ && !displayImages_.empty() &&
        displayImages_.front().size() == QSize(width, height)) {
        for (QImage& reusable : displayImages_) {
            if (reusable.isDetached()) {
                img::gui::CopyImageToQImage(reusable, image);
                return reusable;
            }
        }
        if (displayImages_.size() < kDisplayImages) {
            QImage fresh = img::gui::AllocateQImage(width, height, displayImages_.front().format());
            img::gui::CopyImageToQImage(fresh, image);
            displayImages_.push_back(fresh);
            return fresh;
        }
    }
    QImage converted = img::gui::ConvertToQImage(image);
    displayImages_.clear();
    displayImagesFormat_ = direct ? format : torv::ipl::PixelFormatName::Invalid;
    if (direct) displayImages_.push_back(converted);
    return converted;
}

ImageProcessingThread::ImageProcessingThread(const std::string& sourceTag, HistogramDataCollector* histogramCollector,
                                             LineDataCollector* lineCollector, QObject* parent)
    : QObject(parent), processingThread_(new QThread(this)) {
    registerPipelineMetaTypes();
    auto* worker = new ImageProcessingThreadWorker(sourceTag, histogramCollector, lineCollector);
    worker->moveToThread(processingThread_);
    connect(processingThread_, &QThread::finished, worker, &QObject::deleteLater);
    connect(this, &ImageProcessingThread::doWork, worker, &ImageProcessingThreadWorker::doWork);
    connect(worker, &ImageProcessingThreadWorker::dataChanged, this, &ImageProcessingThread::dataChanged);
    connect(worker, &ImageProcessingThreadWorker::imageReady, this, [this](QImage image) {
        busy_ = false;
        emit imageReady(std::move(image));
    });
    connect(worker, &ImageProcessingThreadWorker::imageFailed, this, [this] { busy_ = false; });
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
}

void ImageProcessingThread::process(const std::shared_ptr<torv::ipl::Image>& image) {
    if (busy_ || deletionRequested_) return;
    busy_ = true;
    emit doWork(image);
}

void ImageProcessingThread::getReadyForDeletion() {
    deletionRequested_ = true;
    processingThread_->quit();
}

}  // namespace libkelvane
