/*
 * Each button handler runs on the GUI thread: it notes the selected device file, pins the camera
 * and passes start() a pool task. The task calls one of the execute methods, which runs the camera
 * call inside RunOperation and returns the outcome as text. Progress travels back as a signal
 * through m_progressGate, and the text through m_watcher to onFileOperationFinished. Between
 * start() and that slot m_running is true and the dialog is disabled, which keeps a second
 * operation from being started there and stops resets from wiping the status.
 */
#include "use_cases/file_access_use_case.h"

#include <cmath>
#include <exception>

#include <QDialog>
#include <QFuture>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QThread>
#include <QThreadPool>

#include <libkelvane/cameras/camera_proxy.h>
#include <libkelvane/concurrent/run_in_pool.h>
#include <libkelvane/features/feature.h>
#include <libkelvane/widgets/feature_use_cases.h>
#include <libkelvane/widgets/node_combo_box.h>

namespace {

using libkelvane::Feature;

// Runs one operation and turns its outcome into the status text: the stem and " successful.",
// or the stem and the reason of the failure.
template <typename Operation>
QString RunOperation(const std::shared_ptr<libkelvane::CameraInterface>& camera, const QString& stem,
                     Operation&& operation) {
    // Every outcome, exceptions included, becomes a string, so the finish slot only has to display
    // it.
    try {
        // A button pressed without a selected camera ends up here: the null pointer passes
        // removedMeanwhile and is reported as a failed operation.
        if (!camera) {
            return stem + QStringLiteral("' failed! [Error: No camera selected]");
        }
        operation(*camera);
        return stem + QStringLiteral("' successful.");
    } catch (const std::exception& e) {
        return stem + QStringLiteral("' failed! [Error: ") + QString::fromUtf8(e.what()) + QStringLiteral("]");
    } catch (...) {
        return stem + QStringLiteral("' failed! [Error: Unexpected error occurred!]");
    }
}

// The stems leave their last quote open, because each ending starts with the closing one:
// "Uploading '/tmp/a.bin' to 'LUT" plus "' successful." gives "Uploading '/tmp/a.bin' to 'LUT'
// successful."
QString UploadStem(const QString& localPath, const QString& displayName) {
    return QStringLiteral("Uploading '") + localPath + QStringLiteral("' to '") + displayName;
}

QString DownloadStem(const QString& localPath, const QString& displayName) {
    return QStringLiteral("Downloading '") + displayName + QStringLiteral("' to '") + localPath;
}

QString DeleteStem(const QString& displayName) {
    return QStringLiteral("Clearing '") + displayName;
}

}  // namespace

FileAccessUseCase::FileAccessUseCase(libkelvane::CameraProxy* proxy, QWidget* parent)
    : libkelvane::UseCaseController(nullptr), m_proxy(proxy) {
    // Has to come first, since the connection to QDialog::finished below needs m_dialog.
    initializeDialog(parent);
    connect(m_proxy, &libkelvane::CameraProxy::cameraChanged, this, &FileAccessUseCase::updateAvailability);
    connect(&m_watcher, &QFutureWatcher<QString>::finished, this, &FileAccessUseCase::onFileOperationFinished);
    // The signal is emitted on the pool thread, while this object as context has the slot run on
    // its own thread, where widgets may be touched.
    connect(this, &FileAccessUseCase::fileOperationProgressChanged, this,
            utilx::ReceiveThrough(m_progressGate, this, &FileAccessUseCase::onFileOperationProgressChanged));
    // Closing the dialog clears an old result; during an operation the reset returns early and the
    // status stays.
    connect(m_dialog, &QDialog::finished, this, &FileAccessUseCase::resetStatusLabelAndProgressBar);
}

FileAccessUseCase::~FileAccessUseCase() {
    // The pool task holds a plain pointer to this object and uses m_progressGate, so it must end
    // before any member is destroyed.
    m_watcher.waitForFinished();
    // The parent may have deleted the dialog already; the QPointer is then null and the delete
    // does nothing.
    delete m_dialog.data();
}

