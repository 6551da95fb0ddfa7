#pragma once
// Moves files between the local disk and the selected camera's device files: upload, download
// and clearing, one operation at a time on the global thread pool, from the non-modal
// "Device File Access" dialog. The camera is fixed when a button is pressed, so a selection
// change during a transfer leaves the transfer on the camera it started on.

#include <memory>

#include <QDialog>
#include <QFutureWatcher>
#include <QPointer>
#include <QString>

#include <libkelvane/concurrent/run_in_pool.h>
#include <libkelvane/widgets/use_case_controller.h>

#include "use_cases/file_dialogs.h"
#include "utilx/hand_over.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTextEdit;
class QWidget;

namespace libkelvane {
class CameraInterface;
class CameraProxy;
class EnumerationFeatureUseCase;
class NodeComboBox;
}  // namespace libkelvane

class FileAccessUseCase : public libkelvane::UseCaseController {
    Q_OBJECT
public:
    FileAccessUseCase(libkelvane::CameraProxy* proxy, QWidget* parent);
    // Waits for a running operation.
    ~FileAccessUseCase() override;

    void showDialog();
    QDialog* dialog() const { return m_dialog; }
    // The symbolic name of the enumeration entry shown under a display name; empty if none.
    QString getNameFromDisplayNameEnumerationEntry(const QString& featureName, const QString& displayName) const;
    // Progress 0 and "Ready", unless an operation runs.
    void resetStatusLabelAndProgressBar();

    // The operations on a pool thread; each returns the final status text.
    QString executeUpload(std::shared_ptr<libkelvane::CameraInterface> camera, const QString& localPath,
                          const QString& displayName, const QString& entryName);
    QString executeDownload(std::shared_ptr<libkelvane::CameraInterface> camera, const QString& localPath,
                            const QString& displayName, const QString& entryName);
    QString executeDelete(std::shared_ptr<libkelvane::CameraInterface> camera, const QString& displayName,
                          const QString& entryName);

    void setOpenFileFunction(file_dialogs::OpenFileFunction function) { m_openFile = std::move(function); }
    void setSaveFileFunction(file_dialogs::SaveFileFunction function) { m_saveFile = std::move(function); }
    bool isRunning() const { return m_running; }

signals:
    void fileOperationProgressChanged(float progressPercentage);

public slots:
    void onFromDiskButtonPressed();
    void onToDiskButtonPressed();
    void onDeleteButtonPressed();

private slots:
    void updateAvailability();
    void onFileOperationFinished();
    void onFileOperationProgressChanged(float progressPercentage);

private:
    void initializeDialog(QWidget* parent);
    // The device file of the combo box, by display and entry name.
    QString selectedDisplayName() const;
    void start(QFuture<QString> future, const QString& status);
    // A selected camera that has device files.
    bool available() const;
    // True, with the failure as the status, when the camera pinned before the file dialog was
    // removed while the dialog ran.
    bool removedMeanwhile(const std::shared_ptr<libkelvane::CameraInterface>& camera, const QString& stem);
    // Emits fileOperationProgressChanged, through the gate from the operation's pool thread.
    void reportProgress(float percentage);

    libkelvane::CameraProxy* m_proxy;
    QPointer<QDialog> m_dialog;
    QLabel* m_deviceFileLabel = nullptr;
    libkelvane::NodeComboBox* m_deviceFileComboBox = nullptr;
    QPushButton* m_fromDiskButton = nullptr;
    QPushButton* m_toDiskButton = nullptr;
    QPushButton* m_deleteButton = nullptr;
    QLabel* m_progressLabel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_statusLabel = nullptr;
    QTextEdit* m_statusText = nullptr;
    libkelvane::TaskWatcher<QString> m_watcher;
    utilx::HandOverGate m_progressGate;
    bool m_running = false;
    libkelvane::EnumerationFeatureUseCase* m_fileSelector = nullptr;
    file_dialogs::OpenFileFunction m_openFile = file_dialogs::defaultOpenFile();
    file_dialogs::SaveFileFunction m_saveFile = file_dialogs::defaultSaveFile();
};
