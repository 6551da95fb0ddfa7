#include "use_cases/annotation_storage_use_case.h"

#include <unistd.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMetaObject>
#include <QPixmap>
#include <QtEndian>
#include <libkelvane/concurrent/run_in_pool.h>

#include "annotations/annotation_overlay.h"
#include "png_work_bound.h"
#include "utilx/file/user_file.h"
#include "utilx/hand_over.h"
#include "utilx/log/logging_journal.h"

namespace {

// A loaded layer's hand-over to the GUI thread (see utilx/hand_over.h); reached without a
// capture, since the call's captures are what it orders.
utilx::HandOverGate& LoadedLayerGate() {
    static utilx::HandOverGate gate;
    return gate;
}

QString const kSuffix = QStringLiteral(".kovl");
QByteArray const kPngSignature("\x89PNG\r\n\x1a\n", 8);
// The largest layer loaded: 1 GiB as ARGB32, well within what one image of Qt 5 holds and the
// scene shows, and far beyond any camera's frame.
constexpr qint64 kMaxLayerPixels = qint64(256) * 1024 * 1024;

QString const kCancelled = QStringLiteral("the load was cancelled");

// The decoder reads through this device, which fails once loading is cancelled: the decoder
// gives up at its next read.
class CancellableDevice : public QIODevice {
public:
    CancellableDevice(QIODevice& source, std::atomic<bool> const* cancelled)
        : m_source(source), m_cancelled(cancelled) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        seek(source.pos());
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_source.size(); }
    bool seek(qint64 position) override { return QIODevice::seek(position) && m_source.seek(position); }

protected:
    qint64 readData(char* data, qint64 size) override {
        if (m_cancelled != nullptr && m_cancelled->load()) {
            return -1;
        }
        return m_source.read(data, size);
    }
    qint64 writeData(char const*, qint64) override { return -1; }

private:
    QIODevice& m_source;
    std::atomic<bool> const* m_cancelled;
};

void logError(QString const& message) {
    utilx::log::LoggingJournal::Instance().Log(message.toStdString(), std::string(), std::string(), std::string(),
                                               utilx::log::Level::Error, utilx::StatusCode::Success);
}

}  // namespace

AnnotationStorageUseCase::AnnotationStorageUseCase(QWidget* parent)
    : libkelvane::UseCaseController(nullptr),
      m_parent(parent),
      m_fileFilter(QStringLiteral("Kelvane Overlay (*.kovl)")) {
    connect(&m_saveWatcher, &QFutureWatcher<void>::finished, this, &AnnotationStorageUseCase::onSaveTaskFinished);
    connect(&m_loadWatcher, &QFutureWatcher<void>::finished, this, &AnnotationStorageUseCase::onLoadTaskFinished);
    m_saveWatcher.setFuture(libkelvane::RunInPool(QThreadPool::globalInstance(), [] {}));
    m_loadWatcher.setFuture(libkelvane::RunInPool(QThreadPool::globalInstance(), [] {}));
}

AnnotationStorageUseCase::~AnnotationStorageUseCase() {
    m_cancelLoads = true;
    m_saveWatcher.waitForFinished();
    m_loadWatcher.waitForFinished();
    // Saves still queued are written: dropping them would lose the user's work unreported.
    // Loads still queued have no window to show them once the application goes.
    executeSaveTasks(m_saveQueue);
    m_saveQueue.clear();
    m_loadQueue.clear();
}

void AnnotationStorageUseCase::saveAnnotations(QImage layer) {
    QString name = m_saveFile(m_parent, tr("Save Annotations"),
                              file_dialogs::startFolder() + QStringLiteral("/annotations") + kSuffix, m_fileFilter,
                              nullptr);
    if (name.isEmpty()) {
        return;
    }
    if (!name.endsWith(kSuffix, Qt::CaseSensitive)) {
        name += kSuffix;
        // The dialog asked about the typed name only; the completed one may exist as well.
        if (QFileInfo::exists(name) && !m_overwrite(m_parent, name)) {
            return;
        }
    }
    m_saveQueue.append(SaveTask{name, layer});
    if (m_saveWatcher.isFinished()) {
        runSaveTask();
    }
}

void AnnotationStorageUseCase::loadAnnotations(AnnotationOverlay* overlay) {
    // Watched from before the dialog, whose event loop may close the camera's window.
    QPointer<AnnotationOverlay> const target(overlay);
    QString const name =
        m_openFile(m_parent, tr("Load Annotations"), file_dialogs::startFolder(), m_fileFilter, nullptr);
    if (name.isEmpty() || !name.endsWith(kSuffix, Qt::CaseSensitive) || (overlay != nullptr && target.isNull())) {
        return;
    }
    m_loadQueue.append(LoadTask{name, target});
    if (m_loadWatcher.isFinished()) {
        runLoadTask();
    }
}