void FileAccessUseCase::initializeDialog(QWidget* parent) {
    m_dialog = new QDialog(parent);
    m_dialog->setWindowTitle(tr("Device File Access"));
    m_dialog->setWindowFlags(m_dialog->windowFlags() & ~Qt::WindowContextHelpButtonHint);

    m_deviceFileLabel = new QLabel(tr("Device-File:"), m_dialog);
    m_deviceFileComboBox = new libkelvane::NodeComboBox(m_dialog);
    m_deviceFileComboBox->setObjectName(QStringLiteral("deviceFileComboBox"));
    m_fromDiskButton = new QPushButton(tr("From Disk"), m_dialog);
    m_fromDiskButton->setObjectName(QStringLiteral("fromDiskButton"));
    m_toDiskButton = new QPushButton(tr("To Disk"), m_dialog);
    m_toDiskButton->setObjectName(QStringLiteral("toDiskButton"));
    m_deleteButton = new QPushButton(tr("Delete"), m_dialog);
    m_deleteButton->setObjectName(QStringLiteral("deleteButton"));
    m_progressLabel = new QLabel(tr("Progress:"), m_dialog);
    m_progressBar = new QProgressBar(m_dialog);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setRange(0, 100);
    m_statusLabel = new QLabel(tr("Status:"), m_dialog);
    m_statusText = new QTextEdit(m_dialog);
    m_statusText->setObjectName(QStringLiteral("statusText"));
    m_statusText->setReadOnly(true);
    m_statusText->setWordWrapMode(QTextOption::WordWrap);
    // Paths and device texts are shown as they are, never taken for markup.
    m_statusText->setAcceptRichText(false);

    auto* layout = new QGridLayout(m_dialog);
    layout->setSpacing(10);
    layout->addWidget(m_deviceFileLabel, 0, 0);
    layout->addWidget(m_deviceFileComboBox, 0, 1, 1, 3);
    layout->addWidget(m_fromDiskButton, 0, 4);
    layout->addWidget(m_toDiskButton, 0, 5);
    layout->addWidget(m_deleteButton, 0, 6);
    layout->addWidget(m_progressLabel, 1, 0);
    // A column span of -1 stretches the bar to the last column, in line with the status text,
    // which spans columns 1 to 6.
    layout->addWidget(m_progressBar, 1, 1, 1, -1);
    layout->addWidget(m_statusLabel, 2, 0);
    layout->addWidget(m_statusText, 2, 1, 1, 6);

    m_fileSelector = new libkelvane::EnumerationFeatureUseCase(m_proxy, QStringLiteral("FileSelector"), this);
    m_deviceFileComboBox->init(m_fileSelector);
    // The status describes the file chosen before, so a new choice puts it back to "Ready".
    connect(m_deviceFileComboBox, &QComboBox::currentTextChanged, this,
            &FileAccessUseCase::resetStatusLabelAndProgressBar);
    connect(m_fromDiskButton, &QPushButton::pressed, this, &FileAccessUseCase::onFromDiskButtonPressed);
    connect(m_toDiskButton, &QPushButton::pressed, this, &FileAccessUseCase::onToDiskButtonPressed);
    connect(m_deleteButton, &QPushButton::pressed, this, &FileAccessUseCase::onDeleteButtonPressed);

    m_progressBar->setValue(0);
    m_statusText->setPlainText(tr("Ready"));
}

void FileAccessUseCase::showDialog() {
    m_dialog->show();
}

// Display names and symbolic names are parallel lists matched by position: if "LUT" is at index 1
// of the first, the result is entry 1 of the second. With duplicate display names the first one
// wins.
QString FileAccessUseCase::getNameFromDisplayNameEnumerationEntry(const QString& featureName,
                                                                  const QString& displayName) const {
    const QStringList displayNames = m_proxy->data(featureName, Feature::EntryDisplayNamesRole).toStringList();
    const QStringList entryNames = m_proxy->data(featureName, Feature::EntrySymbolicNamesRole).toStringList();
    const int position = displayNames.indexOf(displayName);
    // indexOf gives -1 for an unknown name, and the upper bound covers a list of symbolic names
    // shorter than the other; both cases return an empty string.
    return position >= 0 && position < entryNames.size() ? entryNames.at(position) : QString();
}

