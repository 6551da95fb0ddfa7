#pragma once
// The last stage of a camera's display pipeline: turns one image at a time into a QImage on a
// thread of its own and collects the histogram and line data of the same image. An image that
// arrives while the previous one is still being converted is dropped, not queued.

#include <torv/ipl/image.h>

#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QThread>

#include <utilx/hand_over.h>

#include <memory>
#include <string>
#include <vector>

namespace libkelvane {

class HistogramDataCollector;
class LineDataCollector;

// Lives in the processing thread.
class ImageProcessingThreadWorker : public QObject {
    Q_OBJECT
public:
    // The collectors and the gate are not owned and must outlive the worker's thread. Every
    // signal is emitted through resultGate, for receivers in another thread.
    ImageProcessingThreadWorker(const std::string& sourceTag, HistogramDataCollector* histogramCollector,
                                LineDataCollector* lineCollector, utilx::HandOverGate* resultGate);

public slots:
    // By reference: the image is read only after the hand-over's gate (see utilx/hand_over.h).
    void doWork(const std::shared_ptr<torv::ipl::Image>& image);

signals:
    void imageReady(QImage image);
    void dataChanged(QJsonObject json);
    // The image could not become a QImage: nothing else comes for it.
    void imageFailed();

private:
    // The QImage for image: its own pixels where Qt can show them as they are, else a copy.
    QImage toDisplayImage(const std::shared_ptr<torv::ipl::Image>& image);

    std::string sourceTag_;
    HistogramDataCollector* histogramCollector_;
    LineDataCollector* lineCollector_;
    utilx::HandOverGate* resultGate_;
};

class ImageProcessingThread : public QObject {
    Q_OBJECT
public:
    ImageProcessingThread(const std::string& sourceTag, HistogramDataCollector* histogramCollector,
                          LineDataCollector* lineCollector, QObject* parent = nullptr);
    // Quits the thread and waits for it.
    ~ImageProcessingThread() override;

    // GUI thread. Hands the image over, or drops it while the previous one is being converted.
    void process(const std::shared_ptr<torv::ipl::Image>& image);
    bool isBusy() const { return busy_; }

    // Asks the thread to quit; readyForDeletion follows once it has finished.
    void getReadyForDeletion();
    void startGetReadyForDeletionChain() { getReadyForDeletion(); }
    bool isReadyForDeletion() const { return readyForDeletion_; }

signals:
    void doWork(std::shared_ptr<torv::ipl::Image> image);
    void imageReady(QImage image);
    void dataChanged(QJsonObject json);
    void readyForDeletion();

private:
    QThread* processingThread_;
    utilx::HandOverGate imageGate_;
    // The worker's results on their way back; here, since queued results may still arrive after
    // the worker has gone.
    utilx::HandOverGate resultGate_;
    bool busy_ = false;
    bool deletionRequested_ = false;
    bool readyForDeletion_ = false;
};

}  // namespace libkelvane