void AnnotationStorageUseCase::waitForIdle() {
    while (!m_saveWatcher.isFinished() || !m_loadWatcher.isFinished() || !m_saveQueue.isEmpty() ||
           !m_loadQueue.isEmpty()) {
        m_saveWatcher.waitForFinished();
        m_loadWatcher.waitForFinished();
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
}

void AnnotationStorageUseCase::runSaveTask() {
    QList<SaveTask> batch = m_saveQueue;
    m_saveQueue.clear();
    m_saveWatcher.setFuture(libkelvane::RunInPool(QThreadPool::globalInstance(), [batch] { executeSaveTasks(batch); }));
}

void AnnotationStorageUseCase::runLoadTask() {
    QList<LoadTask> batch = m_loadQueue;
    m_loadQueue.clear();
    m_loadWatcher.setFuture(
        libkelvane::RunInPool(QThreadPool::globalInstance(), [this, batch] { executeLoadTasks(batch); }));
}

void AnnotationStorageUseCase::executeSaveTasks(QList<SaveTask> tasks) {
    for (SaveTask const& task : tasks) {
        QString error;
        if (!writeLayer(task.fileName, task.layer, &error)) {
            logError(QStringLiteral("Could not save annotations to %1: %2").arg(task.fileName, error));
        }
    }
}

void AnnotationStorageUseCase::executeLoadTasks(QList<LoadTask> tasks) {
    for (LoadTask const& task : tasks) {
        if (m_cancelLoads) {
            return;
        }
        QImage layer;
        QString error;
        if (!readLayer(task.fileName, &layer, &error, &m_cancelLoads)) {
            if (m_cancelLoads) {
                return;  // the use case goes; nobody is left to show the layer
            }
            logError(QStringLiteral("Could not load annotations from %1: %2").arg(task.fileName, error));
            continue;
        }
        QPointer<AnnotationOverlay> overlay = task.overlay;
        // Pixmaps and the overlay belong to the GUI thread; the window may be gone by then.
        // The call and what it holds are built in this pool thread while Qt queues it.
        LoadedLayerGate().send(true, [&] {
            QMetaObject::invokeMethod(
                this,
                [overlay, layer] {
                    LoadedLayerGate().receive();
                    if (overlay) {
                        overlay->setSavedAnnotations(QPixmap::fromImage(layer));
                    }
                },
                Qt::QueuedConnection);
        });
    }
}

void AnnotationStorageUseCase::onSaveTaskFinished() {
    if (!m_saveQueue.isEmpty()) {
        runSaveTask();
    }
}

void AnnotationStorageUseCase::onLoadTaskFinished() {
    if (!m_loadQueue.isEmpty()) {
        runLoadTask();
    }
}

bool AnnotationStorageUseCase::writeLayer(QString const& fileName, QImage const& layer, QString* error) {
    // Encoded in full first: the user's file is replaced only by a complete, checked write.
    QByteArray encoded;
    {
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        QDataStream stream(&buffer);
        stream << layer;
        if (stream.status() != QDataStream::Ok) {
            *error = QStringLiteral("the layer could not be encoded");
            return false;
        }
    }
    try {
        utilx::file::writeReplacing(QFile::encodeName(fileName).toStdString(), encoded.constData(),
                                    static_cast<std::size_t>(encoded.size()));
    } catch (utilx::file::UserFileError const& failure) {
        *error = QFile::decodeName(failure.what());
        return false;
    }
    return true;
}

bool AnnotationStorageUseCase::readLayer(QString const& fileName, QImage* layer, QString* error,
                                         std::atomic<bool> const* cancelled) {
    int fd = -1;
    try {
        fd = utilx::file::openRegularFile(QFile::encodeName(fileName).toStdString());
    } catch (utilx::file::UserFileError const& failure) {
        *error = QFile::decodeName(failure.what());
        return false;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = file.errorString();
        return false;
    }
    return readLayer(file, layer, error, cancelled);
}

bool AnnotationStorageUseCase::readLayer(QIODevice& device, QImage* layer, QString* error,
                                         std::atomic<bool> const* cancelled) {
    QByteArray const marker = device.read(4);
    if (marker == QByteArray(4, '\0') && device.atEnd()) {
        *layer = QImage();  // an empty layer, stored as such
        return true;
    }
    if (marker != QByteArray("\0\0\0\1", 4) || device.peek(kPngSignature.size()) != kPngSignature) {
        *error = QStringLiteral("the file holds no annotation layer");
        return false;
    }
    // The size stands in the PNG header, which begins with its size chunk: a layer too large to
    // show is refused before a single pixel is decoded or a byte of it allocated.
    QByteArray const header = device.peek(kPngSignature.size() + 16);
    if (header.size() < kPngSignature.size() + 16 || header.mid(kPngSignature.size() + 4, 4) != "IHDR") {
        *error = QStringLiteral("the annotation layer is damaged");
        return false;
    }
    quint32 const width = qFromBigEndian<quint32>(header.constData() + kPngSignature.size() + 8);
    quint32 const height = qFromBigEndian<quint32>(header.constData() + kPngSignature.size() + 12);
    if (qint64(width) * qint64(height) > kMaxLayerPixels) {
        *error = QStringLiteral("the annotation layer of %1 x %2 pixels is larger than %3 megapixels")
                     .arg(width)
                     .arg(height)
                     .arg(kMaxLayerPixels / (1024 * 1024));
        return false;
    }
    if (!annotation_files::pngWorkIsBounded(device, cancelled, error)) {
        return false;
    }
    CancellableDevice guarded(device, cancelled);
    QImageReader reader(&guarded, "png");
    QImage image = reader.read();
    if (cancelled != nullptr && cancelled->load()) {
        *error = kCancelled;
        return false;
    }
    if (image.isNull()) {
        *error = QStringLiteral("the annotation layer is damaged: %1").arg(reader.errorString());
        return false;
    }
    *layer = image;
    return true;
}
