#pragma once
// Annotation files (".kovl"): a camera window's annotation layer stored as one picture (a
// 32-bit big-endian marker, 1 for a picture or 0 for none, then a PNG of the layer) and loaded
// back as one bitmap item. Reading and writing run on the global thread pool.

#include <atomic>

#include <QFutureWatcher>
#include <QImage>
#include <QList>
#include <QObject>

#include <libkelvane/concurrent/run_in_pool.h>
#include <libkelvane/widgets/use_case_controller.h>
#include <QPointer>
#include <QString>

#include "use_cases/file_dialogs.h"

class AnnotationOverlay;
class QIODevice;
class QWidget;

class AnnotationStorageUseCase : public libkelvane::UseCaseController {
    Q_OBJECT
public:
    struct SaveTask {
        QString fileName;
        QImage layer;
    };
    struct LoadTask {
        QString fileName;
        QPointer<AnnotationOverlay> overlay;
    };

    explicit AnnotationStorageUseCase(QWidget* parent);
    // Writes the queued saves and waits for running batches before returning; a layer being
    // loaded is given up at once.
    ~AnnotationStorageUseCase() override;

    void saveAnnotations(QImage layer);
    void loadAnnotations(AnnotationOverlay* overlay);

    // The file format on its own. Writing goes to a temporary file that replaces the target
    // only on success; both return false with a reason on failure. Reading costs work in
    // proportion to the pixels the file claims, whatever its data, and stops with false soon
    // after `cancelled` is set.
    static bool writeLayer(QString const& fileName, QImage const& layer, QString* error);
    static bool readLayer(QString const& fileName, QImage* layer, QString* error,
                          std::atomic<bool> const* cancelled = nullptr);
    // The same from a device of known size (a file, a buffer), from its position on.
    static bool readLayer(QIODevice& device, QImage* layer, QString* error,
                          std::atomic<bool> const* cancelled = nullptr);

    void setSaveFileFunction(file_dialogs::SaveFileFunction function) { m_saveFile = std::move(function); }
    void setOpenFileFunction(file_dialogs::OpenFileFunction function) { m_openFile = std::move(function); }
    void setOverwriteFunction(file_dialogs::OverwriteFunction function) { m_overwrite = std::move(function); }
    // Waits until both batches and their queues are done (for tests and shut-down).
    void waitForIdle();

private:
    void runSaveTask();
    void runLoadTask();
    static void executeSaveTasks(QList<SaveTask> tasks);
    void executeLoadTasks(QList<LoadTask> tasks);
    void onSaveTaskFinished();
    void onLoadTaskFinished();

    QWidget* m_parent;
    QList<SaveTask> m_saveQueue;
    libkelvane::TaskWatcher<void> m_saveWatcher;
    QList<LoadTask> m_loadQueue;
    libkelvane::TaskWatcher<void> m_loadWatcher;
    std::atomic<bool> m_cancelLoads{false};  // set when the use case goes
    QString m_fileFilter;
    file_dialogs::SaveFileFunction m_saveFile = file_dialogs::defaultSaveFile();
    file_dialogs::OpenFileFunction m_openFile = file_dialogs::defaultOpenFile();
    file_dialogs::OverwriteFunction m_overwrite = file_dialogs::defaultOverwrite();
};
