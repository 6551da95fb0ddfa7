/*
 * Saves images in the background: saveImage settles the file name on the calling thread, queues
 * the image and leaves encoding and writing to a pool thread. One batch runs at a time, and images
 * that arrive meanwhile wait in m_queue until the watcher's finished signal starts the next batch.
 * Files are thus written in the order they were accepted. Failures go to the log, not back to the
 * caller.
 */
#include "use_cases/save_image_use_case.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QWidget>
#include <libkelvane/concurrent/run_in_pool.h>

#include "use_cases/save_image_sequence_use_case.h"
#include "utilx/file/user_file.h"
#include "utilx/log/logging_journal.h"

namespace {

void logError(QString const& message) {
    utilx::log::LoggingJournal::Instance().Log(message.toStdString(), std::string(), std::string(), std::string(),
                                               utilx::log::Level::Error, utilx::StatusCode::Success);
}

}  // namespace

SaveImageUseCase::SaveImageUseCase(SaveImageType type, QWidget* parent)
    : libkelvane::UseCaseController(parent), m_parent(parent), m_type(type) {
    // Connected before setFuture, so that the finished signal of a quick job is not missed.
    connect(&m_watcher, &QFutureWatcher<void>::finished, this, &SaveImageUseCase::onSaveTaskFinished);
    m_watcher.setFuture(libkelvane::RunInPool(QThreadPool::globalInstance(), [] {}));
}

SaveImageUseCase::~SaveImageUseCase() {
    // Waiting first keeps the writing order. The wait does not deliver the finished signal, so
    // what is still queued is written here, on this thread.
    m_watcher.waitForFinished();
    // Requests already accepted are written: the user was told nothing of dropping them.
    executeSaveTasks(m_queue);
    m_queue.clear();
}

void SaveImageUseCase::setSaveImageSequenceUseCase(SaveImageSequenceUseCase* useCase) { m_sequence = useCase; }

void SaveImageUseCase::saveImage(QImage image) {
    QString const name = getSaveFileName();
    if (name.isEmpty()) {
        return;
    }
    m_queue.append(SaveTask{name, image});
    if (m_watcher.isFinished()) {
        runSaveTask();
    }
}

QString SaveImageUseCase::getSaveFileName() {
    // An active sequence supplies the name with no dialog and no overwrite question.
    if (m_sequence != nullptr && m_sequence->isActive()) {
        return m_sequence->getFileName();
    }
    QString selectedFilter;
    QString const title = m_type == SaveImageType::Image ? tr("Save Image") : tr("Save Image With Annotations");
    QString name = m_saveFile(m_parent, title, file_dialogs::startFolder(), file_dialogs::imageWriterFilters(),
                              &selectedFilter);
    // "scan" with the png filter becomes "scan.png". Refusing to replace an existing "scan.png"
    // returns an empty name, which saveImage treats like a cancelled dialog.
    QString const ending = QLatin1Char('.') + file_dialogs::suffixOfFilter(selectedFilter);
    if (!name.isEmpty() && !name.endsWith(ending, Qt::CaseSensitive)) {
        name += ending;
        // The dialog asked about the typed name only; the completed one may exist as well.
        if (QFileInfo::exists(name) && !m_overwrite(m_parent, name)) {
            return QString();
        }
    }
    return name;
}

void SaveImageUseCase::waitForIdle() {
    while (!m_watcher.isFinished() || !m_queue.isEmpty()) {
        m_watcher.waitForFinished();
        // The finished signal arrives through the event loop; without this call onSaveTaskFinished
        // would not run and queued images would never start.
        QCoreApplication::processEvents();
    }
}

void SaveImageUseCase::runSaveTask() {
    QList<SaveTask> batch = m_queue;
    m_queue.clear();
    // The job holds its own copy of the batch and touches no member, so saveImage can go on
    // filling m_queue without a lock.
    m_watcher.setFuture(libkelvane::RunInPool(QThreadPool::globalInstance(), [batch] { executeSaveTasks(batch); }));
}

void SaveImageUseCase::executeSaveTasks(QList<SaveTask> tasks) {
    for (SaveTask const& task : tasks) {
        QString error;
        // A failed image is logged and the rest of the batch is still written.
        if (!writeImage(task.fileName, task.image, &error)) {
            logError(QStringLiteral("Could not save the image to %1: %2").arg(task.fileName, error));
        }
    }
}

void SaveImageUseCase::onSaveTaskFinished() {
    if (!m_queue.isEmpty()) {
        runSaveTask();
    }
}

bool SaveImageUseCase::writeImage(QString const& fileName, QImage const& image, QString* error) {
    if (image.isNull()) {
        *error = QStringLiteral("the image is empty");
        return false;
    }
    // Lower-cased to match Qt's format names, so "scan.PNG" is written as png.
    QByteArray const format = QFileInfo(fileName).suffix().toLower().toLatin1();
    if (format.isEmpty() || !QImageWriter::supportedImageFormats().contains(format)) {
        *error = QStringLiteral("no writer for the file type \"%1\"").arg(QString::fromLatin1(format));
        return false;
    }
    // Encoded in full first: the user's file is replaced only by a complete, checked write.
    QByteArray encoded;
    {
        // The inner block ends the writer and the buffer before the encoded bytes are used.
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        if (!writer.write(image)) {
            *error = writer.errorString();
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
