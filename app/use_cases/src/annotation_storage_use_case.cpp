#include "use_cases/annotation_storage_use_case.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMetaObject>
#include <QPixmap>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include "annotations/annotation_overlay.h"
#include "utilx/log/logging_journal.h"

namespace {

QString const kSuffix = QStringLiteral(".kovl");
QByteArray const kPngSignature("\x89PNG\r\n\x1a\n", 8);

void logError(QString const& message) {
    utilx::log::LoggingJournal::Instance().Log(message.toStdString(), std::string(), std::string(), std::string(),
                                               utilx::log::Level::Error, utilx::StatusCode::Success);
}

}  // namespace

AnnotationStorageUseCase::AnnotationStorageUseCase(QWidget* parent)
    : libkelvane::UseCaseController(nullptr),
      m_parent(parent),
      m_fileFilter(QStringLiteral("Kelvane Overlay (*.kovl)")),
      m_startFolder(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)) {
    connect(&m_saveWatcher, &QFutureWatcher<void>::finished, this, &AnnotationStorageUseCase::onSaveTaskFinished);
    connect(&m_loadWatcher, &QFutureWatcher<void>::finished, this, &AnnotationStorageUseCase::onLoadTaskFinished);
    m_saveWatcher.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [] {}));
    m_loadWatcher.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [] {}));
}

AnnotationStorageUseCase::~AnnotationStorageUseCase() {
    m_saveWatcher.waitForFinished();
    m_loadWatcher.waitForFinished();
    // Saves still queued are written: dropping them would lose the user's work unreported.
    // Loads still queued have no window to show them once the application goes.
    executeSaveTasks(m_saveQueue);
    m_saveQueue.clear();
    m_loadQueue.clear();
}

void AnnotationStorageUseCase::saveAnnotations(QImage layer) {
    QString name = m_saveFile(m_parent, tr("Save Annotations"), m_startFolder + QStringLiteral("/annotations") + kSuffix,
                              m_fileFilter, nullptr);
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
    QString const name = m_openFile(m_parent, tr("Load Annotations"), m_startFolder, m_fileFilter, nullptr);
    if (name.isEmpty() || !name.endsWith(kSuffix, Qt::CaseSensitive)) {
        return;
    }
    m_loadQueue.append(LoadTask{name, QPointer<AnnotationOverlay>(overlay)});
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
    m_saveWatcher.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), &executeSaveTasks, batch));
}

void AnnotationStorageUseCase::runLoadTask() {
    QList<LoadTask> batch = m_loadQueue;
    m_loadQueue.clear();
    m_loadWatcher.setFuture(
        QtConcurrent::run(QThreadPool::globalInstance(), [this, batch] { executeLoadTasks(batch); }));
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
        QImage layer;
        QString error;
        if (!readLayer(task.fileName, &layer, &error)) {
            logError(QStringLiteral("Could not load annotations from %1: %2").arg(task.fileName, error));
            continue;
        }
        QPointer<AnnotationOverlay> overlay = task.overlay;
        // Pixmaps and the overlay belong to the GUI thread; the window may be gone by then.
        QMetaObject::invokeMethod(
            this,
            [overlay, layer] {
                if (overlay) {
                    overlay->setSavedAnnotations(QPixmap::fromImage(layer));
                }
            },
            Qt::QueuedConnection);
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
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    QDataStream stream(&file);
    stream << layer;
    if (stream.status() != QDataStream::Ok) {
        file.cancelWriting();
        *error = QStringLiteral("the layer could not be encoded");
        return false;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

bool AnnotationStorageUseCase::readLayer(QString const& fileName, QImage* layer, QString* error) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    QByteArray const data = file.readAll();
    if (data.size() == 4 && data == QByteArray(4, '\0')) {
        *layer = QImage();  // an empty layer, stored as such
        return true;
    }
    if (data.size() < 4 + kPngSignature.size() || data.left(4) != QByteArray("\0\0\0\1", 4) ||
        data.mid(4, kPngSignature.size()) != kPngSignature) {
        *error = QStringLiteral("the file holds no annotation layer");
        return false;
    }
    QByteArray png = data.mid(4);
    QBuffer buffer(&png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    QImage image = reader.read();
    if (image.isNull()) {
        *error = QStringLiteral("the annotation layer is damaged: %1").arg(reader.errorString());
        return false;
    }
    *layer = image;
    return true;
}