void FileAccessUseCase::resetStatusLabelAndProgressBar() {
    if (isRunning()) {
        return;
    }
    m_progressBar->setValue(0);
    m_statusText->setPlainText(tr("Ready"));
}

QString FileAccessUseCase::selectedDisplayName() const {
    return m_deviceFileComboBox->currentText();
}

void FileAccessUseCase::start(QFuture<QString> future, const QString& status) {
    // Set before the watcher gets the future, because onFileOperationFinished ignores a finish
    // while the flag is false.
    m_running = true;
    m_watcher.setFuture(future);
    // The task may be running already, but its progress waits in the event queue until this method
    // returns, so the 0 cannot overwrite a newer value.
    m_progressBar->setValue(0);
    m_statusText->setPlainText(status);
    m_dialog->setEnabled(false);
}

void FileAccessUseCase::onFromDiskButtonPressed() {
    // The camera and its file are those of the press: the file dialog's event loop may see the
    // selection move to another camera.
    const QString displayName = selectedDisplayName();
    const QString entryName = getNameFromDisplayNameEnumerationEntry(QStringLiteral("FileSelector"), displayName);
    // The shared pointer keeps the camera alive through the file dialog and, copied into the task,
    // until the transfer ends.
    auto camera = m_proxy->pinSelectedCamera();
    const QString localPath =
        m_openFile(nullptr, tr("Device-File From Disk"), file_dialogs::startFolder(), QString(), nullptr);
    // The empty path of a cancelled dialog is tested first, so cancelling leaves the status as it
    // was even if the camera has gone.
    if (localPath.isEmpty() || removedMeanwhile(camera, UploadStem(localPath, displayName))) {
        return;
    }
    // The task captures copies, as this handler returns long before a transfer ends.
    start(libkelvane::RunInPool(QThreadPool::globalInstance(),
                                [this, camera, localPath, displayName, entryName] {
                                    return executeUpload(camera, localPath, displayName, entryName);
                                }),
          UploadStem(localPath, displayName) + QStringLiteral("' is in progress."));
}

void FileAccessUseCase::onToDiskButtonPressed() {
    const QString displayName = selectedDisplayName();
    const QString entryName = getNameFromDisplayNameEnumerationEntry(QStringLiteral("FileSelector"), displayName);
    auto camera = m_proxy->pinSelectedCamera();
    const QString localPath =
        m_saveFile(nullptr, tr("Device-File To Disk"), file_dialogs::startFolder(), QString(), nullptr);
    if (localPath.isEmpty() || removedMeanwhile(camera, DownloadStem(localPath, displayName))) {
        return;
    }
    start(libkelvane::RunInPool(QThreadPool::globalInstance(),
                                [this, camera, localPath, displayName, entryName] {
                                    return executeDownload(camera, localPath, displayName, entryName);
                                }),
          DownloadStem(localPath, displayName) + QStringLiteral("' is in progress."));
}

// Returns false for a null camera too, leaving RunOperation to report that none was selected. On
// true the status is already written and the caller just returns.
bool FileAccessUseCase::removedMeanwhile(const std::shared_ptr<libkelvane::CameraInterface>& camera,
                                         const QString& stem) {
    // The pin keeps a camera removed during the file dialog alive; it gets nothing.
    if (!camera || m_proxy->isOpen(camera.get())) {
        return false;
    }
    m_statusText->setPlainText(stem + QStringLiteral("' failed! [Error: The camera was removed]"));
    return true;
}

