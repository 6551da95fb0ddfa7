#pragma once
// Saves the selected camera's settings into a camera settings file (".cset") and loads one back,
// on a pool task with acquisition paused and the remote device's node map locked; decides
// whether a camera offers it at all. One task at a time; progress in a dialog while it runs,
// results in the log journal.

#include <memory>
#include <string>

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <libkelvane/concurrent/run_in_pool.h>
#include <libkelvane/widgets/use_case_controller.h>
#include <use_cases/file_dialogs.h>
#include <utilx/hand_over.h>

class QDialog;
class QLabel;
class QWidget;

namespace libkelvane {
class CameraInterface;
class CameraManager;
}  // namespace libkelvane

namespace torv::core {
class NodeMap;
}

// Carries progress texts from the pool task to the GUI thread.
class MessageSignalProvider : public QObject {
    Q_OBJECT
public:
    // messageChanged is emitted on the task's pool thread through this gate (see utilx/hand_over.h).
    utilx::HandOverGate gate;

signals:
    void messageChanged(QString message);
};

class LoadStoreCameraSettingsUseCase : public libkelvane::UseCaseController {
    Q_OBJECT
public:
    struct Task {
        enum TaskType : std::int32_t { Load = 0, Save = 1 };

        std::shared_ptr<torv::core::NodeMap> nodeMap;
        // Kept for the whole task: a camera removed meanwhile is deleted only after it.
        std::shared_ptr<libkelvane::CameraInterface> camera;
        std::string serialNumber;
        std::string filePath;
        TaskType type = Load;
    };

    static constexpr const char* kSuffix = ".cset";

    explicit LoadStoreCameraSettingsUseCase(QWidget* parent);
    ~LoadStoreCameraSettingsUseCase() override;

    void setCameraManager(std::shared_ptr<libkelvane::CameraManager> manager);
    // The dialogs the use case opens; Qt's standard ones unless replaced (tests).
    void setFileDialogs(file_dialogs::SaveFileFunction save, file_dialogs::OpenFileFunction open,
                        file_dialogs::OverwriteFunction overwrite);

    bool runTask(const Task& task);
    bool isSupportedForCamera(const QString& key, std::string* reason) const;
    static QString toString(Task::TaskType type);
    // True from the start of a task until its end has been handled in the GUI thread.
    bool isBusy() const { return running_; }
    // Waits for the running task; for shut-down and tests.
    void waitForFinished() { watcher_.waitForFinished(); }

signals:
    // A task started (true) or its end has been handled (false).
    void busyChanged(bool busy);

public slots:
    // Neither opens a dialog while a task runs.
    void saveCameraSettings();
    void loadCameraSettings();

private:
    void showProgressMessage(const QString& message);
    void onTaskFinished();
    // Gives the focus a hidden progress dialog got to the window below.
    void giveBackKeyboard();
    // Runs on the pool. Acquisition it stopped starts again after a save, failed or not, and
    // after a load that worked, unless a stop was asked for meanwhile; after a failed load it
    // stays stopped and the error says so.
    void executeTask(Task task);
    bool buildTask(Task::TaskType type, Task& task) const;

    std::shared_ptr<libkelvane::CameraManager> cameraManager_;
    QWidget* const parentWidget_;
    libkelvane::TaskWatcher<void> watcher_;
    const QString fileFilter_;
    MessageSignalProvider messageProvider_;
    QDialog* progressDialog_ = nullptr;
    QLabel* progressLabel_ = nullptr;
    file_dialogs::SaveFileFunction saveFile_;
    file_dialogs::OpenFileFunction openFile_;
    file_dialogs::OverwriteFunction overwrite_;
    // Set when a task starts, cleared when its end is handled in the GUI thread.
    bool running_ = false;
};