// No file dialog runs between pinning and starting, so no event loop can see the camera removed
// and removedMeanwhile is not needed.
void FileAccessUseCase::onDeleteButtonPressed() {
    const QString displayName = selectedDisplayName();
    const QString entryName = getNameFromDisplayNameEnumerationEntry(QStringLiteral("FileSelector"), displayName);
    auto camera = m_proxy->pinSelectedCamera();
    start(libkelvane::RunInPool(QThreadPool::globalInstance(),
                                [this, camera, displayName, entryName] {
                                    return executeDelete(camera, displayName, entryName);
                                }),
          DeleteStem(displayName) + QStringLiteral("' is in progress."));
}

QString FileAccessUseCase::executeUpload(std::shared_ptr<libkelvane::CameraInterface> camera,
                                         const QString& localPath, const QString& displayName,
                                         const QString& entryName) {
    return RunOperation(camera, UploadStem(localPath, displayName), [&](libkelvane::CameraInterface& device) {
        // The device is addressed by the symbolic entry name; the display name serves only the
        // status text.
        device.writeFileToDevice(entryName, localPath,
                                 [this](float percentage) { reportProgress(percentage); });
    });
}

QString FileAccessUseCase::executeDownload(std::shared_ptr<libkelvane::CameraInterface> camera,
                                           const QString& localPath, const QString& displayName,
                                           const QString& entryName) {
    return RunOperation(camera, DownloadStem(localPath, displayName), [&](libkelvane::CameraInterface& device) {
        device.readFileFromDevice(entryName, localPath,
                                  [this](float percentage) { reportProgress(percentage); });
    });
}

QString FileAccessUseCase::executeDelete(std::shared_ptr<libkelvane::CameraInterface> camera,
                                         const QString& displayName, const QString& entryName) {
    return RunOperation(camera, DeleteStem(displayName), [&](libkelvane::CameraInterface& device) {
        device.deleteFile(entryName);
        // Clearing reports no steps in between, so the bar jumps from 0 to 100. If deleteFile
        // throws, this is skipped and the bar stays at 0.
        reportProgress(100.0F);
    });
}

void FileAccessUseCase::reportProgress(float percentage) {
    // The first argument is true on a pool thread, where the signal is queued, and false when an
    // execute method is called directly on this object's thread, where the slot runs within the
    // emit.
    m_progressGate.send(QThread::currentThread() != thread(), [&] { emit fileOperationProgressChanged(percentage); });
}

void FileAccessUseCase::onFileOperationFinished() {
    if (!m_running) {
        return;
    }
    // Only the flag is cleared, without a reset, so the result and the last progress stay visible
    // until the file, the camera or the dialog's visibility changes.
    m_running = false;
    m_statusText->setPlainText(m_watcher.result());
    // The selection may have moved to a camera without device files, or to none, meanwhile.
    m_dialog->setEnabled(available());
}

void FileAccessUseCase::onFileOperationProgressChanged(float progressPercentage) {
    // Rounds to the nearest whole percent: 99.6 shows as 100, where a bare cast would give 99.
    m_progressBar->setValue(static_cast<int>(std::lround(progressPercentage)));
}

bool FileAccessUseCase::available() const {
    return !m_proxy->getKey().isEmpty() && m_proxy->hasFeature(QStringLiteral("FileAccessControl"));
}

// During an operation, or without a camera, this only disables the dialog and leaves the texts
// alone; after an operation onFileOperationFinished decides anew whether to enable it.
void FileAccessUseCase::updateAvailability() {
    const bool idle = !m_proxy->getKey().isEmpty() && !isRunning();
    const bool supported = m_proxy->hasFeature(QStringLiteral("FileAccessControl"));
    if (idle) {
        resetStatusLabelAndProgressBar();
        if (!supported) {
            // Clearing can emit currentTextChanged, whose slot writes "Ready" at once, so the
            // message must be set after it.
            m_deviceFileComboBox->clear();
            m_statusText->setPlainText(tr("Feature is not supported."));
        }
    }
    m_dialog->setEnabled(idle && supported);
}
